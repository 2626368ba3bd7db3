// Benchmark of the fiscal worker's reads:
//   document: a sale of 1,000 lines on the bench store (20,000 products, some with generics and
//             catalogue master ids) read back as its fiscal document (target: at most 50 ms),
//             beside its floor: the same three statements stepped raw on the store's second
//             connection, building nothing;
//   pick:     the send pick's selection (a PC linked to the cloud) on a copy of the year-long store with 200 more rows
//             queued (target: at most 5 ms, its plan on fiscal_submissions_status_idx), beside
//             the same statement stepped raw. Skipped, saying so, when that store was not made.
//
//   fiscal_bench [--year=<year store folder>] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/bench_store.h"
#include "apps/pos/bench/ratio_reporter.h"
#include "apps/pos/bench/year_store_copy.h"
#include "libs/core/fiscal/document.h"
#include "libs/core/fiscal/relay.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/platform/json_dump.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

constexpr int kLines = 1000;
constexpr int kQueuedRows = 200;
constexpr const char* kSaleId = "fiscal-bench-sale";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fiscal_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec_or_fail(sqlite3* db, const std::string& sql) {
  if (auto ran = exec_batch(db, sql); !ran.ok()) fail(sql.substr(0, 60) + ": " + ran.error().message());
}

// Prepares `sql`, binds the texts as ?1, ?2, ... and the integers after them, steps every row
// and reads nothing: the floor of a read. Answers the rows seen.
int step_raw(sqlite3* db, std::string_view sql, const std::vector<std::string>& texts,
             const std::vector<std::int64_t>& integers = {}) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    fail("raw prepare: " + std::string(sqlite3_errmsg(db)));
  }
  int i = 0;
  for (const std::string& t : texts) sqlite3_bind_text(stmt, ++i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
  for (std::int64_t v : integers) sqlite3_bind_int64(stmt, ++i, v);
  int rows = 0;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ++rows;
  if (rc != SQLITE_DONE) fail("raw step: " + std::string(sqlite3_errmsg(db)));
  sqlite3_finalize(stmt);
  return rows;
}

// ---- A 1,000-line document on the bench store ----------------------------------------------

BenchStore& bench_store() {
  static BenchStore* store = [] {
    auto* made = new BenchStore();
    sqlite3* db = made->raw();
    // Every third product a catalogue item's, every second with two generics; the sale takes
    // every twentieth product, two payments.
    std::vector<std::string> masters;
    {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT id FROM catalog.catalog_items ORDER BY id LIMIT 100", -1, &stmt, nullptr) !=
          SQLITE_OK) {
        fail(sqlite3_errmsg(db));
      }
      while (sqlite3_step(stmt) == SQLITE_ROW) masters.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      sqlite3_finalize(stmt);
    }
    if (masters.empty()) fail("the catalogue has no items");
    const std::string store_id = kStoreId;
    exec_or_fail(db, "BEGIN IMMEDIATE");
    exec_or_fail(db, "INSERT INTO generics (id, store_id, name, created_at, updated_at) VALUES "
                     "('g-1', '" + store_id + "', 'Paracetamol', 1, 1), ('g-2', '" + store_id + "', 'Caffeine', 1, 1)");
    exec_or_fail(db, "INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) VALUES "
                     "('acc-cash', '" + store_id + "', 'Cash', 'cash', 1, 1), ('acc-card', '" + store_id +
                     "', 'Card', 'card', 1, 1)");
    exec_or_fail(db, "INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, discount, tax, total, "
                     "created_at, updated_at) VALUES ('" + std::string(kSaleId) + "', '" + store_id +
                     "', 'INV-FISCAL-1', 'u-admin', 1000000, 0, 18000, 1000000, 1, 1)");
    for (int i = 0; i < kLines; ++i) {
      const std::string product = product_id(i * (kProductCount / kLines));
      if (i % 3 == 0) {
        exec_or_fail(db, "UPDATE products SET master_id = '" + masters[static_cast<std::size_t>(i) % masters.size()] +
                             "', source = 'master' WHERE id = '" + product + "'");
      }
      if (i % 2 == 0) {
        for (const char* g : {"g-1", "g-2"}) {
          exec_or_fail(db, "INSERT INTO product_generics (id, store_id, product_id, generic_id, created_at, "
                           "updated_at) VALUES ('pg-" + std::to_string(i) + g + "', '" + store_id + "', '" + product +
                           "', '" + g + "', 1, 1)");
        }
      }
      char line_id[32];
      std::snprintf(line_id, sizeof line_id, "fl-%04d", i);
      exec_or_fail(db, "INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, "
                       "qty, qty_base, pack_price, amount, discount, tax, line_total, unit_cost_base, created_at, "
                       "updated_at) VALUES ('" + std::string(line_id) + "', '" + store_id + "', '" + kSaleId + "', " +
                       std::to_string(i / 10) + ", '" + product + "', 'b00000', 'u00000', 1, 1, 1000, 1000, 0, 18, "
                       "1000, 85, 1, 1)");
    }
    exec_or_fail(db, "INSERT INTO sale_payments (id, store_id, sale_id, payment_account_id, amount, created_at, "
                     "updated_at) VALUES ('sp-1', '" + store_id + "', '" + kSaleId + "', 'acc-cash', 500000, 1, 1), "
                     "('sp-2', '" + store_id + "', '" + kSaleId + "', 'acc-card', 500000, 1, 1)");
    exec_or_fail(db, "COMMIT");
    return made;
  }();
  return *store;
}

const SubmissionPick kSalePick{std::string("sale:") + kSaleId, "sale", kSaleId, std::nullopt};

void BM_FiscalDocument(benchmark::State& s) {
  StoreConnection& conn = *bench_store().state()->db->state.connection;
  std::size_t lines = 0;
  for (auto _ : s) {
    auto built = build_fiscal_document(conn, kStoreId, kSalePick);
    if (!built.ok() || !built.value()) fail("the 1,000-line document was not built");
    lines = built.value()->lines.size();
    // The relay's body as it goes on the wire: compact, bad bytes replaced.
    std::string body;
    append_json_dump(body, build_relay_document(*built.value(), false), nlohmann::json::error_handler_t::replace);
    benchmark::DoNotOptimize(body);
  }
  if (lines != static_cast<std::size_t>(kLines)) fail("the document has " + std::to_string(lines) + " lines");
}
BENCHMARK(BM_FiscalDocument)->Unit(benchmark::kMillisecond);

void BM_FiscalDocumentRaw(benchmark::State& s) {
  sqlite3* db = bench_store().raw();
  const FiscalSaleStatements sql = fiscal_sale_statements();
  const std::vector<std::string> params{kSaleId, kStoreId};
  for (auto _ : s) {
    step_raw(db, sql.header, params);
    if (step_raw(db, sql.lines, params) != kLines) fail("the raw lines statement missed lines");
    step_raw(db, sql.payments, params);
  }
}
BENCHMARK(BM_FiscalDocumentRaw)->Unit(benchmark::kMillisecond);

// ---- The send pick on the year-long store --------------------------------------------------

std::optional<std::filesystem::path> year_folder;

// A copy of the year-long store with 200 more queued sales' rows, newest of all, on the main PC.
YearStoreCopy& year_copy() {
  static YearStoreCopy* copy = [] {
    auto* made = new YearStoreCopy(*year_folder, "qiv-fiscal-bench");
    sqlite3* db = made->raw();
    exec_or_fail(db, "BEGIN IMMEDIATE");
    for (int i = 0; i < kQueuedRows; ++i) {
      exec_or_fail(db, "INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, "
                       "updated_at) SELECT 'sale:bench-queued-" + std::to_string(i) + "', '" + *made->state().store_id +
                       "', 'fbr', 'sale', 'bench-queued-" + std::to_string(i) + "', 'queued', m + " +
                       std::to_string(i + 1) + ", m FROM (SELECT MAX(created_at) AS m FROM fiscal_submissions)");
    }
    exec_or_fail(db, "COMMIT");
    return made;
  }();
  return *copy;
}

void BM_FiscalPick(benchmark::State& s) {
  YearStoreCopy& year = year_copy();
  for (auto _ : s) {
    auto picks = fiscal_select_submissions(*year.state().connection, *year.state().store_id, "queued", false);
    if (!picks.ok()) fail("pick: " + picks.error().message);
    benchmark::DoNotOptimize(picks);
  }
}

void BM_FiscalPickRaw(benchmark::State& s) {
  YearStoreCopy& year = year_copy();
  for (auto _ : s) step_raw(year.raw(), fiscal_select_statement(), {*year.state().store_id, "queued"}, {20, 0});
}

// The pick's plan must search the status index, not scan the year's rows. Prints it.
bool pick_plan_uses_status_index(sqlite3* db, const std::string& store_id) {
  const std::string sql = "EXPLAIN QUERY PLAN " + std::string(fiscal_select_statement());
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
  sqlite3_bind_text(stmt, 1, store_id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, "queued", -1, SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 3, 20);
  sqlite3_bind_int64(stmt, 4, 0);
  bool uses = false;
  std::printf("the pick's query plan:\n");
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    std::printf("  %s\n", detail.c_str());
    if (detail.find("fiscal_submissions_status_idx") != std::string::npos) uses = true;
  }
  sqlite3_finalize(stmt);
  return uses;
}

// Prints a case beside its floor and target, and writes its figure; a case that did not run
// (filtered out) says nothing.
void report(const RatioReporter& reporter, const char* ours, const char* floor, const std::string& figure,
            const std::string& floor_name, double target_ms) {
  const auto seconds = reporter.seconds(ours);
  if (!seconds) return;
  const auto floor_seconds = reporter.seconds(floor);
  const std::optional<double> floor_ms =
      floor_seconds ? std::optional<double>(*floor_seconds * 1e3) : std::nullopt;
  char floor_text[32] = "not run";
  if (floor_ms) std::snprintf(floor_text, sizeof floor_text, "%.3f ms", *floor_ms);
  std::printf("%s: %.3f ms, floor (%s) %s, target %.0f ms: %s\n", figure.c_str(), *seconds * 1e3, floor_name.c_str(),
              floor_text, target_ms, *seconds * 1e3 <= target_ms ? "met" : "NOT MET");
  write_figure("fiscal", {"fiscal", figure, *seconds * 1e3, "ms", floor_ms, floor_name, target_ms, false});
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--year=")) {
      year_folder = std::filesystem::path(arg.substr(7));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  const bool year_made = year_folder && year_store_made(*year_folder);
  if (year_made) {
    benchmark::RegisterBenchmark("BM_FiscalPick", BM_FiscalPick)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FiscalPickRaw", BM_FiscalPickRaw)->Unit(benchmark::kMillisecond);
  } else {
    std::printf("fiscal_bench: the pick's read is skipped: the year-long store was not found%s%s "
                "(it is made by the page benchmarks, see apps/pos/ui/test_support/bench_store/year_store.ts)\n",
                year_folder ? " at " : "", year_folder ? year_folder->c_str() : " (no --year given)");
  }
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter({}, "", "");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  report(reporter, "BM_FiscalDocument", "BM_FiscalDocumentRaw", "a 1,000-line document built",
         "its three statements stepped raw", 50);
  bool plan_ok = true;
  if (year_made) {
    plan_ok = pick_plan_uses_status_index(year_copy().raw(), *year_copy().state().store_id);
    std::printf("the pick's plan %s fiscal_submissions_status_idx\n", plan_ok ? "uses" : "does NOT use");
    report(reporter, "BM_FiscalPick", "BM_FiscalPickRaw", "the send pick on the year-long store",
           "the statement stepped raw", 5);
  } else {
    // The plan at least, on the bench store's schema.
    plan_ok = pick_plan_uses_status_index(bench_store().raw(), kStoreId);
    std::printf("the pick's plan on the bench store %s fiscal_submissions_status_idx\n", plan_ok ? "uses" : "does NOT use");
    write_missing_figure("fiscal", {"fiscal", "the send pick on the year-long store", 0, "ms", std::nullopt, "", 5, false},
                         "the year-long store was not made");
  }
  if (year_made) delete &year_copy();
  return plan_ok ? 0 : 1;
}
