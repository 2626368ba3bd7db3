/*
 * Turns the counter's calls into HTTP posts to the main PC and their failures into LanErrors.
 * Hello, query, batch and call go through repeat, which shares one budget of sends between its own
 * attempts and libcurl's resends, and swaps the pooled agent before trying again. Ping, pair and
 * the certificate fetch make a single attempt; the last two are static and use an agent of their
 * own. An atomic clock offset is updated from answers as they arrive, and the current agent is
 * guarded by a mutex held just long enough to copy or swap the pointer.
 */
#include "libs/lan/client/lan_client.h"

#include <algorithm>

#include "libs/lan/client/origin.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

// Sends allowed for one request in all, libcurl's own resends included.
constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRepeatStep{250};
// The only answer read from a server nobody has confirmed yet; the hub's is "{}".
constexpr std::size_t kMaxUnconfirmedAnswer = 64 * 1024;

constexpr std::string_view kPairWrongServer =
    "The PC at this address is not the one whose fingerprint you confirmed. Don't pair: check the address, then "
    "compare the fingerprint again.";

LanError unreachable(std::string_view text) {
  return lan_error("LAN_UNREACHABLE", "The main PC cannot be reached (" + std::string(text) + ")");
}

LanError timed_out(std::string_view text) {
  return lan_error("LAN_TIMED_OUT", "The main PC is busy and did not answer in time. Try again. (" +
                                        std::string(text) + ")");
}

// For batches that may have been carried out: the user must look before entering the same thing
// again, so this must not be reported as merely unreachable.
LanError outcome_unknown(std::string_view text) {
  return lan_error("LAN_OUTCOME_UNKNOWN",
                   "The main PC may have saved this, but its answer did not arrive. Check before trying again. (" +
                       std::string(text) + ")");
}

LanError tls_setup_failed(std::string_view text) {
  return lan_error("IO_ERROR", "TLS setup failed: " + std::string(text));
}

// A one-attempt request's failure: anything but a refusal means the PC was not reached.
LanError single_attempt_error(AttemptFailure failure) {
  if (failure.kind == AttemptKind::Refused) return std::move(failure.refusal);
  return unreachable(failure.text);
}

AgentSettings normal_settings(const LanClientOptions& options) {
  return AgentSettings{options.connect_timeout, options.max_idle, options.connections};
}

}  // namespace

std::int64_t lan_wall_clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 counts as 0, so callers never see a negative time.
  return ms < 0 ? 0 : ms;
}

// The quick agent has its own short connect timeout, keeps one idle connection and takes no place
// under the connection cap, so a ping does not wait behind requests that fill it. Both agents
// share the one pinned TLS configuration.
LanClient::LanClient(std::string base_url, std::string authorization, PinnedTls tls, LanClientOptions options)
    : base_url_(std::move(base_url)),
      authorization_(std::move(authorization)),
      tls_(std::move(tls)),
      options_(std::move(options)),
      quick_agent_(std::make_unique<HttpAgent>(
          tls_.config, AgentSettings{options_.quick_connect_timeout, 1, nullptr})),
      agent_(std::make_shared<HttpAgent>(tls_.config, normal_settings(options_))) {}

// Contacts nobody: it fails only on the TLS setup or the address. The credentials become one ready
// header value, "Device id:secret", and the base URL ends in "/v1", which repeat relies on.
Result<std::unique_ptr<LanClient>, LanError> LanClient::make(std::string_view main_address, const Sha256& pin,
                                                             std::string_view device_id,
                                                             std::string_view device_secret,
                                                             LanClientOptions options) {
  auto tls = build_pinned_tls_config(pin);
  if (!tls.ok()) return err(tls_setup_failed(tls.error()));
  auto origin = origin_for_address(main_address);
  if (!origin.ok()) return err(std::move(origin).error());
  std::string authorization = "Device " + std::string(device_id) + ":" + std::string(device_secret);
  return std::unique_ptr<LanClient>(new LanClient(std::move(origin).value() + "/v1", std::move(authorization),
                                                  std::move(tls).value(), std::move(options)));
}

// Returns a shared owner rather than a reference: the caller's copy keeps the agent alive when
// another thread resets the connections in the middle of its request.
std::shared_ptr<HttpAgent> LanClient::current_agent() {
  std::lock_guard lock(agent_mutex_);
  return agent_;
}

// Requests already travelling finish on the old agent, while later ones start on the new, empty
// pool. Both agents use the same limiter from the options, so connections still open on the old
// one go on counting against the cap.
void LanClient::reset_connections() {
  auto fresh = std::make_shared<HttpAgent>(tls_.config, normal_settings(options_));
  std::shared_ptr<HttpAgent> old;
  {
    std::lock_guard lock(agent_mutex_);
    old = std::exchange(agent_, std::move(fresh));
  }
  // `old` closes its idle connections here unless a request still holds it.
}

// The body is written once and the same bytes go on every attempt. repeat_timed_out is set for
// batches and does two things: it repeats after a timeout, and it reports a final failure as an
// unknown outcome wherever the hub may have acted.
template <class T>
Result<T, LanError> LanClient::repeat(std::string_view route, const Result<std::string, std::string>& written,
                                      bool repeat_timed_out, Result<T, std::string> (*decode)(std::string_view)) {
  if (!written.ok()) return err(lan_error("LAN_BAD_REQUEST", written.error()));
  const std::string url = base_url_ + std::string(route.substr(3));  // base_url ends in "/v1"
  AttemptFailure last{AttemptKind::Lost, {}, {}};
  int attempts = 0;  // every send counts, whoever made it
  while (attempts < kAttempts) {
    // Fetched anew each time round, since the reset below replaces it; the local pointer must live
    // until the post returns.
    auto agent = current_agent();
    // The first attempt may take a kept connection, and libcurl may send it again on a new
    // one when that dies before any answer: that resend is the next attempt. A repeat of ours
    // goes on a new connection, after which libcurl never resends.
    const PostLimits limits{.fresh = attempts > 0, .max_sends = kAttempts - attempts};
    AttemptRequest request{agent.get(), url, authorization_, options_.request_timeout, &clock_offset_ms_, limits};
    int sends = 0;
    auto body = attempt_post(request, written.value(), options_, &sends);
    // A request that never left counts as one attempt, so the loop is sure to end. If libcurl
    // resent the first request, sends is 2, attempts becomes 2, and the next round may send just
    // once.
    attempts += std::max(sends, 1);
    if (body.ok()) {
      auto decoded = decode(body.value());
      if (decoded.ok()) return std::move(decoded).value();
      // An answer that arrived but cannot be read is treated like a lost one, so it is repeated
      // too.
      last = AttemptFailure{AttemptKind::Lost, {}, "incomplete answer: " + decoded.error()};
    } else {
      last = std::move(body).error();
    }
    // A refusal is final and an undelivered request is not retried. A timeout is repeated for
    // batches alone; other requests report a busy PC at once.
    bool again = last.kind == AttemptKind::Lost || (repeat_timed_out && last.kind == AttemptKind::TimedOut);
    if (!again) break;
    reset_connections();
    // With one send used the pause is 0 ms, with two it is 250 ms.
    options_.sleep(kRepeatStep * (attempts - 1));
  }

  switch (last.kind) {
    case AttemptKind::Refused:
      return err(std::move(last.refusal));
    case AttemptKind::NotDelivered:
      // A batch that may have reached the hub on an earlier attempt has an unknown outcome.
      if (repeat_timed_out && attempts > 1) return err(outcome_unknown(last.text));
      return err(unreachable(last.text));
    case AttemptKind::TimedOut:
      if (repeat_timed_out) return err(outcome_unknown(last.text));
      return err(timed_out(last.text));
    case AttemptKind::Lost:
      if (repeat_timed_out) return err(outcome_unknown(last.text));
      return err(unreachable(last.text));
  }
  return err(unreachable(last.text));
}

Result<HelloResponse, LanError> LanClient::hello(const Hello& request) {
  return repeat<HelloResponse>(kRouteHello, write_hello(request), false, parse_hello_response);
}

Result<nlohmann::json, LanError> LanClient::query(const QueryRequest& request) {
  return repeat<nlohmann::json>(kRouteQuery, write_query_request(request), false, parse_answer_value);
}

// The one route that passes true, since its failures must tell "not sent" from "perhaps saved".
Result<nlohmann::json, LanError> LanClient::batch(const BatchRequest& request) {
  return repeat<nlohmann::json>(kRouteBatch, write_batch_request(request), true, parse_answer_value);
}

Result<nlohmann::json, LanError> LanClient::call(const CallRequest& request) {
  return repeat<nlohmann::json>(kRouteCall, write_call_request(request), false, parse_answer_value);
}

// Sends no credentials and is not repeated, so a failure shows after one quick timeout. The answer
// still moves the clock offset.
Result<std::chrono::nanoseconds, LanError> LanClient::ping() {
  AttemptRequest request{quick_agent_.get(), base_url_ + "/ping", std::nullopt, options_.quick_request_timeout,
                         &clock_offset_ms_};
  auto start = std::chrono::steady_clock::now();
  auto answer = lan_post_json(request, nlohmann::json::object(), options_);
  // Taken before the result is examined. It covers the whole exchange, so a ping that has to open
  // a connection includes the handshake, and one on a kept connection does not.
  auto latency = std::chrono::steady_clock::now() - start;
  if (!answer.ok()) return err(single_attempt_error(std::move(answer).error()));
  return std::chrono::duration_cast<std::chrono::nanoseconds>(latency);
}

// Works before any LanClient exists, so it carries no authorization and leaves no clock offset
// behind. The body is written and checked before connecting, and the local agent closes its
// connection on return.
Result<PairResponse, LanError> LanClient::pair(std::string_view main_address, const Sha256& pin,
                                               const PairRequest& request, const LanClientOptions& options) {
  auto origin = origin_for_address(main_address);
  if (!origin.ok()) return err(std::move(origin).error());
  auto tls = build_pinned_tls_config(pin);
  if (!tls.ok()) return err(tls_setup_failed(tls.error()));
  auto written = write_pair_request(request);
  if (!written.ok()) return err(lan_error("LAN_BAD_REQUEST", written.error()));

  HttpAgent agent(tls->config, normal_settings(options));
  AttemptRequest attempt{&agent, origin.value() + std::string(kRoutePair), std::nullopt, options.pair_timeout};
  auto body = attempt_post(attempt, written.value(), options);
  if (!body.ok()) {
    LanError error = single_attempt_error(std::move(body).error());
    // Same code, other words: the general text speaks of a paired PC, but here the user has just
    // confirmed a fingerprint.
    if (error.code == "LAN_WRONG_SERVER") return err(lan_error("LAN_WRONG_SERVER", kPairWrongServer));
    return err(std::move(error));
  }
  auto answer = parse_pair_response(body.value());
  if (!answer.ok()) return err(unreachable("incomplete answer: " + answer.error()));
  // The hub names the certificate it serves; it must be the one the user confirmed.
  if (parse_sha256_hex(answer.value().server_cert_sha256) != pin) {
    return err(lan_error("LAN_WRONG_SERVER", kPairWrongServer));
  }
  return std::move(answer).value();
}

// Runs without a pin, as the fingerprint is what it is asked to find out. The result is what the
// server presented, for the user to compare, and the answer's size is capped because that server
// is still unconfirmed.
Result<Sha256, LanError> LanClient::fetch_certificate_sha256(std::string_view main_address,
                                                             const LanClientOptions& options) {
  auto origin = origin_for_address(main_address);
  if (!origin.ok()) return err(std::move(origin).error());
  auto tls = build_pinned_tls_config(std::nullopt);
  if (!tls.ok()) return err(tls_setup_failed(tls.error()));

  HttpAgent agent(tls->config, normal_settings(options));
  AttemptRequest attempt{&agent,  origin.value() + std::string(kRoutePing), std::nullopt, options.fetch_timeout,
                         nullptr, PostLimits{.max_answer = kMaxUnconfirmedAnswer}};
  auto answer = lan_post_json(attempt, nlohmann::json::object(), options);
  if (!answer.ok()) return err(single_attempt_error(std::move(answer).error()));
  // Only a handshake followed by a whole exchange counts.
  auto seen = tls->seen->get();
  if (!seen) return err(unreachable("no certificate"));
  return *seen;
}

}  // namespace qiv
