// One attempt of a LAN request, and what a failed one was: the step under every request of
// the counter's LAN client, which decides from the failure's kind whether to try again.
// lan_post_json sends a JSON value without credentials (the ping and the certificate fetch).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/lan/client/http_agent.h"
#include "libs/lan/client/lan_client_options.h"
#include "libs/lan/lan_error.h"
#include "libs/platform/result.h"

namespace qiv {

enum class AttemptKind {
  Refused,       // the hub answered an error, the request could not be sent, or the certificate was refused
  NotDelivered,  // the request never left this PC: name, connect or TLS handshake failed
  TimedOut,      // a byte had left and the exchange ran out of time
  Lost,          // any other failure once the request had left, or an answer that cannot be read
};

struct AttemptFailure {
  AttemptKind kind;
  LanError refusal;  // Refused only
  std::string text;  // the transport's description otherwise
};

// Where an answer's server-time header moves this PC's view of the main PC's clock.
using ClockOffsetTarget = std::atomic<std::int64_t>;

struct AttemptRequest {
  HttpAgent* agent;
  std::string url;
  std::optional<std::string> authorization;
  std::chrono::milliseconds timeout;
  ClockOffsetTarget* offset = nullptr;  // none: the answer does not move the offset
  PostLimits limits = {};
};

// Sends the already written body (a writer's failure is the caller's to refuse). Success is
// the body of an answer below 400. `sends`, when given, receives how often the request left
// this PC (0 to request.limits.max_sends).
Result<std::string, AttemptFailure> attempt_post(const AttemptRequest& request, const std::string& body,
                                                 const LanClientOptions& options, int* sends = nullptr);

// The body as the JSON value the hub answered, or Lost with "incomplete answer: {}".
Result<nlohmann::json, AttemptFailure> decode_answer_value(const std::string& body);

// Never sends the request's authorization.
Result<nlohmann::json, AttemptFailure> lan_post_json(const AttemptRequest& request, const nlohmann::json& value,
                                                     const LanClientOptions& options);

}  // namespace qiv
