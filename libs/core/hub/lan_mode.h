// This PC's LAN role and the router's view of it. The LAN mode sits behind its own mutex,
// held only to read or replace the value; lock order is LAN, then transfer, then database.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/counter/link.h"
#include "libs/core/hub/runtime.h"
#include "libs/core/records/lan.h"
#include "libs/lan/local_addresses.h"
#include "libs/platform/result.h"

namespace qiv {

struct LanSingle {};
// A main PC: serving counters while `hub` is set; otherwise `error` says why it is not.
struct LanMain {
  std::unique_ptr<HubRuntime> hub;
  std::uint16_t port = 0;
  std::optional<std::string> error;
};
// A paired counter: its link, and the two flags its connection loop watches (raised by
// unpairing and by a reconnect request), shared with the loop's thread.
struct LanCounter {
  std::shared_ptr<CounterLink> link;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> wake = std::make_shared<std::atomic<bool>>(false);
};
struct LanUnpaired {
  std::string reason;
};
using LanMode = std::variant<LanSingle, LanMain, LanCounter, LanUnpaired>;

struct LanState {
  std::mutex mutex;
  LanMode mode = LanSingle{};
};

// What the command router needs: not a counter (nullptr link, no error), a paired counter's
// link, or the unpaired error.
struct CounterLinkView {
  std::shared_ptr<CounterLink> link;
  std::optional<AppError> unpaired;
  bool is_counter() const { return link != nullptr || unpaired.has_value(); }
};

CounterLinkView counter_link_of(LanState& lan);

// Sets the mode under the LAN mutex and answers the one it replaced, for the caller to drop
// once the mutex is released: dropping a main mode's hub stops its server, which waits for
// running hub calls (see runtime.h).
[[nodiscard]] LanMode replace_lan_mode(LanState& lan, LanMode mode);

AppError lan_not_paired(std::string_view reason);

// This PC's own addresses for the status; the program passes local_addresses.
using AddressLister = std::function<std::vector<std::string>()>;

// The LAN status the page polls (lan_status, lan_retry_hub). The LAN mutex is held only to
// copy the mode's facts; the addresses are listed after it is released, and only while the
// hub serves. A counter's status is its link's, asked for after the mutex is released.
Result<LanStatus, AppError> lan_status_snapshot(LanState& lan, const AddressLister& addresses = local_addresses);

// Milliseconds by which the main PC's clock is ahead of this PC's: 0 on a stand-alone PC, a
// main PC and an unpaired counter. A paired counter's is its link's current client's, read
// under the LAN mutex (the link's client lock is taken only for a moment).
std::int64_t counter_clock_offset(LanState& lan);

}  // namespace qiv
