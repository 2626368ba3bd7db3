// Benchmark of the LAN wire's records against the JSON library on the same bytes:
//   reader: the hub's reading of a body (strict JSON reader, then the record's members)
//           against nlohmann::json::parse of that body: an 8 MiB QueryRequest whose params
//           hold 100,000 texts, and a 2 KB BatchRequest (target: at most 1.5 times the parse,
//           and the 8 MiB body read in under 200 ms);
//   writer: the counter's writing of the same two records against dump() of the same value
//           held as an ordered JSON object (target: at most 1.2 times).
// Before timing it checks that each side reads or writes what the other does; each side and
// the library are called in turn (paired_cases.h).
//
//   lan_wire_bench [Google Benchmark flags]   wall time per call, then a table of ratios
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/paired_cases.h"
#include "apps/pos/bench/ratio_reporter.h"
#include "libs/lan/wire.h"

namespace qiv::bench {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::size_t kParamTexts = 100'000;

[[noreturn]] void fail_check(const std::string& what) {
  std::fprintf(stderr, "lan_wire_bench: check failed: %s\n", what.c_str());
  std::exit(1);
}

// A report query over a long list of product names, grown to just under the body limit.
QueryRequest big_query() {
  const std::string sql = "SELECT p.id, p.name, b.qty_on_hand FROM products p JOIN batch_balances b ON b.product_id = p.id "
                          "WHERE p.name IN (SELECT value FROM json_each(?1))";
  const std::string envelope = R"({"sql":")" + sql + R"(","params":[],"method":"all"})";
  // Each text is written with its quotes and a comma.
  const std::size_t text_bytes = (kMaxBodyBytes - envelope.size()) / kParamTexts - 3;
  json params = json::array();
  const std::vector<std::string> stems = {"Panadol 500mg tablets ", "Augmentin 625mg ", "پیناڈول گولیاں ",
                                          "Brufen syrup 100ml ", "Risek 20mg capsules "};
  for (std::size_t i = 0; i < kParamTexts; ++i) {
    std::string text = stems[i % stems.size()] + std::to_string(i) + " ";
    while (text.size() < text_bytes) text += "x";
    text.resize(text_bytes);
    params.push_back(std::move(text));
  }
  return QueryRequest{sql, std::move(params), "all"};
}

// A counter's sale of five lines as its page sends it: about 2 KB.
BatchRequest sale_batch() {
  BatchRequest plan{"0190f3a2-7c41-7d1e-9b2a-5f6e7d8c9b0a", {}};
  plan.steps.push_back(Step{"INSERT INTO sales (id, store_id, sold_at, total, device_id) VALUES (?1, ?2, ?3, ?4, ?5)",
                            json::array({"sale-1", "store-1", 1767225600000, 135000, "dev-counter-1"}), 1});
  for (int line = 0; line < 5; ++line) {
    const std::string n = std::to_string(line);
    plan.steps.push_back(Step{"INSERT INTO sale_lines (id, sale_id, product_id, batch_id, qty, unit_price) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              json::array({"line-" + n, "sale-1", "prod-" + n, "batch-" + n, 2, 45000}), 1});
    plan.steps.push_back(Step{"UPDATE batch_balances SET qty_on_hand = qty_on_hand - ?1 WHERE batch_id = ?2 "
                              "AND qty_on_hand >= ?1",
                              json::array({2, "batch-" + n}), 1});
  }
  plan.steps.push_back(Step{"INSERT INTO audit_log (id, at, what) VALUES (?1, ?2, ?3)",
                            json::array({"audit-1", 1767225600000, "sale from Counter 1"}), std::nullopt});
  return plan;
}

// The same record as an ordered JSON object, members in writing order.
ordered_json as_value(const QueryRequest& q) {
  return ordered_json{{"sql", q.sql}, {"params", ordered_json::parse(q.params.dump())}, {"method", q.method}};
}

ordered_json as_value(const BatchRequest& b) {
  ordered_json steps = ordered_json::array();
  for (const Step& s : b.steps) {
    ordered_json step{{"sql", s.sql}, {"params", ordered_json::parse(s.params.dump())}};
    if (s.expect_changes) step["expectChanges"] = *s.expect_changes;
    steps.push_back(std::move(step));
  }
  return ordered_json{{"requestId", b.request_id}, {"steps", std::move(steps)}};
}

struct Inputs {
  QueryRequest query = big_query();
  BatchRequest batch = sale_batch();
  std::string query_body = write_query_request(query).value();
  std::string batch_body = write_batch_request(batch).value();
  ordered_json query_value = as_value(query);
  ordered_json batch_value = as_value(batch);
};

void check_inputs(const Inputs& in) {
  if (in.query_body.size() > kMaxBodyBytes || in.query_body.size() < kMaxBodyBytes - 100'000) {
    fail_check("query body of " + std::to_string(in.query_body.size()) + " bytes");
  }
  if (in.batch_body.size() < 1800 || in.batch_body.size() > 2300) {
    fail_check("batch body of " + std::to_string(in.batch_body.size()) + " bytes");
  }
  if (in.query_body != in.query_value.dump()) fail_check("query writer and dump differ");
  if (in.batch_body != in.batch_value.dump()) fail_check("batch writer and dump differ");
  auto query = parse_query_request(in.query_body);
  if (!query.ok() || query.value().params.size() != kParamTexts || query.value().params != in.query.params) {
    fail_check("query reader");
  }
  auto batch = parse_batch_request(in.batch_body);
  if (!batch.ok() || write_batch_request(batch.value()).value() != in.batch_body) fail_check("batch reader");
}

void register_cases(const Inputs& in) {
  // Each case is set against the library on the same bytes, the two called in turn
  // (paired_cases.h), with enough calls per sample to outlast the clock's own cost.
  register_paired_cases({"reader/query_8mib/wire", "reader/query_8mib/parse", 12, 1,
                         [&in] { benchmark::DoNotOptimize(parse_query_request(in.query_body)); },
                         [&in] { benchmark::DoNotOptimize(json::parse(in.query_body)); }});
  register_paired_cases({"reader/batch_2kb/wire", "reader/batch_2kb/parse", 200, 50,
                         [&in] { benchmark::DoNotOptimize(parse_batch_request(in.batch_body)); },
                         [&in] { benchmark::DoNotOptimize(json::parse(in.batch_body)); }});
  register_paired_cases({"writer/query_8mib/wire", "writer/query_8mib/dump", 12, 1,
                         [&in] { benchmark::DoNotOptimize(write_query_request(in.query)); },
                         [&in] { benchmark::DoNotOptimize(in.query_value.dump()); }});
  register_paired_cases({"writer/batch_2kb/wire", "writer/batch_2kb/dump", 200, 200,
                         [&in] { benchmark::DoNotOptimize(write_batch_request(in.batch)); },
                         [&in] { benchmark::DoNotOptimize(in.batch_value.dump()); }});
}


}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  const Inputs inputs;
  check_inputs(inputs);
  register_cases(inputs);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter(
      {
          {"reader, 8 MiB query", "reader/query_8mib/wire", "reader/query_8mib/parse", 1.5},
          {"reader, 2 KB batch", "reader/batch_2kb/wire", "reader/batch_2kb/parse", 1.5},
          {"writer, 8 MiB query", "writer/query_8mib/wire", "writer/query_8mib/dump", 1.2},
          {"writer, 2 KB batch", "writer/batch_2kb/wire", "writer/batch_2kb/dump", 1.2},
      },
      "wire", "library");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratios();
  reporter.write_figures("lan_wire", "LAN wire", "the JSON library alone");
  if (auto read = reporter.seconds("reader/query_8mib/wire")) {
    std::printf("8 MiB query read in %.1f ms (target: under 200 ms)  %s\n", *read * 1e3, *read < 0.2 ? "yes" : "NO");
    write_figure("lan_wire", {"LAN wire", "8 MiB query read", *read * 1e3, "ms", std::nullopt, "", 200, false});
  }
  return 0;
}
