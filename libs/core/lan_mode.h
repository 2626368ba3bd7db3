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

#include "libs/core/app_error.h"
#include "libs/core/hub_runtime.h"
#include "libs/core/records_lan.h"
#include "libs/lan/local_addresses.h"
#include "libs/platform/result.h"

namespace qiv {

// A counter's link to its main PC. Forwarding runs on blocking threads; the connection loop
// ticks it and watches the two flags.
class CounterLink {
 public:
  virtual ~CounterLink() = default;
  virtual Result<nlohmann::json, AppError> forward_query(const nlohmann::json& sql,
                                                         const nlohmann::json& params,
                                                         const nlohmann::json& method) = 0;
  virtual Result<nlohmann::json, AppError> forward_batch(const nlohmann::json& steps) = 0;
  virtual Result<nlohmann::json, AppError> forward_call(const std::string& command,
                                                        const nlohmann::json& args) = 0;
  // One heartbeat step; answers the delay in milliseconds before the next one.
  virtual std::int64_t tick(std::int64_t now_ms) = 0;
  // The store id of the main PC this counter is paired with.
  virtual std::string store_id() const = 0;

  std::atomic<bool> stop{false};
  std::atomic<bool> wake{false};
};

struct LanSingle {};
// A main PC: serving counters while `hub` is set; otherwise `error` says why it is not.
struct LanMain {
  std::unique_ptr<HubRuntime> hub;
  std::uint16_t port = 0;
  std::optional<std::string> error;
};
struct LanCounter {
  std::shared_ptr<CounterLink> link;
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
// running hub calls (see hub_runtime.h).
[[nodiscard]] LanMode replace_lan_mode(LanState& lan, LanMode mode);

AppError lan_not_paired(std::string_view reason);

// This PC's own addresses for the status; the program passes local_addresses.
using AddressLister = std::function<std::vector<std::string>()>;

// The LAN status the page polls (lan_status, lan_retry_hub). The LAN mutex is held only to
// copy the mode's facts; the addresses are listed after it is released, and only while the
// hub serves. A counter's status is its link's, which this build cannot give yet
// (NOT_AVAILABLE).
Result<LanStatus, AppError> lan_status_snapshot(LanState& lan, const AddressLister& addresses = local_addresses);

// Milliseconds by which the main PC's clock is ahead of this PC's: 0 on a stand-alone PC, a
// main PC and an unpaired counter. A paired counter's link measures its own offset; until it
// does, 0 there too.
std::int64_t counter_clock_offset(LanState& lan);

}  // namespace qiv
