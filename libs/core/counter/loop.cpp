#include "libs/core/counter/loop.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "libs/core/common/lan_error.h"
#include "libs/core/common/log.h"
#include "libs/lan/client/origin.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

constexpr std::chrono::seconds kStepDelay{1};

std::uint32_t saturating_increment(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

// Only an unreachable or foreign address says the main PC may have moved; a refusal or a
// time-out comes from the main PC (or the path to it) where it is.
bool may_have_moved(const AppError& error) {
  return error.code == "LAN_UNREACHABLE" || error.code == "LAN_WRONG_SERVER";
}

// The wait after the n-th failed hello in a row: 1, 2, 4, 8, then 10 s.
std::chrono::seconds hello_backoff(std::uint32_t failures) {
  const std::uint32_t exponent = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 8);
  return std::chrono::seconds(std::min<std::int64_t>(std::int64_t{1} << exponent, 10));
}

std::optional<std::string> origin_or_none(std::string_view address) {
  auto origin = origin_for_address(address);
  if (!origin.ok()) return std::nullopt;
  return std::move(origin).value();
}

// Looks for the store's main PC on the network and moves the link to the first address that
// is not where it already points and where the pinned main PC answers. True when it moved.
bool search_for_main(CounterLink& link) {
  const CounterConfig config = counter_config_snapshot(link);
  const std::optional<std::string> current = origin_or_none(config.main_address);
  std::vector<std::string> found;
  if (link.rediscover) found = link.rediscover(config.store_id);
  for (const std::string& address : found) {
    if (origin_or_none(address) == current) continue;
    auto moved = move_link_to(link, address);
    if (moved.ok()) return true;
    log_warn(log_target::kLan, "not moving to " + address + ": " + moved.error().message);
  }
  return false;
}

std::chrono::seconds heartbeat(CounterLink& link, std::int64_t now_ms) {
  std::shared_ptr<LanClient> client = current_client(link);
  auto answered = client->ping();
  if (answered.ok()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(answered.value()).count();
    std::lock_guard lock(link.state_mutex);
    link.state.latency_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
    return kStepDelay;
  }
  log_warn(log_target::kLan, "the main PC stopped answering: " + answered.error().message);
  client->reset_connections();
  std::lock_guard lock(link.state_mutex);
  // No sticky error here: the next hello finds out why the main PC stopped answering.
  link.state.connected = false;
  link.state.link_error = "LAN_UNREACHABLE";
  link.state.latency_ms = std::nullopt;
  link.state.failed_attempts = 0;
  link.state.retry_at_ms = now_ms + 1000;
  return kStepDelay;
}

std::chrono::seconds reconnect(CounterLink& link, std::int64_t now_ms) {
  auto hello = hello_main(link);
  if (!hello.ok() && may_have_moved(hello.error())) {
    std::uint32_t failures = 0;
    {
      std::lock_guard lock(link.state_mutex);
      failures = saturating_increment(link.state.failed_attempts);
    }
    // The 2nd, 5th, 8th, … failure in a row: a browse takes seconds, so not at every one.
    if (failures >= 2 && (failures - 2) % 3 == 0 && search_for_main(link)) hello = hello_main(link);
  }
  std::lock_guard lock(link.state_mutex);
  LinkState& state = link.state;
  if (!hello.ok()) {
    state.failed_attempts = saturating_increment(state.failed_attempts);
    const std::chrono::seconds delay = hello_backoff(state.failed_attempts);
    state.retry_at_ms = now_ms + std::chrono::milliseconds(delay).count();
    state.latency_ms = std::nullopt;
    return delay;
  }
  if (state.failed_attempts != 0) {
    log_info(log_target::kLan,
             "reconnected to the main PC after " + std::to_string(state.failed_attempts) + " failed attempt(s)");
  }
  state.failed_attempts = 0;
  state.retry_at_ms = std::nullopt;
  return kStepDelay;
}

}  // namespace

std::chrono::seconds counter_link_tick(CounterLink& link, std::int64_t now_ms) {
  bool connected = false;
  {
    std::lock_guard lock(link.state_mutex);
    connected = link.state.connected;
  }
  return connected ? heartbeat(link, now_ms) : reconnect(link, now_ms);
}

Result<void, AppError> move_link_to(CounterLink& link, std::string_view address) {
  const std::string trimmed(trim_white_space(address));
  CounterConfig config = counter_config_snapshot(link);
  auto made = LanClient::make(trimmed, link.cert_pin, config.device_id, config.device_secret, link.client_options);
  if (!made.ok()) return err(app_error_from_lan(std::move(made).error()));
  std::shared_ptr<LanClient> client = std::move(made).value();
  // The client is pinned: only the main PC this counter was paired with answers.
  if (auto ping = client->ping(); !ping.ok()) return err(app_error_from_lan(std::move(ping).error()));
  config.main_address = trimmed;
  {
    // Held through the commit, so that unpairing waits for a move being saved.
    std::lock_guard stopped(link.stopped_mutex);
    if (link.stopped) return err(AppError{"LAN_NOT_PAIRED", "This PC is no longer a counter."});
    if (link.pairing_store) {
      auto saved = (*link.pairing_store)(config);
      if (!saved.ok()) return err(std::move(saved).error());
    }
    {
      std::unique_lock write(link.client_mutex);
      link.client = std::move(client);
    }
    std::lock_guard config_lock(link.config_mutex);
    link.config = std::move(config);
  }
  log_info(log_target::kLan, "the main PC is now at " + trimmed);
  return {};
}

}  // namespace qiv
