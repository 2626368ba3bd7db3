// Benchmark of raw printing: print_raw of a 4 KiB receipt through the serve host's command
// channel, against the same job sent in-process through libs/printing (the raw baseline), both
// to a raw queue of the private print scheduler. Each job is timed on its own, from the call to
// the scheduler's acceptance of the whole document; the report gives each side's p50 and p95
// and the ratio of the p50s against its target.
//   print_bench <path to qiv-pos-test> [Google Benchmark flags]
// The private scheduler needs root: without it the benchmark says why and ends with 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/channel_client.h"
#include "apps/pos/bench/percentile.h"
#include "apps/pos/bench/served_program.h"
#include "libs/printing/print_raw.h"
#include "libs/test_support/cups_fixture.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRounds = 5;
constexpr int kJobsPerRound = 40;
constexpr double kRatioTarget = 1.3;
constexpr const char* kQueue = "Receipt";
constexpr const char* kDocument = "INV-2024-000123";

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "print_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

// A receipt-shaped ESC/POS stream of exactly 4,096 bytes: initialise, 48-column lines, a cut.
Bytes receipt() {
  Bytes b = {27, 64};
  const Bytes cut = {29, 86, 66, 0};
  for (int line = 1; b.size() < 4096 - cut.size(); ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "%-34s%13d\n", ("Item " + std::to_string(line) + " 500mg x 2").c_str(), line * 37);
    b.insert(b.end(), text, text + 48);
  }
  b.resize(4096 - cut.size(), ' ');
  b.insert(b.end(), cut.begin(), cut.end());
  return b;
}


struct Run {
  testing::CupsFixture& cups;
  ChannelClient& client;
  Bytes receipt;
  std::string body = {};    // print_raw's arguments for the command channel
  std::size_t sent = 0;     // jobs sent so far, both sides
  std::vector<double> host_ms = {}, direct_ms = {};

  // Each side starts on an idle queue: every job sent before has been captured.
  void drain() {
    if (!cups.wait_for_jobs(kQueue, sent)) fail_check("the queue never finished its jobs");
  }
};

// Both sides must print what the figures claim: the receipt, whole, as one job each.
void check(Run& run) {
  if (run.client.post("print_raw", run.body) != R"({"ok":null})") fail_check("print_raw through the serve host");
  if (!print_raw(kQueue, kDocument, run.receipt).ok()) fail_check("print_raw in-process");
  run.sent = 2;
  run.drain();
  const std::string one(run.receipt.begin(), run.receipt.end());
  if (run.cups.captured(kQueue) != one + one) fail_check("the captured jobs differ from the receipt");
}

// The sides take turns, a round of jobs each, so that both meet the same machine and the same
// scheduler (its job history grows as the run goes on).
void register_sides(Run& run) {
  for (int round = 1; round <= kRounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark(("print_raw_4KiB/serve_host" + suffix).c_str(), [&run](benchmark::State& st) {
      run.drain();
      for (auto _ : st) {
        const auto t = Clock::now();
        const std::string answer = run.client.post("print_raw", run.body);
        const std::chrono::duration<double> took = Clock::now() - t;
        st.SetIterationTime(took.count());
        run.host_ms.push_back(took.count() * 1000);
        if (answer != R"({"ok":null})") fail_check("serve host: " + answer);
      }
      run.sent += st.iterations();
    })->UseManualTime()->Iterations(kJobsPerRound)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("print_raw_4KiB/in_process" + suffix).c_str(), [&run](benchmark::State& st) {
      run.drain();
      for (auto _ : st) {
        const auto t = Clock::now();
        const bool ok = print_raw(kQueue, kDocument, run.receipt).ok();
        const std::chrono::duration<double> took = Clock::now() - t;
        st.SetIterationTime(took.count());
        run.direct_ms.push_back(took.count() * 1000);
        if (!ok) fail_check("in-process print_raw failed");
      }
      run.sent += st.iterations();
    })->UseManualTime()->Iterations(kJobsPerRound)->Unit(benchmark::kMillisecond);
  }
}

void report(const Run& run) {
  if (run.host_ms.empty() || run.direct_ms.empty()) return;  // a filter left a side out
  const double host50 = percentile(run.host_ms, 0.5), direct50 = percentile(run.direct_ms, 0.5);
  const double ratio = host50 / direct50;
  std::printf("\n%-26s %9s %9s %9s %9s %7s %7s  %s\n", "case", "host p50", "host p95", "raw p50", "raw p95",
              "ratio", "target", "met");
  std::printf("%-26s %9.3f %9.3f %9.3f %9.3f %6.2fx %6.1fx  %s\n", "print_raw 4 KiB receipt", host50,
              percentile(run.host_ms, 0.95), direct50, percentile(run.direct_ms, 0.95), ratio, kRatioTarget,
              ratio <= kRatioTarget ? "yes" : "NO");
  std::printf("(milliseconds per job until the scheduler accepted it, %zu jobs a side; ratio = serve host p50 / "
              "in-process p50)\n",
              run.host_ms.size());
  write_figure("print", {"raw printing", "print_raw of a 4 KiB receipt through the serve host, p50", host50, "ms", direct50,
                         "in-process print_raw", kRatioTarget, true});
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  if (argc < 2 || std::string_view(argv[1]).starts_with("--")) {
    std::fprintf(stderr, "usage: print_bench <qiv-pos-test> [Google Benchmark flags]\n");
    return 2;
  }
  if (auto why = qiv::testing::CupsFixture::unavailable()) {
    std::printf("print_bench: skipped: %s\n", why->c_str());
    write_missing_figure("print", {"raw printing", "print_raw of a 4 KiB receipt through the serve host, p50", 0, "ms",
                                   std::nullopt, "", kRatioTarget, true}, "skipped: " + *why);
    return 0;
  }
  const std::string exe = argv[1];
  std::vector<char*> rest = {argv[0]};
  for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);

  qiv::testing::CupsFixture cups;
  cups.add_queue(kQueue);
  cups.use_in_this_process();
  // The program's print scheduler is the private one; its home stays its own.
  std::map<std::string, std::string> scheduler = cups.client_env();
  scheduler.erase("HOME");
  ServedProgram program(exe, cups.dir() / "program", scheduler);
  ChannelClient client(program.port(), program.token());

  Run run{cups, client, receipt()};
  run.body = nlohmann::json{{"printer", kQueue}, {"document", kDocument}, {"bytes", run.receipt}}.dump();
  check(run);
  register_sides(run);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report(run);
  return 0;
}
