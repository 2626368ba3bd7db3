// The raw baseline of the page benchmarks: replays the calls they recorded (recorded_calls.h)
// through the raw runner, in process, on the data folder the page ran on, opened the way the
// program opens it (open_database: the key from the vault, the same pragmas, the catalogue
// attached). What the page's figures add to these is the command channel, the page's driver
// and its mapping of the rows.
//
//   statement_replay <data folder> <machine key file> <recorded calls file>... [--json=FILE]
//
// A case that only reads is checked once (each read must find as many rows as the page got),
// then replayed for as many runs as the page side takes (see kMinRuns), a few warm-up runs first. A case
// that writes is replayed once per recorded run, in order, each plan checked as it is applied:
// its plans carry their own ids and would clash a second time. Its reads are checked in its
// first run alone: every later run reads the store with the runs before it applied, as the
// page's own timed runs read it after theirs. A list case (one run per input,
// e.g. per search text) has its reads prepared once and stepped again on every run, and is
// timed in whole rounds over its runs: after a warm-up round, its rounds, as the page times it.
// Prints p50, p95 and max per case, in milliseconds; --json writes the same figures to FILE.
// Nothing is replayed while the program itself has the store open.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/bench/raw_runner.h"
#include "apps/pos/bench/recorded_calls.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/store/db_state.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sqlite_process.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpRuns = 2;
// As many timed runs as the page side takes (page_bench.ts): a list case its rounds over its
// inputs; any other case kMinRuns, or kLeastRuns once its runs have taken kSamplingBudgetMs.
constexpr std::size_t kMinRuns = 40;
constexpr std::size_t kLeastRuns = 10;
constexpr double kSamplingBudgetMs = 60'000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "statement_replay: %s\n", what.c_str());
  std::exit(1);
}

// The run's calls in order; false when a read failed or a plan did not apply. `check` also
// compares every read's rows with the page's.
bool run_calls(sqlite3* db, PreparedReads* prepared, const RecordedRun& run, bool check, std::string& why) {
  for (const RecordedCall& call : run) {
    if (const auto* read = std::get_if<RecordedRead>(&call)) {
      const RawReadResult r = prepared != nullptr ? prepared->read(read->method, read->statement)
                                                  : run_raw_read(db, read->method, read->statement);
      if (r.rows < 0) {
        why = std::string("the read failed: ") + sqlite3_errmsg(db);
        return false;
      }
      if (check && read->rows && *read->rows != r.rows) {
        why = "the page got " + std::to_string(*read->rows) + " rows, the replay read " + std::to_string(r.rows);
        return false;
      }
    } else if (std::string failure; !run_raw_plan(db, std::get<RecordedPlan>(call).steps, &failure)) {
      why = "the plan did not apply: " + failure;
      return false;
    }
  }
  return true;
}

// As the page side reports them: the sample at rank ceil(q·n) of the sorted samples.
double percentile(const std::vector<double>& sorted, double q) {
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

struct Figures {
  std::string name;
  std::size_t runs;
  double p50_ms;
  double p95_ms;
  double max_ms;
};

Figures replay(sqlite3* db, const RecordedCase& c) {
  std::vector<double> samples;
  std::string why;
  std::optional<PreparedReads> prepared;
  if (c.prepare_once) prepared.emplace(db);
  PreparedReads* reads = prepared ? &*prepared : nullptr;
  auto timed = [&](const RecordedRun& run, bool check) {
    const auto t0 = Clock::now();
    if (!run_calls(db, reads, run, check, why)) fail(c.name + ": " + why);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  if (writes(c)) {
    for (std::size_t i = 0; i < c.runs.size(); ++i) timed(c.runs[i], i == 0);
  } else {
    for (const RecordedRun& run : c.runs) {
      if (!run_calls(db, reads, run, true, why)) fail(c.name + ": " + why);
    }
    const std::size_t n = c.runs.size();
    const std::size_t warm_up = c.rounds > 0 ? n : kWarmUpRuns;
    for (std::size_t i = 0; i < warm_up; ++i) {
      if (!run_calls(db, reads, c.runs[i % n], false, why)) fail(c.name + ": " + why);
    }
    const std::size_t min_runs = c.rounds > 0 ? c.rounds * n : kMinRuns;
    double spent_ms = 0;
    for (std::size_t i = 0; samples.size() < min_runs || (c.rounds > 0 && i % n != 0); ++i) {
      if (c.rounds == 0 && samples.size() >= kLeastRuns && spent_ms >= kSamplingBudgetMs) break;
      timed(c.runs[i % n], false);
      spent_ms += samples.back();
    }
  }
  std::sort(samples.begin(), samples.end());
  return {c.name, samples.size(), percentile(samples, 0.5), percentile(samples, 0.95), samples.back()};
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  // The floor runs with the library set as the program sets it.
  qiv::configure_sqlite_for_process();
  using namespace qiv::bench;
  std::vector<std::string> positional;
  std::string json_out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--json=")) {
      json_out = std::string(arg.substr(7));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() < 3) {
    std::fprintf(stderr,
                 "usage: statement_replay <data folder> <machine key file> <recorded calls file>... "
                 "[--json=FILE]\n");
    return 2;
  }

  std::vector<RecordedCase> cases;
  for (std::size_t i = 2; i < positional.size(); ++i) {
    auto read = read_recorded_cases(positional[i]);
    if (!read.ok()) fail(read.error());
    for (RecordedCase& c : read.value()) cases.push_back(std::move(c));
  }

  // Absolute, as the program's own data folder always is (the catalogue is attached by URI).
  qiv::DbState state = qiv::new_service_state(std::filesystem::absolute(positional[0]), {}, qiv::MachineId{});
  state.vault.sealer = qiv::MachineSealer(positional[1]);
  if (auto opened = qiv::open_database(state, std::nullopt); !opened.ok()) {
    fail("the store did not open (" + opened.error().code + "): " + opened.error().message);
  }
  if (!state.store_id) fail("the data folder holds no store");
  sqlite3* db = state.connection->handle();

  std::vector<Figures> figures;
  std::printf("%-34s %7s %10s %10s %10s\n", "case (raw replay)", "runs", "p50 ms", "p95 ms", "max ms");
  for (const RecordedCase& c : cases) {
    const Figures& f = figures.emplace_back(replay(db, c));
    std::printf("%-34s %7zu %10.3f %10.3f %10.3f\n", f.name.c_str(), f.runs, f.p50_ms, f.p95_ms, f.max_ms);
    std::fflush(stdout);
  }

  if (!json_out.empty()) {
    nlohmann::ordered_json out = {{"cases", nlohmann::ordered_json::array()}};
    for (const Figures& f : figures) {
      out["cases"].push_back({{"name", f.name}, {"runs", f.runs}, {"p50Ms", f.p50_ms}, {"p95Ms", f.p95_ms}, {"maxMs", f.max_ms}});
    }
    std::ofstream file(json_out);
    file << out.dump(2) << '\n';
    if (!file) fail(json_out + ": cannot be written");
  }
  return 0;
}
