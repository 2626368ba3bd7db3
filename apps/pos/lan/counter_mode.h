// A PC becoming a counter and ceasing to be one: counter mode at start from counter.json,
// pairing with a main PC, unpairing, and following the main PC to an address the user gives.
// Setup calls the start once; the lan_pair, lan_unpair and lan_move_main commands call the rest
// on their own threads.
//
// Lock order is the LAN mutex, then the database mutex. No network exchange runs under either:
// pairing checks the mode, talks to the main PC with no lock held, and checks the mode again
// before it saves. The link's pairing store takes only the database mutex and is never called
// under the LAN mutex. What fails leaves the mode as it was (unpairing: with its loop already
// told to stop).
#pragma once

#include <memory>
#include <string_view>

#include "apps/pos/app_state.h"
#include "libs/core/common/app_error.h"
#include "libs/core/counter/link.h"
#include "libs/core/hub/lan_mode.h"
#include "libs/platform/result.h"

namespace qiv {

// Counter mode from counter.json: false when there is none (the PC stays stand-alone), true
// when the PC is a counter, connected by its loop or unpaired with the reason it cannot be.
bool start_counter_mode_at_boot(AppState& state);

// The link for `config` with this build's version, saving later address changes to
// counter.json under the database mutex.
Result<std::shared_ptr<CounterLink>, AppError> build_counter_link(AppState& state, const CounterConfig& config,
                                                                  LanClientOptions options = {});

// Starts the detached thread "qiv-lan-counter" stepping the link; the handles are answered
// even when the thread could not start (that is logged).
LanCounter start_counter_loop(std::shared_ptr<CounterLink> link);

// lan_pair: a new or unpaired PC pairs with the main PC at `address` and becomes its counter.
Result<CounterStatus, AppError> pair_with_main(AppState& state, std::string_view address, std::string_view cert_sha256,
                                               std::string_view code, std::string_view device_name,
                                               LanClientOptions options = {});

// lan_unpair: a counter (paired or not) becomes stand-alone and forgets its pairing.
Result<void, AppError> unpair_counter(AppState& state);

// lan_move_main: a paired counter's link follows its main PC to `address`.
Result<CounterStatus, AppError> move_main_address(AppState& state, std::string_view address);

}  // namespace qiv
