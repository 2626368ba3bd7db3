// The restore from the cloud against the backend's stand-in over TLS, its rows a synthetic
// sale_lines table that the stand-in makes page by page from the row index:
//
//   cloud_restore_bench [rows]        (1,000,000 by default; the memory run takes a tenth)
//
//  - the build (restore_from_cloud) in rows a second, target at least 5,000, beside two floors
//    measured in the same run: the same rows inserted from memory through one prepared
//    statement in one transaction on a keyed file (no network), and the stand-in's pages
//    fetched and read without inserting;
//  - the build's peak memory above the size before, at the full count and at a tenth of it: one
//    page is held at a time, so the two differ by no more than a few MB;
//  - the closed window of the swap (from the live connection's close to open_database's
//    return) with the built store as the new database, its size printed.
// Everything is made in a temporary folder, removed at the end.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/measured_run.h"
#include "libs/core/backend/cloud_calls.h"
#include "libs/core/cloud/restore.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/common/clock.h"
#include "libs/core/lifecycle/database_swap.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/migration_runner.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/sql_exec.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t kDefaultRows = 1'000'000;
constexpr double kRowsPerSecondTarget = 5000;
constexpr double kExtraMiBGrowthTarget = 4;
constexpr const char* kAnonKey = "bench-anon-key";
constexpr const char* kStore = "0190a1b2-0000-7000-8000-0000000000be";
constexpr const char* kTable = "sale_lines";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "cloud_restore_bench: %s\n", what.c_str());
  std::exit(1);
}

double mib(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }
const char* met(bool yes) { return yes ? "yes" : "NO"; }

// A sale line as the selling screen writes one; "{i}" becomes the row's index.
Json sale_line_template() {
  return {{"store_id", kStore},     {"sale_id", "sale-{i}"},  {"line_group", 1},    {"product_id", "product-{i}"},
          {"batch_id", "batch-{i}"}, {"unit_id", "unit-1"},   {"qty", 2},           {"qty_base", 20},
          {"pack_price", 15000},    {"amount", 30000},        {"discount", 0},      {"tax", 0},
          {"line_total", 30000},    {"unit_cost_base", 600},  {"created_at", 1'740'830'400'000},
          {"updated_at", 1'740'830'400'000}, {"tax_bps", 0}};
}

struct BenchPc {
  fs::path root;
  DbState state;
  std::unique_ptr<CloudClient> client;
};

// The floor without the network: the same rows bound from memory through one statement in one
// transaction on a new keyed file with the store's schema.
double insert_from_memory(const fs::path& file, std::string_view key, std::int64_t rows) {
  auto opened = open_keyed_database(file, key);
  if (!opened.ok()) fail("opening the floor's file");
  StoreConnection& conn = *opened.value();
  if (!run_migrations(conn, embedded_migrations()).ok()) fail("the floor's migrations");
  sqlite3* db = conn.handle();
  if (!exec_batch(db, "DROP TRIGGER trg_sale_lines_outbox_insert; PRAGMA foreign_keys = OFF; BEGIN IMMEDIATE;").ok()) {
    fail("the floor's transaction");
  }
  auto stmt = prepare_statement(
      db, "INSERT INTO sale_lines (amount, batch_id, created_at, discount, id, line_group, line_total, pack_price, "
          "product_id, qty, qty_base, sale_id, store_id, tax, tax_bps, unit_cost_base, unit_id, updated_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
  if (!stmt.ok()) fail("the floor's statement");
  sqlite3_stmt* s = stmt.value().get();
  const auto began = Clock::now();
  char id[16];
  for (std::int64_t i = 1; i <= rows; ++i) {
    std::snprintf(id, sizeof id, "r%010lld", static_cast<long long>(i));
    const std::string n = std::to_string(i);
    const std::string batch = "batch-" + n, product = "product-" + n, sale = "sale-" + n;
    sqlite3_bind_int64(s, 1, 30000);
    sqlite3_bind_text(s, 2, batch.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, 1'740'830'400'000);
    sqlite3_bind_int64(s, 4, 0);
    sqlite3_bind_text(s, 5, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 6, 1);
    sqlite3_bind_int64(s, 7, 30000);
    sqlite3_bind_int64(s, 8, 15000);
    sqlite3_bind_text(s, 9, product.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 10, 2);
    sqlite3_bind_int64(s, 11, 20);
    sqlite3_bind_text(s, 12, sale.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 13, kStore, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 14, 0);
    sqlite3_bind_int64(s, 15, 0);
    sqlite3_bind_int64(s, 16, 600);
    sqlite3_bind_text(s, 17, "unit-1", -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 18, 1'740'830'400'000);
    if (sqlite3_step(s) != SQLITE_DONE) fail("a floor insert");
    sqlite3_reset(s);
  }
  if (!exec_batch(db, "COMMIT;").ok()) fail("the floor's commit");
  return std::chrono::duration<double>(Clock::now() - began).count();
}

// The floor without the database: every page fetched and read, nothing inserted.
double page_through(CloudClient& client, const DeviceCredentials& login, std::int64_t rows) {
  const auto began = Clock::now();
  std::optional<std::string> cursor;
  std::int64_t read = 0;
  for (;;) {
    auto page = pull_restore_rows(client, login, kTable, cursor, kRestorePageRows);
    if (!page.ok()) fail("a page: " + page.error().message());
    if (page.value().empty()) break;
    read += static_cast<std::int64_t>(page.value().size());
    cursor = page.value().back().id;
  }
  if (read != rows) fail("the stand-in answered " + std::to_string(read) + " rows");
  return std::chrono::duration<double>(Clock::now() - began).count();
}

struct Build {
  double seconds = 0;
  std::int64_t extra_bytes = 0;
  PreparedCloudRestore prepared;
  BuiltCloudRestore built;
};

Build build(BenchPc& pc, stand_in::CloudStandIn& cloud, std::int64_t rows) {
  cloud.call("setSyntheticTable", Json::array({kTable, rows, sale_line_template()}));
  auto prepared = prepare_cloud_restore(pc.state);
  if (!prepared.ok()) fail("prepare_cloud_restore: " + prepared.error().message);
  Build b;
  b.prepared = std::move(prepared).value();
  const Measured run = measure([&] {
    auto built = restore_from_cloud(b.prepared, *pc.client);
    if (!built.ok()) fail("restore_from_cloud: " + built.error().message);
    b.built = std::move(built).value();
  });
  if (b.built.report.rows != rows) fail("the build counted " + std::to_string(b.built.report.rows) + " rows");
  b.seconds = run.seconds;
  b.extra_bytes = run.extra_bytes;
  return b;
}

int run(std::int64_t rows) {
  stand_in::CloudStandIn cloud({.anon_key = kAnonKey});
  std::string templ = (fs::temp_directory_path() / "qiv-cloud-restore-bench-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) fail("a temporary folder");
  BenchPc pc{templ, new_service_state(fs::path(templ) / "data", {}, MachineId{}), nullptr};
  pc.state.vault.sealer = MachineSealer(pc.root / "machine.key");
  if (auto opened = open_database(pc.state, std::string(kStore)); !opened.ok()) fail("open: " + opened.error().message);
  pc.client = std::make_unique<CloudClient>(
      CloudConfig{cloud.base_url(), kAnonKey},
      new_cloud_http_agent({.env = nullptr, .extra_ca_file = cloud.ca_file().string()}));

  const std::int64_t small_rows = rows / 10;
  // The full build starts by deleting this one's file.
  const Build small = build(pc, cloud, small_rows);
  Build full = build(pc, cloud, rows);
  const double ours = static_cast<double>(rows) / full.seconds;

  const double memory_floor = static_cast<double>(rows) /
                              insert_from_memory(pc.root / "floor.db", full.prepared.key_literal.view(), rows);
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(pc.root / ("floor.db" + std::string(suffix)), ec);
  const double pages_floor = static_cast<double>(rows) / page_through(*pc.client, full.built.enrolment, rows);

  // The window of the swap alone, the build checked and folded beforehand as the finish does.
  const std::int64_t built_bytes = static_cast<std::int64_t>(fs::file_size(full.prepared.target));
  if (!prepare_incoming_database(full.prepared.target, full.prepared.key_literal.view(), now_ms()).ok()) {
    fail("preparing the build");
  }
  const auto swap_began = Clock::now();
  if (auto swapped = swap_in_database(pc.state, full.prepared.target, kStore, std::nullopt, std::nullopt,
                                      system_backup_files());
      !swapped.ok()) {
    fail("swap_in_database: " + swapped.error().message);
  }
  const double window_s = std::chrono::duration<double>(Clock::now() - swap_began).count();

  const double growth_mib = mib(full.extra_bytes - small.extra_bytes);
  std::printf("%-52s %12.0f rows/s  target >= %.0f  %s\n", ("restore_from_cloud, " + std::to_string(rows) + " rows").c_str(),
              ours, kRowsPerSecondTarget, met(ours >= kRowsPerSecondTarget));
  std::printf("%-52s %12.0f rows/s  (%.2fx ours)\n", "floor: inserted from memory, one statement", memory_floor,
              memory_floor / ours);
  std::printf("%-52s %12.0f rows/s  (%.2fx ours)\n", "floor: the stand-in paged through, no insert", pages_floor,
              pages_floor / ours);
  std::printf("%-52s %9.1f MiB at %lld rows, %.1f MiB at %lld rows: %+.1f MiB  target <= %.0f  %s\n",
              "build, peak memory above the size before", mib(full.extra_bytes), static_cast<long long>(rows),
              mib(small.extra_bytes), static_cast<long long>(small_rows), growth_mib, kExtraMiBGrowthTarget,
              met(growth_mib <= kExtraMiBGrowthTarget));
  std::printf("%-52s %12.3f s  (store %.0f MB)\n", "closed window (live close to open_database's return)", window_s,
              static_cast<double>(built_bytes) / 1e6);

  const std::string section = "cloud restore, " + std::to_string(rows) + " rows";
  // Per 1,000 rows, so that the table's "at most" reads the rate's "at least".
  write_figure("cloud_restore", {section, "restore_from_cloud, time per 1,000 rows", 1e6 / ours, "ms",
                                 1e6 / memory_floor, "inserted from memory, one statement",
                                 1e6 / kRowsPerSecondTarget, false});
  write_figure("cloud_restore", {section, "the stand-in paged through with no insert, time per 1,000 rows",
                                 1e6 / pages_floor, "ms", std::nullopt, "", std::nullopt, false});
  write_figure("cloud_restore", {section, "build's peak memory, growth from a tenth of the rows", growth_mib, "MiB",
                                 std::nullopt, "", kExtraMiBGrowthTarget, false});
  write_figure("cloud_restore", {section, "closed window, " + std::to_string(built_bytes / 1'000'000) + " MB store",
                                 window_s, "s", std::nullopt, "", std::nullopt, false});

  pc.state.connection.reset();
  fs::remove_all(pc.root, ec);
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: cloud_restore_bench [rows]\n");
    return 2;
  }
  const std::int64_t rows = argc == 2 ? std::atoll(argv[1]) : qiv::bench::kDefaultRows;
  if (rows < 10) {
    std::fprintf(stderr, "cloud_restore_bench: at least 10 rows\n");
    return 2;
  }
  return qiv::bench::run(rows);
}
