/*
 * Sends one request through an agent and sorts what came of it into an answer body or a kind of
 * failure. The order of the checks matters: size first, then whether an HTTP status arrived at
 * all, then the clock offset, and last the status and the completeness of the body. Callers choose
 * whether to repeat from the kind, so a failure is put down as undelivered only when the exchange
 * counted no send.
 */
#include "libs/lan/client/lan_attempt.h"

#include "libs/lan/wire.h"

namespace qiv {
namespace {

constexpr std::string_view kTooLarge = "This request is too large for the main PC";
constexpr std::string_view kNotPairedServer = "This is not the main PC this counter was paired with";

AttemptFailure refused(LanError error) { return AttemptFailure{AttemptKind::Refused, std::move(error), {}}; }

// For requests that may have reached the hub: libcurl's timeout code alone separates TimedOut from
// Lost.
AttemptFailure after_sending(const HttpExchange& exchange, std::string text) {
  AttemptKind kind = exchange.code == CURLE_OPERATION_TIMEDOUT ? AttemptKind::TimedOut : AttemptKind::Lost;
  return AttemptFailure{kind, {}, std::move(text)};
}

// offset = server − (send + received) / 2, halved toward zero.
void record_server_time(const HttpExchange& exchange, std::int64_t sent_ms, ClockOffsetTarget* target,
                        const LanClientOptions& options) {
  if (target == nullptr || !exchange.server_time) return;
  auto server = parse_server_time(*exchange.server_time);
  if (!server) return;
  std::int64_t received_ms = options.wall_clock_ms();
  // Sent at 1000, received at 1200 and a server time of 5100 give 5100 − 1100 = 4000. The midpoint
  // assumes both directions took equally long.
  target->store(*server - (sent_ms + received_ms) / 2);
}

}  // namespace

Result<std::string, AttemptFailure> attempt_post(const AttemptRequest& request, const std::string& body,
                                                 const LanClientOptions& options, int* sends) {
  // Set before the size check, so a body refused here reports no sends.
  if (sends != nullptr) *sends = 0;
  if (body.size() > kMaxBodyBytes) return err(refused(lan_error("LAN_BAD_REQUEST", kTooLarge)));
  const std::int64_t sent_ms = options.wall_clock_ms();
  HttpExchange exchange = request.agent->post(request.url, body, request.authorization, request.timeout, request.limits);
  if (sends != nullptr) *sends = exchange.sends;

  if (exchange.status == 0) {
    // A pin mismatch ends the handshake with a certificate failure.
    if (exchange.failure.find("certificate") != std::string::npos) {
      return err(refused(lan_error("LAN_WRONG_SERVER", kNotPairedServer)));
    }
    if (exchange.sends == 0) return err(AttemptFailure{AttemptKind::NotDelivered, {}, exchange.failure});
    return err(after_sending(exchange, exchange.failure));
  }

  record_server_time(exchange, sent_ms, request.offset, options);
  if (exchange.status < 400) {
    // A good status with a failed transfer means the body was cut short, ran out of time or passed
    // max_answer; its partial text must not be returned as an answer.
    if (exchange.code != CURLE_OK) return err(after_sending(exchange, "incomplete answer: " + exchange.failure));
    return std::move(exchange.body);
  }

  // An error answer whose body did not arrive whole counts as one without a body.
  std::string text = exchange.code == CURLE_OK ? std::move(exchange.body) : std::string();
  // The hub's own code and message win over the status; 413 and the general text below serve
  // answers without a readable error body.
  if (auto hub = parse_error_body(text); hub.ok()) {
    return err(refused(lan_error(hub.value().code, hub.value().message)));
  }
  if (exchange.status == 413) return err(refused(lan_error("LAN_BAD_REQUEST", kTooLarge)));
  return err(refused(lan_error("LAN_BAD_REQUEST", "The main PC answered " + std::to_string(exchange.status))));
}

Result<nlohmann::json, AttemptFailure> decode_answer_value(const std::string& body) {
  auto value = parse_answer_value(body);
  if (!value.ok()) return err(AttemptFailure{AttemptKind::Lost, {}, "incomplete answer: " + value.error()});
  return std::move(value).value();
}

Result<nlohmann::json, AttemptFailure> lan_post_json(const AttemptRequest& request, const nlohmann::json& value,
                                                     const LanClientOptions& options) {
  // A copy, so the caller's request keeps its authorization.
  AttemptRequest anonymous = request;
  anonymous.authorization.reset();
  auto body = attempt_post(anonymous, value.dump(), options);
  if (!body.ok()) return err(std::move(body).error());
  return decode_answer_value(body.value());
}

}  // namespace qiv
