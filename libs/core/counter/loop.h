// What keeps a counter's link to its main PC alive: one step of the connection loop, and the
// move of the link to the address where its main PC now answers. The counter's connection
// thread calls the step over and over; `lan_move_main` and the step's own search call the move.
//
// The step never fails: every failure becomes link state, a log line under qiv::lan and the
// delay before the next step. No lock of the link is held while a request travels.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/counter/link.h"
#include "libs/platform/result.h"

namespace qiv {

// One step: a heartbeat while connected, else a hello (and now and then a search for the main
// PC under a new address). `now_ms` is the wall clock, used only for the link's retry time.
// Answers the wait before the next step.
std::chrono::seconds counter_link_tick(CounterLink& link, std::int64_t now_ms);

// Points the link at `address` once the pinned main PC answers a ping there, saving the new
// record through the link's pairing store first. On any failure the link keeps its client and
// address; LAN_NOT_PAIRED "This PC is no longer a counter." once the link is stopped. The link's
// state is left as it was: only the next hello connects it.
Result<void, AppError> move_link_to(CounterLink& link, std::string_view address);

}  // namespace qiv
