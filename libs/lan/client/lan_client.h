// LanClient: the counter's only way to its main PC, over HTTPS pinned to the certificate the
// user confirmed when pairing. It sends the LAN protocol's requests, tries again where that
// is safe, turns every failure into a LanError (LAN_UNREACHABLE, LAN_TIMED_OUT,
// LAN_OUTCOME_UNKNOWN, LAN_WRONG_SERVER, or the hub's own code and message) and follows the
// main PC's clock from its answers.
//
// One client serves the counter loop and any number of command threads at once. No lock is
// held while a request travels; a request keeps the agent it started on, so a reset neither
// waits for nor breaks one. The client starts no thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/lan/client/http_agent.h"
#include "libs/lan/client/lan_attempt.h"
#include "libs/lan/client/lan_client_options.h"
#include "libs/lan/client/pinned_tls.h"
#include "libs/lan/lan_error.h"
#include "libs/lan/wire_records.h"
#include "libs/platform/result.h"

namespace qiv {

class LanClient {
 public:
  // A client of the main PC at `main_address` (origin_for_address), pinned to `pin`, sending
  // "Device {device_id}:{device_secret}". IO_ERROR "TLS setup failed: {}" when the TLS
  // configuration cannot be made; the address's LanError unchanged.
  static Result<std::unique_ptr<LanClient>, LanError> make(std::string_view main_address, const Sha256& pin,
                                                           std::string_view device_id,
                                                           std::string_view device_secret,
                                                           LanClientOptions options = {});

  LanClient(const LanClient&) = delete;
  LanClient& operator=(const LanClient&) = delete;

  Result<HelloResponse, LanError> hello(const Hello& request);
  Result<nlohmann::json, LanError> query(const QueryRequest& request);
  // The same bytes, hence the same request id, on every attempt: the hub applies it once.
  Result<nlohmann::json, LanError> batch(const BatchRequest& request);
  Result<nlohmann::json, LanError> call(const CallRequest& request);
  // The round trip of one ping on the kept connection of its own agent.
  Result<std::chrono::nanoseconds, LanError> ping();

  // Pairs with the PC at `main_address`, which must present the certificate `pin` and name
  // it in its answer; LAN_WRONG_SERVER with the pairing message otherwise.
  static Result<PairResponse, LanError> pair(std::string_view main_address, const Sha256& pin,
                                             const PairRequest& request, const LanClientOptions& options = {});
  // The SHA-256 of the certificate the PC at `main_address` presents, after one exchange
  // with its ping route succeeded; nothing is judged.
  static Result<Sha256, LanError> fetch_certificate_sha256(std::string_view main_address,
                                                           const LanClientOptions& options = {});

  // The main PC's clock minus this PC's, in ms, from the latest answer that carried it.
  std::int64_t clock_offset_ms() const { return clock_offset_ms_.load(); }
  // Drops the kept connections: later requests use a new agent; those under way finish on
  // theirs, whose connections close when the last of them ends.
  void reset_connections();

 private:
  LanClient(std::string base_url, std::string authorization, PinnedTls tls, LanClientOptions options);

  std::shared_ptr<HttpAgent> current_agent();
  // Up to three attempts of one request, each send of it one attempt whoever made it, the
  // answer decoded by `decode`: hello, query and call try again after Lost only, batch
  // (`repeat_timed_out`) after TimedOut too.
  template <class T>
  Result<T, LanError> repeat(std::string_view route, const Result<std::string, std::string>& written,
                             bool repeat_timed_out, Result<T, std::string> (*decode)(std::string_view));

  const std::string base_url_;
  const std::string authorization_;
  const PinnedTls tls_;
  const LanClientOptions options_;
  const std::unique_ptr<HttpAgent> quick_agent_;
  std::mutex agent_mutex_;
  std::shared_ptr<HttpAgent> agent_;  // under agent_mutex_
  ClockOffsetTarget clock_offset_ms_{0};
};

}  // namespace qiv
