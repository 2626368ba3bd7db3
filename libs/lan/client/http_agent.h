// HttpAgent: a thread-safe HTTPS client of one main PC with its own pool of kept-alive
// connections, for the LAN client. Each pooled libcurl handle keeps at most one connection; a
// request takes an idle handle or makes one, and gives it back while fewer than the idle limit
// are idle. The pool's mutex is held only to take or give back, never while a request travels.
// HTTP/1.1 over the pinned TLS configuration, never through a proxy, no redirects, HTTPS only.
// When a kept connection dies before any answer, libcurl sends the request again on a new
// one by itself; a post says how often its request may leave in all and tells how often it
// did, so that a caller who counts attempts counts every send.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "libs/lan/client/connection_limiter.h"
#include "libs/lan/client/pinned_tls.h"

namespace qiv {

struct AgentSettings {
  std::chrono::milliseconds connect_timeout;
  std::size_t max_idle = 1;
  // Connections counted against this cap while open; none: not counted.
  std::shared_ptr<ConnectionLimiter> limiter;
};

// How one POST may go.
struct PostLimits {
  std::size_t max_answer = SIZE_MAX;  // bytes of answer body; beyond, the exchange fails as a write error
  bool fresh = false;                 // on a new connection, never a kept one
  int max_sends = 1;                  // times the request may leave; a resend beyond ends the exchange
};

// What one POST gave: a transport failure, or a status with what arrived of the body.
struct HttpExchange {
  CURLcode code = CURLE_OK;        // of the whole exchange; set with a status when the body failed
  std::string failure;             // libcurl's code text and error buffer when code is not OK
  int sends = 0;                   // times the request left this PC, libcurl's own resend included
  long status = 0;                 // 0: no HTTP answer
  std::optional<std::string> server_time;  // the x-qiv-server-time header as sent
  std::string body;
};

class HttpAgent {
 public:
  HttpAgent(std::shared_ptr<const PinnedTlsConfig> tls, AgentSettings settings);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // POSTs `body` as application/json with `authorization` when given, on a kept connection
  // when one is idle (unless `limits.fresh`), else on a new one.
  HttpExchange post(const std::string& url, const std::string& body, const std::optional<std::string>& authorization,
                    std::chrono::milliseconds timeout, const PostLimits& limits = {});

 private:
  struct Handle;
  std::unique_ptr<Handle> take(std::chrono::steady_clock::time_point deadline, bool fresh);
  void give_back(std::unique_ptr<Handle> handle);

  const std::shared_ptr<const PinnedTlsConfig> tls_;
  const AgentSettings settings_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Handle>> idle_;  // under mutex_
};

}  // namespace qiv
