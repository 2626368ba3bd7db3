#include "libs/lan/client/http_agent.h"

#include <algorithm>
#include <cstring>

#include "libs/lan/wire.h"

namespace qiv {

struct HttpAgent::Handle {
  CURL* curl = nullptr;
  ConnectionPermit permit;
  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

namespace {

struct Sink {
  std::string* body;
  std::size_t limit;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) return 0;  // libcurl ends the exchange: a write error
  sink->body->append(data, n);
  return n;
}

// The request body, handed to libcurl as it sends. libcurl reads it once for every send,
// from the start: after the head has gone on a connection, and again (rewinding) when it
// resends on a new connection because a kept one died before any answer.
struct BodySource {
  const std::string* body;
  int max_sends;
  std::size_t taken = 0;
  int sends = 0;
  bool started = false;
};

std::size_t give_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<BodySource*>(user);
  if (!source->started) {
    source->started = true;
    ++source->sends;
  }
  std::size_t n = std::min(size * count, source->body->size() - source->taken);
  std::memcpy(buffer, source->body->data() + source->taken, n);
  source->taken += n;
  return n;
}

// A resend beyond the allowed ones is refused, which ends the exchange.
int rewind_body(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<BodySource*>(user);
  if (offset != 0 || origin != SEEK_SET || source->sends >= source->max_sends) return CURL_SEEKFUNC_FAIL;
  source->taken = 0;
  source->started = false;
  return CURL_SEEKFUNC_OK;
}

std::string failure_text(CURLcode code, const char* buffer) {
  std::string text = curl_easy_strerror(code);
  if (buffer[0] != '\0') text += std::string(": ") + buffer;
  return text;
}

}  // namespace

HttpAgent::HttpAgent(std::shared_ptr<const PinnedTlsConfig> tls, AgentSettings settings)
    : tls_(std::move(tls)), settings_(std::move(settings)) {}

HttpAgent::~HttpAgent() = default;

std::unique_ptr<HttpAgent::Handle> HttpAgent::take(std::chrono::steady_clock::time_point deadline, bool fresh) {
  if (!fresh) {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  auto handle = std::make_unique<Handle>();
  if (settings_.limiter) {
    auto permit = settings_.limiter->acquire(deadline);
    if (!permit) return nullptr;
    handle->permit = std::move(*permit);
  }
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return nullptr;
  CURL* h = handle->curl;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  // One connection per handle: the pool, not libcurl's cache, decides how many stay open.
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, give_body);
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, rewind_body);
  tls_->apply(h);
  return handle;
}

void HttpAgent::give_back(std::unique_ptr<Handle> handle) {
  std::unique_lock lock(mutex_);
  if (idle_.size() < settings_.max_idle) {
    idle_.push_back(std::move(handle));
    return;
  }
  lock.unlock();
  handle.reset();  // closes its connection outside the pool's mutex
}

HttpExchange HttpAgent::post(const std::string& url, const std::string& body,
                             const std::optional<std::string>& authorization, std::chrono::milliseconds timeout,
                             const PostLimits& limits) {
  HttpExchange out;
  auto handle = take(std::chrono::steady_clock::now() + timeout, limits.fresh);
  if (!handle) {
    out.code = CURLE_COULDNT_CONNECT;
    out.failure = "no connection to the main PC was free in time";
    return out;
  }
  CURL* h = handle->curl;

  std::string content_type = std::string(kHeaderContentType) + ": " + std::string(kContentTypeJson);
  curl_slist* headers = curl_slist_append(nullptr, content_type.c_str());
  // A large body goes at once, without waiting for a 100 Continue the hub never asks for.
  headers = curl_slist_append(headers, "Expect:");
  std::string auth_line;
  if (authorization) {
    auth_line = std::string(kHeaderAuthorization) + ": " + *authorization;
    headers = curl_slist_append(headers, auth_line.c_str());
  }

  char error[CURL_ERROR_SIZE] = {};
  Sink sink{&out.body, limits.max_answer};
  BodySource source{&body, limits.max_sends};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_READDATA, &source);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, &source);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(timeout.count(), 1)));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  out.code = curl_easy_perform(h);
  if (out.code != CURLE_OK) out.failure = failure_text(out.code, error);
  long request_size = 0;
  curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_size);
  // An empty body is never read: its request left once if anything of it did.
  out.sends = std::max(source.sends, request_size > 0 ? 1 : 0);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  if (out.status != 0) {
    curl_header* time = nullptr;
    if (curl_easy_header(h, std::string(kHeaderServerTime).c_str(), 0, CURLH_HEADER, -1, &time) == CURLHE_OK) {
      out.server_time = time->value;
    }
  }

  // Nothing of this request may be used by the next one on the handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, nullptr);
  curl_slist_free_all(headers);
  give_back(std::move(handle));
  return out;
}

}  // namespace qiv
