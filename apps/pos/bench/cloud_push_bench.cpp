// The outbox push on a store with 100,000 rows waiting, against the backend's stand-in over TLS:
//  - the database mutex hold of next_push_batch beside the bare page statement reading the
//    same 200 rows (the floor; target at most 50 ms);
//  - the worst case, one record updated 100,000 times (all but one row superseded), reported
//    apart with its marking;
//  - the drain rate of the cloud pass pushing every row beside the same batches posted by the
//    agent with no database work (the floor; target at least 2,000 rows a second);
//  - the hold of cloud_status with the rows waiting (the page polls it every 5 and 15 s);
//  - the hold of cloud_status on an unlinked store whose outbox holds 2,000,000 unsent rows (a
//    shop that never links keeps every change), beside the bare read of the kept counts (the
//    floor; target 10 ms), with the plain count of those rows that it no longer makes.
// The store is made here, in a temporary folder, its rows written by the tables' own triggers.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "libs/cloud/cloud_agent.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/cloud/push.h"
#include "libs/core/cloud/status.h"
#include "libs/core/cloud/sync.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/outbox_ops.h"
#include "libs/store_db/sql_exec.h"
#include "libs/test_support/cloud_stand_in.h"

namespace {

using namespace qiv;
using bench::percentile;
using bench::write_figure;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kPending = 100'000;
constexpr int kUnlinkedUnsent = 2'000'000;
constexpr int kSamples = 30;
constexpr const char* kAnonKey = "bench-anon-key";
constexpr std::int64_t kNow = 1'740'830'400'000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void exec(DbState& db, const std::string& sql) {
  if (!exec_batch(db.connection->handle(), sql).ok()) {
    std::fprintf(stderr, "failed: %s\n", sql.c_str());
    std::exit(1);
  }
}

// A store in `dir` that is not linked, whose outbox holds only what `fill` writes.
DbState store_with_outbox(const fs::path& dir, const std::string& fill) {
  DbState db = new_service_state(dir / "data", {}, MachineId{});
  db.vault.sealer = MachineSealer(dir / "machine.key");
  if (!open_database(db, std::nullopt).ok()) std::exit(1);
  exec(db, "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1')");
  db.store_id = "store-1";
  exec(db, "INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('store-1', 'store-1', 1, 1)");
  exec(db, "UPDATE outbox SET synced_at = 1");
  exec(db, "BEGIN; " + fill + "; COMMIT");
  return db;
}

// The same, linked with `login`.
DbState linked_store(const fs::path& dir, const DeviceCredentials& login, const std::string& fill) {
  DbState db = store_with_outbox(dir, fill);
  if (!write_cloud_credentials(db, login).ok()) std::exit(1);
  return db;
}

// Outbox rows of `n` sale lines, as the table's trigger writes them (a payload of a line's size).
std::string sale_line_rows(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") INSERT INTO outbox (table_name, row_id, op, payload, created_at) "
         "SELECT 'sale_lines', printf('l%08d', i), 'insert', json_object('id', printf('l%08d', i), "
         "'store_id', 'store-1', 'sale_id', printf('s%07d', i / 20), 'product_id', printf('p%06d', i % 200000), "
         "'qty', 1, 'qty_base', 10, 'pack_price', 1250, 'amount', 1250, 'line_total', 1250, "
         "'created_at', 1700000000000 + i, 'updated_at', 1700000000000 + i, 'deleted_at', NULL), "
         "1700000000000 + i FROM n";
}

// cloud_status's mutex hold on an unlinked store with kUnlinkedUnsent rows waiting, beside the
// bare read of the kept counts; the plain count of the same rows is printed for comparison.
void unlinked_status_figure(const fs::path& dir) {
  DbState db = store_with_outbox(dir, sale_line_rows(kUnlinkedUnsent));
  std::vector<double> holds, floors;
  for (int i = 0; i < kSamples; ++i) {
    auto start = Clock::now();
    auto status = cloud_status(db, kNow);
    holds.push_back(ms_since(start));
    if (!status.ok() || status->linked || status->pending != kUnlinkedUnsent) std::exit(1);

    start = Clock::now();
    if (!query_outbox_counts(*db.connection).ok()) std::exit(1);
    floors.push_back(ms_since(start));
  }
  auto start = Clock::now();
  exec(db, "SELECT COALESCE(SUM(parked = 0), 0), COALESCE(SUM(parked = 1), 0) FROM outbox WHERE synced_at IS NULL");
  const double plain_ms = ms_since(start);
  const double hold = percentile(holds, 0.95), floor = percentile(floors, 0.5);
  std::printf("cloud_status, unlinked, %d rows unsent: hold p50 %.3f ms p95 %.3f ms (bare counts read %.3f ms; "
              "the plain count of the rows %.0f ms); target 10 ms: %s\n",
              kUnlinkedUnsent, percentile(holds, 0.5), hold, floor, plain_ms, hold <= 10 ? "yes" : "NO");
  write_figure("cloud_push", {"cloud push", "cloud_status, unlinked, 2,000,000 rows unsent, hold p95", hold, "ms",
                              floor, "the bare read of the kept counts", 10, false});
}

std::string categories(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
         ") INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
         "SELECT printf('c%06d', i), 'store-1', printf('c%06d', i), 1, 2 FROM n";
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("qiv-push-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  stand_in::CloudStandIn backend({.anon_key = kAnonKey});
  const DeviceCredentials login{"device-1", "bench@stand-in.test", "bench-password", "store-1"};
  backend.add_login(login.store_id, login.email, login.password);
  backend.call("setTokenLifetime", nlohmann::json::array({86'400}));
  CloudClient client(CloudConfig{backend.base_url(), kAnonKey},
                     new_cloud_http_agent({.env = nullptr, .extra_ca_file = backend.ca_file().string()}));

  DbState db = linked_store(dir / "pending", login, categories(kPending));

  // The mutex hold of building a batch, and the bare page statement reading its 200 rows.
  std::vector<double> holds, floors, status_holds;
  for (int i = 0; i < kSamples; ++i) {
    db.cloud_push = CloudPushState{};
    auto start = Clock::now();
    auto batch = next_push_batch(db, kNow);
    holds.push_back(ms_since(start));
    if (!batch.ok() || !batch.value() || batch.value()->rows.size() != kPushBatchLimit) return 1;

    start = Clock::now();
    auto scan = FreshOutboxScan::start(*db.connection);
    for (std::uint32_t n = 0; n < kPushBatchLimit && scan.ok(); ++n) (void)scan->next();
    floors.push_back(ms_since(start));

    start = Clock::now();
    if (!cloud_status(db, kNow).ok()) return 1;
    status_holds.push_back(ms_since(start));
  }
  const double hold = percentile(holds, 0.5), floor = percentile(floors, 0.5);
  std::printf("next_push_batch, %d rows waiting: mutex hold p50 %.2f ms p95 %.2f ms (bare page of 200: %.2f ms); "
              "target 50 ms: %s\n",
              kPending, hold, percentile(holds, 0.95), floor, percentile(holds, 0.95) <= 50 ? "yes" : "NO");
  write_figure("cloud_push", {"cloud push", "next_push_batch with 100,000 rows waiting, mutex hold p95",
                              percentile(holds, 0.95), "ms", floor, "the bare page statement, 200 rows", 50, false});
  std::printf("cloud_status, %d rows waiting: hold p50 %.2f ms p95 %.2f ms\n", kPending, percentile(status_holds, 0.5),
              percentile(status_holds, 0.95));
  write_figure("cloud_push", {"cloud push", "cloud_status with 100,000 rows waiting, hold p95",
                              percentile(status_holds, 0.95), "ms", std::nullopt, "", std::nullopt, false});

  // The drain: every row through the pass, then the same batches posted by the agent alone.
  db.cloud_push = CloudPushState{};
  std::mutex mutex;
  CloudSyncSeams seams = default_cloud_sync_seams();
  std::int64_t now = kNow;
  seams.now = [&now] { return now; };
  std::vector<nlohmann::json> bodies;
  auto start = Clock::now();
  while (cloud_sync_pass(mutex, db, client, seams)) {
  }
  const double drain_s = ms_since(start) / 1000;
  for (const auto& r : backend.requests()) {
    if (r.path == "/functions/v1/sync_push") bodies.push_back(nlohmann::json::parse(r.body));
  }
  const CloudHeaders headers = {{"apikey", kAnonKey}, {"Authorization", "Bearer " + cloud_access_token(client, login).value()}};
  start = Clock::now();
  for (const auto& body : bodies) {
    if (!run_post_exchange(client.agent(), backend.url("/functions/v1/sync_push"), headers, body).ok()) return 1;
  }
  const double floor_s = ms_since(start) / 1000;
  const double rate = kPending / drain_s, floor_rate = kPending / floor_s;
  std::printf("drain of %d rows by the pass: %.1f s, %.0f rows/s in %zu pushes (agent alone %.0f rows/s); "
              "target 2,000 rows/s: %s\n",
              kPending, drain_s, rate, bodies.size(), floor_rate, rate >= 2000 ? "yes" : "NO");
  // The table judges a figure by an upper bound, so the rate goes in as time per 1,000 rows.
  write_figure("cloud_push", {"cloud push", "drain of 100,000 rows by the cloud pass, time per 1,000 rows", 1e6 / rate,
                              "ms", 1e6 / floor_rate, "the same batches posted by the agent alone", 500, false});

  // One record updated 100,000 times: building the batch marks 99,999 rows synced unsent.
  // The outbox rows of its updates, as the table's trigger writes them.
  DbState worst = linked_store(dir / "worst", login,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                   std::to_string(kPending) +
                                   ") INSERT INTO outbox (table_name, row_id, op, payload, created_at) "
                                   "SELECT 'expense_categories', 'one', 'update', json_object('id', 'one', "
                                   "'store_id', 'store-1', 'name', 'one', 'created_at', 1, 'updated_at', i), i FROM n");
  start = Clock::now();
  auto worst_batch = next_push_batch(worst, kNow);
  const double worst_ms = ms_since(start);
  std::printf("one record updated %d times: next_push_batch (marking the superseded rows) %.1f ms, %zu row sent\n",
              kPending, worst_ms, worst_batch.ok() && worst_batch.value() ? worst_batch.value()->rows.size() : 0);
  write_figure("cloud_push", {"cloud push", "one record updated 100,000 times, next_push_batch with its marking",
                              worst_ms, "ms", std::nullopt, "", std::nullopt, false});

  unlinked_status_figure(dir / "unlinked");
  fs::remove_all(dir);
  return 0;
}
