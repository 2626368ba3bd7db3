// Benchmark of the LAN hub's work on a counter's requests, on the 20,000-product bench store:
//   guard:  the counter SQL guard on a 4 KB statement, all ASCII and with Urdu literals and
//           identifiers (target: at most 50 µs per statement);
//   batch:  a 20-step sale plan through HubHandler::batch (checks, prune check, lookup,
//           authorizer, record insert) against the same steps through run_plan on the same
//           connection (target: at most 1.2 times the instructions);
//   replay: a repeated request id answered from its record (lookup and parse).
//
//   lan_hub_bench [Google Benchmark flags]   wall time per call, then the replay's p50
//   lan_hub_bench --fixed=N                  every case exactly N times, for callgrind:
//       valgrind --tool=callgrind --instr-atstart=no lan_hub_bench --fixed=N
//     Each case is zeroed before its N calls and dumped after them as "<case>/<side>"; the
//     two batch sides take turns call for call, each call dumped on its own.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/bench_sale_plan.h"
#include "apps/pos/bench/bench_store.h"
#include "apps/pos/bench/ratio_reporter.h"
#include "libs/core/hub/handler.h"
#include "libs/lan/statement_guard.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

using nlohmann::json;

constexpr std::size_t kStatementBytes = 4096;
constexpr int kPlanLines = 9;  // sale + 9 lines + 9 movements + audit = 20 steps
const CounterIdentity kCounter{"dev-counter-1", "Counter 1"};

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "lan_hub_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

// A read as a counter's reports send it, grown with conditions to exactly 4 KB.
std::string statement_of_4kb(std::string_view head, std::string_view condition) {
  std::string sql(head);
  while (sql.size() + condition.size() + 2 < kStatementBytes) sql += condition;
  sql += "0";
  sql.resize(kStatementBytes, ' ');
  return sql;
}

std::string ascii_statement() {
  return statement_of_4kb(
      "SELECT p.id, p.name, p.strength, b.batch_no, b.expiry, bb.qty_on_hand FROM products p "
      "JOIN batches b ON b.product_id = p.id JOIN batch_balances bb ON bb.batch_id = b.id WHERE ",
      "(p.name LIKE 'Panadol%' AND p.strength = '500mg' AND b.expiry > ?1 AND p.rack_location <> 'R12') OR ");
}

std::string urdu_statement() {
  return statement_of_4kb(
      "SELECT p.id AS \u0634\u0646\u0627\u062e\u062a, p.name AS \u0646\u0627\u0645, b.expiry AS "
      "\u0645\u06cc\u0639\u0627\u062f FROM products p JOIN batches b ON b.product_id = p.id WHERE ",
      "(p.name = '\u067e\u06cc\u0646\u0627\u0688\u0648\u0644 \u06af\u0648\u0644\u06cc\u0627\u06ba' AND "
      "\u0634\u0646\u0627\u062e\u062a <> '\u062f\u0648\u0627\u0626\u06cc' AND \u0645\u06cc\u0639\u0627\u062f > ?1) OR ");
}

// A sale of nine products as a counter's page sends it: 20 steps.
std::vector<PlanStep> sale_plan(std::int64_t seq, const std::string& tag) {
  return counter_sale_plan("lan-" + tag + "-" + std::to_string(seq), kCounter.device_id, bench_sale_time(seq),
                           spread_products(seq, kPlanLines));
}

// The same steps as the hub reads them off the wire.
std::vector<Step> wire_steps(const std::vector<PlanStep>& plan) {
  std::vector<Step> steps;
  for (const PlanStep& s : plan) steps.push_back(Step{s.sql, s.params, static_cast<std::int64_t>(*s.expect_changes)});
  return steps;
}

const std::string kAllOnes = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";

// The two sides of the batch case and their inputs, one fresh sale per call.
struct Sides {
  std::shared_ptr<AppState> state;
  HubHandler hub;
  std::int64_t next = 0;

  BatchRequest hub_input() {
    const std::int64_t seq = next++;
    return BatchRequest{"req-" + std::to_string(seq), wire_steps(sale_plan(seq, "h"))};
  }
  std::vector<PlanStep> run_plan_input() { return sale_plan(next++, "p"); }

  std::string send(const BatchRequest& request) {
    auto r = hub.batch(kCounter, request);
    return r.ok() ? r.value().dump() : r.error().code + " " + r.error().message;
  }
  bool run(const std::vector<PlanStep>& steps) {
    std::lock_guard lock(state->db->mutex);  // as the hub takes it
    return run_plan(*state->db->state.connection, steps).ok();
  }
  // Moves the write-ahead log into the database file, so that no automatic checkpoint falls
  // inside one side's measured calls and not the other's.
  void checkpoint() {
    std::lock_guard lock(state->db->mutex);
    if (!exec_batch(state->db->state.connection->handle(), "PRAGMA wal_checkpoint(TRUNCATE)").ok()) {
      fail_check("checkpoint");
    }
  }
};

void check_cases(Sides& sides) {
  for (const std::string& sql : {ascii_statement(), urdu_statement()}) {
    if (sql.size() != kStatementBytes) fail_check("statement of " + std::to_string(sql.size()) + " bytes");
    if (auto r = check_counter_statement(sql); !r.ok()) fail_check("guard: " + r.error().message());
  }
  const BatchRequest first = sides.hub_input();
  if (const std::string a = sides.send(first); a != kAllOnes) fail_check("hub: " + a);
  if (const std::string a = sides.send(first); a != kAllOnes) fail_check("replay: " + a);
  if (!sides.run(sides.run_plan_input())) fail_check("run_plan: the plan failed");
}

void register_cases(Sides& sides) {
  for (auto [name, sql] : {std::pair{"guard/ascii", ascii_statement()}, std::pair{"guard/urdu", urdu_statement()}}) {
    benchmark::RegisterBenchmark(name, [sql = sql](benchmark::State& st) {
      for (auto _ : st) {
        auto r = check_counter_statement(sql);
        benchmark::DoNotOptimize(r);
      }
      // Seconds per byte (a figure like 2.5n is 2.5 ns per byte).
      st.counters["s_per_byte"] = benchmark::Counter(static_cast<double>(st.iterations()) * kStatementBytes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("batch/hub", [&sides](benchmark::State& st) {
    for (auto _ : st) {
      st.PauseTiming();
      const BatchRequest input = sides.hub_input();
      st.ResumeTiming();
      if (sides.send(input) != kAllOnes) fail_check("hub batch");
    }
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("batch/run_plan", [&sides](benchmark::State& st) {
    for (auto _ : st) {
      st.PauseTiming();
      const std::vector<PlanStep> input = sides.run_plan_input();
      st.ResumeTiming();
      if (!sides.run(input)) fail_check("run_plan");
    }
  })->Unit(benchmark::kMicrosecond);
}

// The replay path one call at a time: its median and 90th percentile in microseconds.
void report_replay(Sides& sides) {
  const BatchRequest applied = sides.hub_input();
  if (sides.send(applied) != kAllOnes) fail_check("replay setup");
  std::vector<double> us;
  for (int i = 0; i < 2001; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string a = sides.send(applied);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    if (a != kAllOnes) fail_check("replay: " + a);
  }
  std::sort(us.begin(), us.end());
  std::printf("replay/hub (lookup and parse of a 20-step answer): p50 %.1f us, p90 %.1f us over %zu calls\n",
              us[us.size() / 2], us[us.size() * 9 / 10], us.size());
}

// One case/side: a warm-up call, then exactly `n` calls between a zeroing and a dump of the
// callgrind counters. Under plain execution the client requests do nothing.
void measure_fixed(const std::string& label, int n, const std::function<void(int)>& call) {
  call(n);  // warm-up: input n is reserved for it
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < n; ++i) call(i);
  CALLGRIND_DUMP_STATS_AT(label.c_str());
}

// Two sides of one case on the same connection, call for call in turn (each side first every
// other time), so that both meet the same database as it grows: each call is zeroed before and dumped after under its side's
// label (the report adds the dumps up). The write-ahead log is checkpointed after each pair,
// uncounted, so that no automatic checkpoint lands in one side's figures.
void measure_interleaved(const std::string& label_a, const std::function<void(int)>& call_a,
                         const std::string& label_b, const std::function<void(int)>& call_b, int n,
                         const std::function<void()>& between) {
  call_a(n);  // warm-up: input n is reserved for it
  call_b(n);
  between();
  for (int i = 0; i < n; ++i) {
    const bool a_first = i % 2 == 0;  // neither side always goes first
    CALLGRIND_ZERO_STATS;
    (a_first ? call_a : call_b)(i);
    CALLGRIND_DUMP_STATS_AT((a_first ? label_a : label_b).c_str());
    (a_first ? call_b : call_a)(i);
    CALLGRIND_DUMP_STATS_AT((a_first ? label_b : label_a).c_str());
    between();
  }
  CALLGRIND_ZERO_STATS;
}

int run_fixed(Sides& sides, int n) {
  CALLGRIND_START_INSTRUMENTATION;
  for (auto [label, sql] : {std::pair{"guard/ascii", ascii_statement()}, std::pair{"guard/urdu", urdu_statement()}}) {
    measure_fixed(label, n, [&sql = sql](int) {
      auto r = check_counter_statement(sql);
      benchmark::DoNotOptimize(r);
    });
  }
  // Inputs are made before measuring, one per call, each with its own ids.
  std::vector<BatchRequest> hub_inputs;
  std::vector<std::vector<PlanStep>> run_plan_inputs;
  for (int i = 0; i <= n; ++i) {
    hub_inputs.push_back(sides.hub_input());
    run_plan_inputs.push_back(sides.run_plan_input());
  }
  measure_interleaved(
      "batch/hub", [&](int i) {
        if (sides.send(hub_inputs[i]) != kAllOnes) fail_check("hub batch");
      },
      "batch/run_plan", [&](int i) {
        if (!sides.run(run_plan_inputs[i])) fail_check("run_plan");
      },
      n, [&] { sides.checkpoint(); });
  measure_fixed("replay/hub", n, [&](int) {
    if (sides.send(hub_inputs[0]) != kAllOnes) fail_check("replay");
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
        std::fprintf(stderr, "lan_hub_bench: --fixed=N needs N > 0\n");
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }

  BenchStore store;
  // The hub's own clock: the first batch prunes, as after every start, and the next not within
  // the hour the run lasts.
  Sides sides{store.state(),
              qiv::HubHandler("bench", std::string(64, '0'), store.state()->db, qiv::hub_clock(), nullptr)};
  check_cases(sides);
  if (fixed > 0) return run_fixed(sides, fixed);

  register_cases(sides);
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;
  // No pairs: the reporter keeps each case's time per call for the run's table.
  RatioReporter reporter({}, "", "");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  report_replay(sides);
  for (const char* side : {"ascii", "urdu"}) {
    if (auto guard = reporter.seconds(std::string("guard/") + side)) {
      write_figure("lan_hub_guard", {"LAN hub", std::string("counter SQL guard, 4 KB statement, ") + side, *guard * 1e6,
                                     "us", std::nullopt, "", 50, false});
    }
  }
  return 0;
}
