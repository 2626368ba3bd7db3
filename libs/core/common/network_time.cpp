#include "libs/core/common/network_time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <curl/curl.h>

#include "libs/cloud/curl_support.h"
#include "libs/core/common/clock.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

// Front ends of large operators: reliable clocks, and reachable wherever the shop is.
constexpr std::array<const char*, 3> kDefaultSites = {
    "https://www.google.com/",
    "https://www.cloudflare.com/",
    "https://www.microsoft.com/",
};

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the fixed-layout date forms of HTTP left to right; every step fails on a mismatch.
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : text_(text) {}

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool digits(std::size_t count, int& out) {
    if (pos_ + count > text_.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }

  template <std::size_t N>
  bool one_of(const std::array<std::string_view, N>& words, int* index = nullptr) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(words[i])) {
        if (index != nullptr) *index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // HH:MM:SS; a second of 60 is a leap second.
  bool time_of_day(int& h, int& m, int& s) {
    return digits(2, h) && literal(":") && digits(2, m) && literal(":") && digits(2, s) &&
           h <= 23 && m <= 59 && s <= 60;
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Sun, 06 Nov 1994 08:49:37 GMT
bool parse_imf_fixdate(std::string_view text, DateParts& d) {
  DateCursor c(text);
  if (!(c.one_of(kDayNames) && c.literal(", ") && c.digits(2, d.day) && c.literal(" ") &&
        c.one_of(kMonthNames, &d.month) && c.literal(" ") && c.digits(4, d.year) &&
        c.literal(" ") && c.time_of_day(d.hour, d.minute, d.second) && c.literal(" GMT"))) {
    return false;
  }
  d.month += 1;
  return c.at_end();
}

// Sunday, 06-Nov-94 08:49:37 GMT. Two-digit years below 70 are in the 2000s, so this form
// never names a time before 1970.
bool parse_rfc850(std::string_view text, DateParts& d) {
  DateCursor c(text);
  if (!(c.one_of(kLongDayNames) && c.literal(", ") && c.digits(2, d.day) && c.literal("-") &&
        c.one_of(kMonthNames, &d.month) && c.literal("-") && c.digits(2, d.year) &&
        c.literal(" ") && c.time_of_day(d.hour, d.minute, d.second) && c.literal(" GMT"))) {
    return false;
  }
  d.month += 1;
  d.year += d.year < 70 ? 2000 : 1900;
  return c.at_end();
}

// Sun Nov  6 08:49:37 1994 (the day is two digits or a space and one digit)
bool parse_asctime(std::string_view text, DateParts& d) {
  DateCursor c(text);
  if (!(c.one_of(kDayNames) && c.literal(" ") && c.one_of(kMonthNames, &d.month) &&
        c.literal(" "))) {
    return false;
  }
  if (!(c.literal(" ") ? c.digits(1, d.day) : c.digits(2, d.day))) return false;
  if (!(c.literal(" ") && c.time_of_day(d.hour, d.minute, d.second) && c.literal(" ") &&
        c.digits(4, d.year))) {
    return false;
  }
  d.month += 1;
  return c.at_end();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::int64_t local_epoch_ms() { return std::max<std::int64_t>(now_ms(), 0); }

struct CurlCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One site's offset in ms, or none when the site gives no usable answer.
std::optional<std::int64_t> sample_site(CURL* curl, const std::string& site) {
  curl_easy_setopt(curl, CURLOPT_URL, site.c_str());
  auto start = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(curl);
  std::int64_t rtt_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  if (rc != CURLE_OK) return std::nullopt;

  // Header names are matched without regard to case; redirects are not followed, so the
  // last request is the only one.
  curl_header* date = nullptr;
  if (curl_easy_header(curl, "Date", 0, CURLH_HEADER, -1, &date) != CURLHE_OK) return std::nullopt;
  std::optional<std::int64_t> server_secs = parse_http_date(date->value);
  if (!server_secs) return std::nullopt;

  std::int64_t server_ms = *server_secs * 1000;
  return server_ms + rtt_ms / 2 - local_epoch_ms();
}

}  // namespace

NetworkTimeConfig default_network_time_config() {
  NetworkTimeConfig config;
  config.sites.assign(kDefaultSites.begin(), kDefaultSites.end());
  return config;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  text = trim(text);
  DateParts d;
  if (!parse_imf_fixdate(text, d) && !parse_rfc850(text, d) && !parse_asctime(text, d)) {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day ymd{year{d.year}, month{static_cast<unsigned>(d.month)},
                     day{static_cast<unsigned>(d.day)}};
  if (!ymd.ok()) return std::nullopt;
  std::int64_t days = sys_days(ymd).time_since_epoch().count();
  std::int64_t secs = days * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
  if (secs < 0) return std::nullopt;
  return secs;
}

std::optional<NetworkTime> probe_network_time(const NetworkTimeConfig& config) {
  // One client for the whole probe.
  CurlHandle curl(curl_easy_init());
  if (curl == nullptr) return std::nullopt;
  CURL* h = curl.get();
  const std::string user_agent = std::string("Quorvex/") + build::kVersion;
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);  // HEAD: the headers are all we read
  // Never 0, which curl reads as "no time-out".
  const long timeout_ms = static_cast<long>(std::max<std::int64_t>(config.timeout_ms, 1));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The clock guard trusts this answer, so only a verified HTTPS answer of the named site
  // counts: no plain HTTP, no redirect to somewhere else.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  if (!config.extra_ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &config.extra_ca_file);
  }

  std::vector<std::int64_t> samples;
  for (const std::string& site : config.sites) {
    if (samples.size() == 2) break;
    if (auto sample = sample_site(h, site)) samples.push_back(*sample);
  }
  if (samples.empty()) return std::nullopt;

  std::sort(samples.begin(), samples.end());
  NetworkTime result;
  result.skew_ms = samples[samples.size() / 2];
  result.real_ms = local_epoch_ms() + result.skew_ms;
  result.sources = static_cast<std::uint32_t>(samples.size());
  return result;
}

}  // namespace qiv
