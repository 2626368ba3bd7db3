#include "libs/cloud/cloud_agent.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include <curl/curl.h>

#include "libs/cloud/curl_support.h"
#include "libs/cloud/transport_failure.h"
#include "libs/platform/json_text.h"
#include "libs/platform/secret_json.h"
#include "libs/platform/utf8_lossy.h"

namespace qiv {
namespace {

// Short enough to be held without allocating: it is what a failed allocation turns into.
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kNoLibcurl = "libcurl could not start";

// libcurl's process-wide set-up, once, before the first handle.
bool libcurl_started() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return started;
}

std::string_view trim_ascii_blanks(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` opens with "scheme://" (RFC 3986's scheme letters).
bool has_scheme(std::string_view text) {
  std::size_t end = text.find("://");
  if (end == std::string_view::npos || end == 0 || !is_ascii_letter(text[0])) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// The proxy address libcurl is given for one variable's value, or none when it is not usable.
std::optional<std::string> usable_proxy(std::string_view value) {
  std::string address(trim_ascii_blanks(value));
  if (address.empty() || address.find('\0') != std::string::npos) return std::nullopt;
  if (!has_scheme(address)) address.insert(0, "http://");
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (url == nullptr || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  CurlText scheme, host;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || host.text[0] == '\0') {
    return std::nullopt;
  }
  std::string name(scheme.text);
  std::transform(name.begin(), name.end(), name.begin(), ascii_lower);
  constexpr std::array<std::string_view, 6> kSchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  if (std::find(kSchemes.begin(), kSchemes.end(), name) == kSchemes.end()) return std::nullopt;
  return address;
}

// The answer body as it arrives, up to the limit. An enrolment's answer carries the new login
// and a sign-in's its token, so the text leaves no copy behind as it grows and is zeroed once
// it has been read.
struct AnswerSink {
  CURL* curl = nullptr;
  std::string body;
  bool started = false;
  bool too_long = false;
  bool out_of_memory = false;

  ~AnswerSink() { zero_string(body); }
};

std::size_t keep_answer(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const std::size_t n = size * count;
  try {
    if (!sink->started) {
      sink->started = true;
      // Room for a declared length within the limit is made once, so a long answer is not
      // copied as the text grows; the bytes that come are counted all the same.
      curl_off_t declared = -1;
      curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
      if (declared > 0 && declared <= static_cast<curl_off_t>(kCloudAnswerLimit)) {
        sink->body.reserve(static_cast<std::size_t>(declared));
      }
    }
    if (n > kCloudAnswerLimit - sink->body.size()) {
      sink->too_long = true;
      return 0;  // libcurl ends the exchange as a write error
    }
    append_to_secret(sink->body, std::string_view(data, n));
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    return 0;
  }
  return n;
}

// A header line as libcurl takes it: "name;" sends a header with an empty value, where
// "name:" would remove it.
std::string header_line(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

bool breaks_header(const std::string& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; }

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A POST body, read out once. When a kept connection turns out dead after the request went out,
// libcurl sends the request again on a new one, and it can do that only by rewinding the body:
// refusing the rewind makes that hidden second send the failure the caller sees, so no request
// reaches the backend twice without its caller knowing (a transfer registered twice, a fiscal
// document submitted twice).
struct BodySource {
  const std::string* text = nullptr;
  std::size_t sent = 0;
};

std::size_t read_body(char* out, std::size_t size, std::size_t count, void* user) {
  auto* source = static_cast<BodySource*>(user);
  const std::size_t n = std::min(size * count, source->text->size() - source->sent);
  std::memcpy(out, source->text->data() + source->sent, n);
  source->sent += n;
  return n;
}

int refuse_rewind(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

}  // namespace

// The idle easy handles, each keeping its connections, and what they share: DNS answers and
// TLS sessions. The mutex is held only to take or give back a handle.
struct CloudHttpAgent::Pool {
  std::string extra_ca_file;  // CURLOPT_SSL_CTX_DATA points here
  std::optional<std::string> proxy;
  long connect_ms = 0;
  long exchange_ms = 0;
  bool started = false;

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex mutex;
  std::vector<CURL*> idle;  // under mutex

  ~Pool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->share_locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->share_locks[static_cast<std::size_t>(data)].unlock();
  }

  CURL* take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return make_handle();
  }

  // Every idle handle is kept: there are never more than exchanges ran at once.
  void give_back(CURL* h) {
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    try {
      std::lock_guard lock(mutex);
      idle.push_back(h);
      return;
    } catch (const std::bad_alloc&) {
    }
    curl_easy_cleanup(h);
  }

  CURL* make_handle() const {
    CURL* h = curl_easy_init();
    if (h == nullptr) return nullptr;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, exchange_ms);
    // The proxy is ours to choose: libcurl reads no proxy variable itself.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, share);
    if (!extra_ca_file.empty()) {
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &extra_ca_file);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_answer);
    return h;
  }

  // A handle taken for one exchange, given back however the exchange ends.
  class Lease {
   public:
    explicit Lease(Pool& pool) : pool_(pool), handle_(pool.take()) {}
    ~Lease() {
      if (handle_ != nullptr) pool_.give_back(handle_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CURL* get() const { return handle_; }

   private:
    Pool& pool_;
    CURL* handle_;
  };

  Result<CloudAnswer, std::string> run(const std::string& url, const CloudHeaders& headers, const std::string* body);
};

Result<CloudAnswer, std::string> CloudHttpAgent::Pool::run(const std::string& url, const CloudHeaders& headers,
                                                           const std::string* body) {
  if (!started) return err(std::string(kNoLibcurl));
  std::unique_ptr<curl_slist, SlistFree> list;
  auto add = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
  };
  for (const auto& [name, value] : headers) {
    if (breaks_header(name) || breaks_header(value)) {
      return err(std::string("a request header holds a line break"));
    }
    add(header_line(name, value));
  }
  if (body != nullptr) add("Content-Type: application/json");
  // A push body passes a megabyte: waiting for a "100 Continue" would add a second to it.
  add("Expect:");

  AnswerSink sink;
  BodySource source{body};
  long status = 0;
  {
    Lease lease(*this);
    CURL* h = lease.get();
    if (h == nullptr) return err(std::string(kNoLibcurl));
    sink.curl = h;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (body != nullptr) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body);
      curl_easy_setopt(h, CURLOPT_READDATA, &source);
      curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, refuse_rewind);
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = curl_easy_perform(h);
    if (sink.too_long) return err("the answer is longer than " + std::to_string(kCloudAnswerLimit) + " bytes");
    if (sink.out_of_memory) return err(std::string(kOutOfMemory));
    if (code != CURLE_OK) return err(transport_failure_text(code));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  }

  CloudAnswer answer;
  answer.status = static_cast<std::uint16_t>(status);
  std::string text = std::move(sink.body);
  if (!is_valid_utf8(text)) {
    std::string replaced = utf8_lossy(text);
    zero_string(text);
    text = std::move(replaced);
  }
  if (std::optional<nlohmann::json> value = json_text_to_value(text)) {
    answer.body = std::move(*value);
    zero_string(text);
  } else {
    answer.body = std::move(text);
  }
  return answer;
}

CloudHttpAgent::CloudHttpAgent(CloudAgentOptions options) : pool_(std::make_unique<Pool>()) {
  pool_->extra_ca_file = std::move(options.extra_ca_file);
  pool_->proxy = options.env ? choose_proxy(options.env) : std::nullopt;
  // Never 0, which libcurl reads as no limit.
  pool_->connect_ms = std::max<long>(static_cast<long>(options.connect_timeout.count()), 1);
  pool_->exchange_ms = std::max<long>(static_cast<long>(options.exchange_timeout.count()), 1);
  pool_->started = libcurl_started();
  if (!pool_->started) return;
  // Without a share the handles only resolve and shake hands more often.
  pool_->share = curl_share_init();
  if (pool_->share != nullptr) {
    curl_share_setopt(pool_->share, CURLSHOPT_LOCKFUNC, &Pool::lock_share);
    curl_share_setopt(pool_->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock_share);
    curl_share_setopt(pool_->share, CURLSHOPT_USERDATA, pool_.get());
    curl_share_setopt(pool_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(pool_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

CloudHttpAgent::~CloudHttpAgent() = default;

Result<CloudAnswer, std::string> CloudHttpAgent::exchange(const std::string& url, const CloudHeaders& headers,
                                                          const std::string* body) {
  try {
    return pool_->run(url, headers, body);
  } catch (const std::bad_alloc&) {
    return err(std::string(kOutOfMemory));
  } catch (const std::exception&) {
    return err(std::string("the request could not be made"));
  }
}

std::unique_ptr<CloudHttpAgent> new_cloud_http_agent(CloudAgentOptions options) {
  return std::make_unique<CloudHttpAgent>(std::move(options));
}

Result<CloudAnswer, std::string> run_get_exchange(CloudHttpAgent& agent, const std::string& url,
                                                  const CloudHeaders& headers) {
  return agent.exchange(url, headers, nullptr);
}

Result<CloudAnswer, std::string> run_post_exchange(CloudHttpAgent& agent, const std::string& url,
                                                   const CloudHeaders& headers, const nlohmann::json& body) {
  // A sign-in body carries the login's password: every request text is zeroed when it goes.
  std::optional<SecretString> text;
  try {
    text = secret_json_text(body);
  } catch (const std::bad_alloc&) {
    return err(std::string(kOutOfMemory));
  }
  return agent.exchange(url, headers, &text->str());
}

std::optional<std::string> choose_proxy(const EnvLookup& env) {
  constexpr std::array<const char*, 6> kVariables = {"ALL_PROXY",   "all_proxy", "HTTPS_PROXY",
                                                     "https_proxy", "HTTP_PROXY", "http_proxy"};
  for (const char* name : kVariables) {
    std::optional<std::string> value = env(name);
    if (!value) continue;
    if (std::optional<std::string> proxy = usable_proxy(*value)) return proxy;
  }
  return std::nullopt;
}

}  // namespace qiv
