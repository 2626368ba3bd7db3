// The transfer cycle's holds of the database mutex, on a linked store this bench fills with
// plain SQL in a temporary folder:
//  - the listing's two holds (list_transfer_jobs, stamp_transfer_jobs) beside the same reads
//    run bare: typical (10 sent transfers of 30 lines, 5 receipts; target 10 ms) and worst (50
//    transfers of 1,000 lines, 50 stamps; target 500 ms), with the payloads built outside the
//    mutex (build_transfer_payloads) and the second hold (the 50 stamps) printed apart;
//  - apply_transfer_sync with 50 states and an inbox of 500 items beside the same UPDATEs and
//    upserts run bare in one savepoint (target 50 ms);
//  - a cycle that finds nothing to do: its holds beside a bare lock and gate check (target 1 ms).
// Each round sends fresh transfers, so every stamp and state update really writes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/transfers/sync.h"
#include "libs/store_db/sql_exec.h"

namespace {

using namespace qiv;
using bench::percentile;
using bench::write_figure;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A fixed "now" handed to each call in place of the real clock, so what counts as due does not
// depend on when the bench runs.
constexpr std::int64_t kNow = 1'740'830'400'000;
constexpr const char* kBench = "transfer_sync";

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes several statements in one string. A failure prints the whole string and ends the run, so
// no timing is reported for a step that did not work.
void exec(DbState& db, const std::string& sql) {
  if (!exec_batch(db.connection->handle(), sql).ok()) {
    std::fprintf(stderr, "failed: %s\n", sql.c_str());
    std::exit(1);
  }
}

// The order matters: the sealer is set before the database opens, and the rows and the cloud login
// need the open database. The login carries the same store id as the rows.
DbState linked_store(const fs::path& dir) {
  DbState db = new_service_state(dir / "data", {}, MachineId{});
  db.vault.sealer = MachineSealer(dir / "machine.key");
  if (!open_database(db, std::nullopt).ok()) std::exit(1);
  exec(db, "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1');"
           "INSERT INTO store (id, store_id, store_name, created_at, updated_at) "
           "VALUES ('store-1', 'store-1', 'Main Branch', 1, 1)");
  // The database was opened before the store_id row existed, so the state is given the id by hand.
  db.store_id = "store-1";
  if (!write_cloud_credentials(db, {"device-1", "bench@stand-in.test", "bench-password", "store-1"}).ok()) std::exit(1);
  return db;
}

// `count` sent transfers of `lines` lines each, named after the round; the earlier rounds'
// transfers are registered by then, so that the listing finds only these.
void send_round(DbState& db, int round, int count, int lines) {
  const std::string r = std::to_string(round);
  // One transaction sends the whole round. The UPDATE comes first, so that it moves only earlier
  // rounds out of 'local' and not the rows inserted after it. The recursive t counts transfers and
  // l counts lines, and their cross join gives each transfer all its lines: 50 transfers of 1,000
  // lines make 50,000 rows. Ids are zero padded, as in r3-t007-l0042, so sorting them as text
  // keeps the line order.
  exec(db, "BEGIN; UPDATE stock_transfers SET cloud_status = 'registered' WHERE cloud_status = 'local'; "
           "WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM t WHERE i < " + std::to_string(count) +
           ") INSERT INTO stock_transfers (id, store_id, transfer_no, to_store_id, to_store_name, status, total_cost, "
           "created_by, sent_at, created_at, updated_at) SELECT printf('r" + r + "-t%03d', i), 'store-1', "
           "printf('TRF-" + r + "-%03d', i), 'store-2', 'Branch B', 'sent', 100, 'u', i, i, i FROM t; "
           "WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM t WHERE i < " + std::to_string(count) +
           "), l(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM l WHERE j < " + std::to_string(lines) +
           ") INSERT INTO stock_transfer_lines (id, store_id, transfer_id, product_id, batch_id, qty_base, "
           "unit_cost_base, snapshot_json, created_at, updated_at) SELECT printf('r" + r + "-t%03d-l%04d', i, j), "
           "'store-1', printf('r" + r + "-t%03d', i), 'p-' || j, 'b-' || j, 5, 20000, "
           "json_object('productName', 'Product ' || j, 'batchNo', 'B' || j, 'expiry', 1767139200000, "
           "'units', json_array(json_object('name', 'strip', 'factor', 10))), 1, 1 FROM t, l; COMMIT");
}

// The listing's reads as the bare statements, for the floor.
void bare_listing(DbState& db) {
  // Only the first statement stops at 50 transfers. The line query has no limit, and the two cover
  // the same transfers only while a round sends at most 50. The LEFT JOIN keeps receipts that have
  // no inbox row: completed_at is then NULL, so they count as open.
  exec(db, "SELECT count(*) FROM (SELECT id, transfer_no, to_store_id, to_store_name, sent_at, total_cost "
           "FROM stock_transfers WHERE store_id = 'store-1' AND status = 'sent' AND cloud_status = 'local' "
           "AND register_error IS NULL AND deleted_at IS NULL AND sent_at IS NOT NULL AND transfer_no IS NOT NULL "
           "ORDER BY sent_at, id LIMIT 50); "
           "SELECT count(*) FROM (SELECT l.id, l.qty_base, l.unit_cost_base, l.snapshot_json FROM stock_transfers t "
           "JOIN stock_transfer_lines l ON l.transfer_id = t.id AND l.store_id = t.store_id AND l.deleted_at IS NULL "
           "WHERE t.store_id = 'store-1' AND t.status = 'sent' AND t.cloud_status = 'local' ORDER BY l.id); "
           "SELECT count(*) FROM stock_transfer_receipts r LEFT JOIN incoming_transfers i ON i.id = r.transfer_id "
           "WHERE r.store_id = 'store-1' AND r.deleted_at IS NULL AND i.completed_at IS NULL; "
           "SELECT EXISTS (SELECT 1 FROM users WHERE store_id = 'store-1' AND is_active = 1 AND can_transfers = 1); "
           "SELECT EXISTS (SELECT 1 FROM stock_transfers WHERE store_id = 'store-1' AND status = 'sent' "
           "AND cloud_status IN ('registered', 'receiving'))");
}

// Times in milliseconds, one entry in each list per round. listing and stamping are the two holds
// that get added up, building is the work between them, and bare is the floor.
struct Holds {
  std::vector<double> listing, building, stamping, bare;
};

// Takes no mutex itself: the length of each call stands for the length of its hold. Each step is
// checked after its clock has stopped, and a step that fails ends the run.
void listing_round(DbState& db, int round, int transfers, int lines, Holds& holds) {
  send_round(db, round, transfers, lines);
  // Zero lies before kNow, so a next-sync time left by an earlier round cannot make this one not
  // due.
  db.transfer_next_sync_at = 0;
  auto start = Clock::now();
  auto listed = list_transfer_jobs(db, kNow);
  holds.listing.push_back(ms_since(start));
  // Two things can be missing: the call can fail, or it can succeed with no job. Either one would
  // leave nothing to measure.
  if (!listed.ok() || !listed.value()) std::exit(1);
  TransferJob job = std::move(*listed.value());
  start = Clock::now();
  build_transfer_payloads(job);
  holds.building.push_back(ms_since(start));
  // Makes sure the job holds this round's transfers and no others, for example exactly 10 in a
  // typical round. It has to come before the stamp, which takes the job by move.
  if (job.registrations.size() != static_cast<std::size_t>(transfers)) std::exit(1);
  start = Clock::now();
  auto stamped = stamp_transfer_jobs(db, std::move(job), kNow);
  holds.stamping.push_back(ms_since(start));
  // With work waiting, the stamp must hand a job back. The idle cycle at the end of main expects
  // the opposite.
  if (!stamped.ok() || !stamped.value()) std::exit(1);
  start = Clock::now();
  bare_listing(db);
  holds.bare.push_back(ms_since(start));
}

void report_listing(const char* name, const Holds& h, double target) {
  // Adds the two medians, which is not the median of each round's sum. Medians of 6 ms and 2 ms
  // report 8 ms, within a target of 10.
  const double both = percentile(h.listing, 0.5) + percentile(h.stamping, 0.5);
  const double bare = percentile(h.bare, 0.5);
  std::printf("%s: list hold %.2f ms + stamp hold %.2f ms = %.2f ms (bare reads %.2f ms, ratio %.1f); target %.0f ms: "
              "%s; payloads built outside the mutex %.2f ms\n",
              name, percentile(h.listing, 0.5), percentile(h.stamping, 0.5), both, bare, both / bare, target,
              both <= target ? "yes" : "NO", percentile(h.building, 0.5));
  write_figure(kBench, {"transfer sync", std::string(name) + ", the listing's two mutex holds", both, "ms", bare,
                        "the same reads run bare", target, false});
}

}  // namespace

int main(int argc, char** argv) {
  // A smaller run when asked (`transfer_sync_bench 2`): rounds per size.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const fs::path dir = fs::temp_directory_path() / ("qiv-transfer-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  DbState db = linked_store(dir);
  // These five receipts stay open through the listing and apply rounds, and are marked deleted
  // only before the idle cycles.
  exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
           "INSERT INTO stock_transfer_receipts (id, store_id, receipt_no, transfer_id, from_store_id, received_by, "
           "total_cost_received, created_at, updated_at) SELECT 'rc-' || i, 'store-1', 'TRR-' || i, 'in-' || i, "
           "'store-2', 'u', 100, i, i FROM n");

  Holds typical, worst;
  // One counter serves all phases, because it becomes part of the row ids and a repeated number
  // would clash with rows already stored. With 10 rounds, typical uses 1 to 10, worst 11 and 12,
  // and apply 13 to 22.
  int round = 0;
  for (int i = 0; i < rounds; ++i) listing_round(db, ++round, 10, 30, typical);
  report_listing("typical (10 transfers x 30 lines, 5 receipts)", typical, 10);
  // The large rounds run a fifth as often, and at least once: 10 rounds give 2, and 4 give 1.
  for (int i = 0; i < std::max(1, rounds / 5); ++i) listing_round(db, ++round, 50, 1000, worst);
  report_listing("worst (50 transfers x 1,000 lines, 50 stamps)", worst, 500);
  std::printf("worst: the second hold (50 stamps in one commit) %.2f ms, build_transfer_payloads %.2f ms\n",
              percentile(worst.stamping, 0.5), percentile(worst.building, 0.5));

  // The apply step: 50 register answers and an inbox of 500 items, beside the bare statements.
  std::vector<double> applies, bare_applies;
  for (int i = 0; i < rounds; ++i) {
    send_round(db, ++round, 50, 1);
    // The job and the outcomes are built by hand, as if the cloud had answered, so the apply step
    // is timed without a listing or a request. inbox_due is set because the outcomes carry an
    // inbox.
    TransferJob job;
    job.inbox_due = true;
    TransferSyncOutcomes outcomes;
    const std::string r = std::to_string(round);
    for (int t = 1; t <= 50; ++t) {
      char id[32];
      // Must match the id format in send_round, for example r13-t007, or the states would name
      // transfers that do not exist.
      std::snprintf(id, sizeof id, "r%s-t%03d", r.c_str(), t);
      TransferState state;
      state.id = id;
      state.status = "sent";
      outcomes.registrations.push_back({id, state});
    }
    // The ids in-0 to in-499 are the same in each round, so after the first round the inbox meets
    // rows that are already stored.
    std::vector<TransferInboxItem> inbox(500);
    for (int n = 0; n < 500; ++n) {
      inbox[n].id = "in-" + std::to_string(n);
      inbox[n].transfer_no = "TRF-" + std::to_string(n);
      inbox[n].from_store_id = "store-2";
      inbox[n].sent_at = n;
    }
    outcomes.inbox = inbox;
    auto start = Clock::now();
    // The time moves on by one each round, so a repeated inbox still brings a new value.
    if (!apply_transfer_sync(db, job, outcomes, kNow + i).ok()) return 1;
    applies.push_back(ms_since(start));

    // With no transaction open, the outer SAVEPOINT starts one and its RELEASE commits, so the
    // bare time includes one commit.
    start = Clock::now();
    // Runs after the apply step and builds on it: the UPDATE finds only this round's transfers
    // that are 'registered' by now. The "-t" in the pattern keeps round 1 from matching round 13.
    // "WHERE true" is needed because SQLite would otherwise read ON CONFLICT after a SELECT as a
    // join's ON. The cached_at values lie 1,000 past the apply step's, so the upsert changes them.
    // The DELETE asks for a negative cached_at, so it costs a search but removes none of these
    // rows.
    exec(db, "SAVEPOINT bare; UPDATE stock_transfers SET cloud_status = 'receiving', updated_at = updated_at + 1 "
             "WHERE id LIKE 'r" + r + "-t%' AND cloud_status = 'registered'; "
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
             "INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, sent_at, cached_at) "
             "SELECT 'in-' || i, 'store-1', 'TRF-' || i, 'store-2', i, " + std::to_string(kNow + 1000 + i) +
             " FROM n WHERE true ON CONFLICT(id) DO UPDATE SET cached_at = excluded.cached_at; "
             "DELETE FROM incoming_transfers WHERE store_id = 'store-1' AND payload_json IS NULL AND cached_at < 0; "
             "RELEASE bare");
    bare_applies.push_back(ms_since(start));
  }
  const double apply = percentile(applies, 0.5), bare_apply = percentile(bare_applies, 0.5);
  std::printf("apply_transfer_sync, 50 states and an inbox of 500: %.2f ms (bare in one savepoint %.2f ms, ratio "
              "%.1f); target 50 ms: %s\n",
              apply, bare_apply, apply / bare_apply, apply <= 50 ? "yes" : "NO");
  write_figure(kBench, {"transfer sync", "apply_transfer_sync, 50 states and an inbox of 500", apply, "ms", bare_apply,
                        "the same UPDATEs and upserts bare in one savepoint", 50, false});

  // Nothing to do: the listing finds no work and the second hold ends the cycle.
  exec(db, "UPDATE stock_transfers SET cloud_status = 'received' WHERE cloud_status IN ('local', 'registered', "
           "'receiving'); DELETE FROM incoming_transfers; "
           "UPDATE stock_transfer_receipts SET deleted_at = 1");
  std::mutex mutex;
  std::vector<double> idle, gate;
  // At least 30 samples, since each is very short: 2 rounds still give 30, and 20 rounds give 60.
  for (int i = 0; i < std::max(30, rounds * 3); ++i) {
    db.transfer_next_sync_at = 0;
    // Puts the inbox refresh after kNow, so the inbox is not due and cannot give the cycle work.
    // Both times are set again in each pass, as a cycle may move them.
    db.transfer_inbox_refresh_at = kNow + 60'000;
    auto start = Clock::now();
    {
      // One lock spans both steps, and the clock runs from before it is taken until after it is
      // released, so the figure includes the locking itself.
      std::lock_guard lock(mutex);
      auto listed = list_transfer_jobs(db, kNow);
      // Even with nothing to send, the listing must return a job. It is the stamp that finds it
      // empty and returns none.
      if (!listed.ok() || !listed.value()) return 1;
      auto stamped = stamp_transfer_jobs(db, std::move(*listed.value()), kNow);
      if (!stamped.ok() || stamped.value()) return 1;  // no job: no request
    }
    idle.push_back(ms_since(start));
    start = Clock::now();
    {
      std::lock_guard lock(mutex);
      // volatile makes the compiler keep the result, which is not used otherwise. Without it the
      // check could be dropped and the floor would time a bare lock alone.
      volatile bool due = db.connection && kNow >= db.transfer_next_sync_at && kNow >= db.cloud_push.next_attempt_at;
      (void)due;
    }
    gate.push_back(ms_since(start));
  }
  const double idle_ms = percentile(idle, 0.5), gate_ms = percentile(gate, 0.5);
  // The floor is printed with four decimals because a lock and three comparisons take far less
  // than the cycle's three decimals could show.
  std::printf("a cycle with nothing to do: mutex held %.3f ms, no request (bare lock and gate check %.4f ms); "
              "target 1 ms: %s\n",
              idle_ms, gate_ms, idle_ms <= 1 ? "yes" : "NO");
  write_figure(kBench, {"transfer sync", "a cycle with nothing to do, mutex held", idle_ms, "ms", gate_ms,
                        "a bare lock and gate check", 1, false});
  fs::remove_all(dir);
  return 0;
}
