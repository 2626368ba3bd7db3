// Benchmark of the SQL bridge against the bare library, on a 20,000-product store database:
// (a) get by id, (b) all of 500 rows × 12 columns, (c) a catalogue full-text search, (d) a
// 7-statement sale plan. Each case runs through the db_query/db_batch command (JSON text in,
// answer envelope text out) and through raw SQLCipher doing the same statements.
//
//   store_db_bench [Google Benchmark flags]   wall time per call
//   store_db_bench --fixed=N                  every case exactly N times, for callgrind:
//       valgrind --tool=callgrind --instr-atstart=no store_db_bench --fixed=N
//     The fixture is built uninstrumented; each case/side is zeroed before its N calls and
//     dumped after them under the name "<case>/<side>" (one callgrind.out part per dump).
//
// Linked with the application library: the command side is the program's own dispatcher.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pos/bench/bench_cases.h"
#include "apps/pos/bench/bench_store.h"
#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "apps/pos/shell/task_runtime.h"

namespace qiv::bench {
namespace {

using nlohmann::json;

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "store_db_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

// Both sides must do the work the figures claim: same rows, the plan applied in full.
void check_cases(Dispatcher& dispatcher, sqlite3* raw) {
  struct Expect {
    ReadCase c;
    std::size_t rows;  // 0: as many as the raw side reads, at least one
  };
  for (const Expect& e : {Expect{get_by_id_case(), 1}, Expect{all_products_case(), 500},
                          Expect{catalogue_search_case(), 0}}) {
    json answer = json::parse(run_command(dispatcher, read_command_input(e.c)));
    RawReadResult r = run_raw_read(raw, e.c.method, raw_read_input(e.c));
    if (!answer.contains("ok")) fail_check(std::string(e.c.name) + ": " + answer.dump());
    const json& ok = answer["ok"];
    const std::size_t rows = e.c.method == ReadMethod::Get ? (ok.is_array() ? 1 : 0) : ok.size();
    if (r.rows < 1 || rows != static_cast<std::size_t>(r.rows) || (e.rows != 0 && rows != e.rows)) {
      fail_check(std::string(e.c.name) + ": command rows " + std::to_string(rows) + ", raw rows " +
                 std::to_string(r.rows));
    }
  }
  const json first_row = json::parse(run_command(dispatcher, read_command_input(all_products_case())))["ok"][0];
  if (first_row.size() != 12) fail_check("all: " + std::to_string(first_row.size()) + " columns");

  const std::string sale = run_command(dispatcher, plan_command_input(sale_plan(0, "check-c")));
  if (sale != R"({"ok":[1,1,1,1,1,1,1]})") fail_check("sale command: " + sale);
  auto counts = run_raw_plan(raw, raw_plan_input(sale_plan(0, "check-r")));
  if (!counts || counts->size() != 7) fail_check("sale raw: the plan failed");
}

struct Sides {
  Dispatcher& dispatcher;
  sqlite3* raw;
  std::int64_t next_sale = 1;  // every sale of the run gets fresh ids
};

void register_read(Sides& sides, const ReadCase& c) {
  CommandInput command = read_command_input(c);
  RawStatement raw = raw_read_input(c);
  benchmark::RegisterBenchmark((std::string(c.name) + "/command").c_str(), [&sides, command](benchmark::State& st) {
    for (auto _ : st) {
      std::string answer = run_command(sides.dispatcher, command);
      benchmark::DoNotOptimize(answer.data());
    }
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark((std::string(c.name) + "/raw").c_str(),
                               [&sides, raw, method = c.method](benchmark::State& st) {
                                 for (auto _ : st) {
                                   RawReadResult r = run_raw_read(sides.raw, method, raw);
                                   benchmark::DoNotOptimize(r);
                                 }
                               })
      ->Unit(benchmark::kMicrosecond);
}

void register_sale(Sides& sides) {
  benchmark::RegisterBenchmark("sale/command", [&sides](benchmark::State& st) {
    for (auto _ : st) {
      st.PauseTiming();
      CommandInput input = plan_command_input(sale_plan(sides.next_sale++, "c"));
      st.ResumeTiming();
      std::string answer = run_command(sides.dispatcher, input);
      benchmark::DoNotOptimize(answer.data());
    }
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("sale/raw", [&sides](benchmark::State& st) {
    for (auto _ : st) {
      st.PauseTiming();
      std::vector<RawStatement> input = raw_plan_input(sale_plan(sides.next_sale++, "r"));
      st.ResumeTiming();
      auto counts = run_raw_plan(sides.raw, input);
      benchmark::DoNotOptimize(counts);
    }
  })->Unit(benchmark::kMicrosecond);
}

// One case/side: a warm-up call, then exactly `n` calls between a zeroing and a dump of the
// callgrind counters. Under plain execution the client requests do nothing.
void measure_fixed(const std::string& label, int n, const std::function<void(int)>& call) {
  call(n);  // warm-up: input n is reserved for it
  const auto t0 = std::chrono::steady_clock::now();
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < n; ++i) call(i);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  std::printf("fixed %s iterations=%d wall_us_per_call=%.1f\n", label.c_str(), n, us / n);
  std::fflush(stdout);
}

int run_fixed(Sides& sides, int n) {
  CALLGRIND_START_INSTRUMENTATION;
  for (const ReadCase& c : {get_by_id_case(), all_products_case(), catalogue_search_case()}) {
    const CommandInput command = read_command_input(c);
    const RawStatement raw = raw_read_input(c);
    measure_fixed(std::string(c.name) + "/command", n, [&](int) {
      std::string answer = run_command(sides.dispatcher, command);
      benchmark::DoNotOptimize(answer.data());
    });
    measure_fixed(std::string(c.name) + "/raw", n, [&](int) {
      RawReadResult r = run_raw_read(sides.raw, c.method, raw);
      benchmark::DoNotOptimize(r);
    });
  }
  // The plans' inputs are made before measuring, one per call, each with its own ids.
  std::vector<CommandInput> command_plans;
  std::vector<std::vector<RawStatement>> raw_plans;
  for (int i = 0; i <= n; ++i) {
    command_plans.push_back(plan_command_input(sale_plan(sides.next_sale++, "fc")));
    raw_plans.push_back(raw_plan_input(sale_plan(sides.next_sale++, "fr")));
  }
  measure_fixed("sale/command", n, [&](int i) {
    std::string answer = run_command(sides.dispatcher, command_plans[i]);
    if (answer != R"({"ok":[1,1,1,1,1,1,1]})") fail_check("sale command: " + answer);
  });
  measure_fixed("sale/raw", n, [&](int i) {
    if (!run_raw_plan(sides.raw, raw_plans[i])) fail_check("sale raw: the plan failed");
  });
  CALLGRIND_STOP_INSTRUMENTATION;
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  int fixed = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--fixed=")) {
      fixed = std::atoi(argv[i] + 8);
      if (fixed <= 0) {
        std::fprintf(stderr, "store_db_bench: --fixed=N needs N > 0\n");
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }

  BenchStore store;
  qiv::TaskRuntime runtime;
  qiv::Dispatcher dispatcher(qiv::CommandContext{store.state(), std::make_shared<qiv::CommandServices>()}, runtime);
  Sides sides{dispatcher, store.raw()};
  check_cases(dispatcher, store.raw());
  if (fixed > 0) return run_fixed(sides, fixed);

  for (const ReadCase& c : {get_by_id_case(), all_products_case(), catalogue_search_case()}) register_read(sides, c);
  register_sale(sides);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
