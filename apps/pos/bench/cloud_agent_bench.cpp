// Benchmark of the cloud agent against the hosted backend's stand-in, over TLS on 127.0.0.1:
//   exchange: a POST of a 1 KB body answered with 1 KB through the agent (a handle from its
//             pool, the body written from a JSON value, the answer parsed), p50, beside a bare
//             libcurl handle posting the same bytes on its kept connection and keeping the
//             answer's bytes (target: at most 1.2x the bare handle);
//   largest:  a 10 MiB answer read and parsed through the agent, its time and peak memory beside
//             the same bytes read by the bare handle; then the resident size with the answers
//             gone beside the size before the first one, as left and once the allocator has
//             handed freed memory back (target: what is still held within 4 MiB).
//
//   cloud_agent_bench [--samples=N]   (exchanges a side; 2000 by default)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/measured_run.h"
#include "apps/pos/bench/percentile.h"
#include "libs/cloud/cloud_agent.h"
#include "libs/cloud/curl_support.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using stand_in::CloudStandIn;
using stand_in::ScriptedAnswer;

constexpr const char* kBench = "cloud_agent";
constexpr const char* kSection = "cloud agent";
constexpr std::size_t kSmallBytes = 1024;
constexpr int kWarmUp = 100;
constexpr int kLargeRuns = 5;
constexpr double kRatioTarget = 1.2;
constexpr double kBackMiBTarget = 4.0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "cloud_agent_bench: %s\n", what.c_str());
  std::exit(1);
}

double mib(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// {"rows": [...]} with rows shaped like the backend's records, about `row_bytes` each, whose
// compact text is exactly `bytes` long: the last row's note takes up what is left.
nlohmann::json rows_of_size(std::size_t bytes, std::size_t row_bytes) {
  auto row = [](std::size_t i, std::size_t note) {
    return nlohmann::json{{"id", "row-" + std::to_string(i)},
                          {"payload", {{"name", "Paracetamol 500 mg tablets"}, {"qty", i % 97}, {"price", 1250 + i},
                                       {"note", std::string(note, 'n')}}},
                          {"seq", i},
                          {"table_name", "products"},
                          {"updated_at", "2026-12-15T10:00:00.000Z"}};
  };
  auto plain = [&](std::size_t i) { return row(i, 0).dump().size(); };
  nlohmann::json rows = nlohmann::json::array();
  std::size_t total = std::string(R"({"rows":[]})").size();
  // Whole rows while at least two more fit, then one row of what is left.
  for (std::size_t i = 0; total + 2 * (row_bytes + 1) <= bytes; ++i) {
    const std::size_t note = row_bytes > plain(i) ? row_bytes - plain(i) : 0;
    rows.push_back(row(i, note));
    total += plain(i) + note + (i > 0 ? 1 : 0);
  }
  const std::size_t last = rows.size();
  const std::size_t separator = last > 0 ? 1 : 0;
  if (total + separator + plain(last) > bytes) fail("the rows do not fit the size asked");
  rows.push_back(row(last, bytes - total - separator - plain(last)));
  nlohmann::json value = {{"rows", std::move(rows)}};
  if (value.dump().size() != bytes) fail("could not make a body of " + std::to_string(bytes) + " bytes");
  return value;
}

std::size_t keep_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The floor: one libcurl handle with the agent's settings, the request's bytes made once, the
// answer's bytes kept and nothing more.
class BareHandle {
 public:
  BareHandle(const std::string& ca_file, const std::vector<std::string>& header_lines) : ca_file_(ca_file) {
    curl_ = curl_easy_init();
    if (curl_ == nullptr) fail("no libcurl handle");
    for (const auto& line : header_lines) headers_ = curl_slist_append(headers_, line.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_DATA, &ca_file_);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, keep_bytes);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
  }
  ~BareHandle() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }

  const std::string& post(const std::string& url, const std::string& body) {
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    return perform();
  }
  const std::string& get(const std::string& url) {
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    return perform();
  }
  void drop_answer() { std::string().swap(answer_); }

 private:
  const std::string& perform() {
    answer_.clear();
    if (CURLcode code = curl_easy_perform(curl_); code != CURLE_OK) fail(curl_easy_strerror(code));
    return answer_;
  }

  std::string ca_file_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string answer_;
};

int samples_of(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--samples=", 0) == 0) return std::max(1, std::atoi(arg.c_str() + 10));
    fail("unknown argument " + arg);
  }
  return 2000;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv;
  using namespace qiv::bench;
  const int samples = samples_of(argc, argv);
  CloudStandIn cloud;
  const std::string ca_file = cloud.ca_file().string();
  const CloudHeaders headers = {{"apikey", "anon-bench"}, {"Authorization", "Bearer token-bench"}};
  auto agent = new_cloud_http_agent({.env = nullptr, .extra_ca_file = ca_file});
  BareHandle bare(ca_file, {"apikey: anon-bench", "Authorization: Bearer token-bench",
                            "Content-Type: application/json", "Expect:"});

  // (1) The 1 KB POST, the two sides in turn.
  const nlohmann::json small = rows_of_size(kSmallBytes, 200);
  const std::string small_text = small.dump();
  const int exchanges = kWarmUp + samples;
  cloud.script("/bench/small", {ScriptedAnswer::json(200, small).times(2 * exchanges)});
  const std::string small_url = cloud.url("/bench/small");
  std::vector<double> through_agent, through_bare;
  for (int i = 0; i < exchanges; ++i) {
    auto start = Clock::now();
    auto answer = run_post_exchange(*agent, small_url, headers, small);
    const double agent_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!answer.ok()) fail(answer.error());
    if (answer->status != 200 || answer->body != small) fail("the agent's answer is not the one scripted");
    start = Clock::now();
    if (bare.post(small_url, small_text).size() != small_text.size()) fail("the bare answer is not the one scripted");
    const double bare_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (i >= kWarmUp) {
      through_agent.push_back(agent_ms);
      through_bare.push_back(bare_ms);
    }
  }
  const double agent_p50 = percentile(through_agent, 0.5), bare_p50 = percentile(through_bare, 0.5);
  const double ratio = agent_p50 / bare_p50;
  std::printf("1 KB POST: p50 %.3f ms through the agent, %.3f ms bare handle (%.2fx, target <= %.1fx: %s); "
              "p95 %.3f / %.3f ms over %d exchanges a side\n",
              agent_p50, bare_p50, ratio, kRatioTarget, ratio <= kRatioTarget ? "met" : "MISSED",
              percentile(through_agent, 0.95), percentile(through_bare, 0.95), samples);
  write_figure(kBench, {kSection, "1 KB POST through the agent, p50", agent_p50, "ms", bare_p50,
                        "bare libcurl handle, kept connection", kRatioTarget, true});

  // (2) The largest answer.
  const nlohmann::json large = rows_of_size(kCloudAnswerLimit, 1000);
  cloud.script("/bench/large", {ScriptedAnswer::json(200, large).times(2 * kLargeRuns)});
  const std::string large_url = cloud.url("/bench/large");
  ::malloc_trim(0);
  const std::int64_t idle = resident_bytes();
  std::vector<double> agent_s, bare_s;
  std::vector<double> agent_mib, bare_mib;
  for (int i = 0; i < kLargeRuns; ++i) {
    Measured ours = measure([&] {
      auto answer = run_get_exchange(*agent, large_url, headers);
      if (!answer.ok()) fail(answer.error());
      if (answer->status != 200 || answer->body.size() != 1) fail("the large answer did not parse");
    });
    agent_s.push_back(ours.seconds * 1000);
    agent_mib.push_back(mib(ours.extra_bytes));
  }
  // As the program is left: what the allocator keeps of freed memory for the next large answer
  // included; then with that handed back, which is what the agent and its handles still hold.
  const double left_mib = mib(resident_bytes() - idle);
  ::malloc_trim(0);
  const double held_mib = mib(resident_bytes() - idle);
  for (int i = 0; i < kLargeRuns; ++i) {
    Measured floor = measure([&] {
      if (bare.get(large_url).size() != kCloudAnswerLimit) fail("the bare large answer is short");
      bare.drop_answer();
    });
    bare_s.push_back(floor.seconds * 1000);
    bare_mib.push_back(mib(floor.extra_bytes));
  }
  const double large_ms = percentile(agent_s, 0.5), large_bare_ms = percentile(bare_s, 0.5);
  const double large_mib = percentile(agent_mib, 0.5), large_bare_mib = percentile(bare_mib, 0.5);
  std::printf("10 MiB answer: median %.1f ms read and parsed, %.1f ms read alone (%.2fx); peak %.1f MiB above "
              "resting, %.1f MiB read alone (%.2fx) over %d runs\n",
              large_ms, large_bare_ms, large_ms / large_bare_ms, large_mib, large_bare_mib, large_mib / large_bare_mib,
              kLargeRuns);
  std::printf("after the 10 MiB answers: %+.1f MiB resident beside before, of it %+.1f MiB still held once the "
              "allocator hands freed memory back (target <= %.0f MiB: %s)\n",
              left_mib, held_mib, kBackMiBTarget, held_mib <= kBackMiBTarget ? "met" : "MISSED");
  write_figure(kBench, {kSection, "10 MiB answer read and parsed, median", large_ms, "ms", large_bare_ms,
                        "the same bytes read alone", std::nullopt, false});
  write_figure(kBench, {kSection, "10 MiB answer read and parsed, peak memory above resting", large_mib, "MiB",
                        large_bare_mib, "the same bytes read alone", std::nullopt, false});
  write_figure(kBench, {kSection, "after the 10 MiB answers, resident above before (allocator's cache included)",
                        left_mib, "MiB", std::nullopt, "", std::nullopt, false});
  write_figure(kBench, {kSection, "after the 10 MiB answers, still held above before", held_mib, "MiB", std::nullopt,
                        "", kBackMiBTarget, false});
  return 0;
}
