// The fiscal worker pass's holds of the database mutex, and the journal replay at start.
//   pick:      a full batch picked (20 queued sales of 50 lines built into documents and claimed)
//              on the native bench store (target: at most 50 ms);
//   recording: the batch's 20 accepted answers recorded (20 journal lines flushed, the rows and
//              their sales written), beside the fsync floor of the same folder (target: at most
//              20 x the floor + 20 ms);
//   idle:      a whole pass with nothing queued on a PC not linked to the cloud (target: at most
//              1 ms);
//   gateway:   the mutex is free inside every call the pass makes to the gateway (the double
//              checks it), so each call's own hold is 0;
//   replay:    a busy year's journal (200,000 lines of the answers the store holds, a tenth
//              rejections, one in a hundred malformed, the last 20 answers never recorded)
//              replayed over a copy of the year-long store (target: at most 2 s),
//              beside reading and parsing the file alone, and the replay's peak memory. Skipped,
//              saying so, when that store was not made.
//
//   fiscal_pass_bench [--year=<year store folder>] [--rounds=N]
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/bench_store.h"
#include "apps/pos/bench/fsync_floor.h"
#include "apps/pos/bench/measured_run.h"
#include "apps/pos/bench/percentile.h"
#include "apps/pos/bench/year_store_copy.h"
#include "libs/core/common/private_file.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/fiscal/recovery.h"
#include "libs/platform/secret_bytes.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 20;
constexpr int kLinesPerSale = 50;
constexpr int kJournalLines = 200'000;
constexpr const char* kSection = "fiscal pass";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fiscal_pass_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec_or_fail(sqlite3* db, const std::string& sql) {
  if (auto ran = exec_batch(db, sql); !ran.ok()) fail(sql.substr(0, 60) + ": " + ran.error().message());
}

double ms_since(Clock::time_point began) {
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}


// Answers at once; every call checks that the pass let go of the database mutex first.
class FreeMutexGateway final : public FiscalGateway {
 public:
  explicit FreeMutexGateway(std::mutex& db_mutex) : mutex_(db_mutex) {}

  std::string_view authority_name() const override { return "fbr"; }
  bool resubmit_is_safe() const override { return true; }
  FiscalOutcome fiscal_submit(const FiscalCredential&, const FiscalDocument& document) const override {
    check();
    return FiscalOutcome::accepted("FBR-" + document.doc_id, "QR");
  }
  LookupOutcome fiscal_lookup(const FiscalCredential&, const FiscalDocument&) const override {
    check();
    return LookupOutcome::not_found();
  }
  FiscalOutcome fiscal_stage_check(const FiscalCredential&, std::string_view) const override {
    check();
    return FiscalOutcome::accepted("", "");
  }
  std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential&) const override {
    check();
    return std::nullopt;
  }

  int calls() const { return calls_.load(); }
  int calls_under_mutex() const { return held_.load(); }

 private:
  void check() const {
    ++calls_;
    if (mutex_.try_lock()) {
      mutex_.unlock();
    } else {
      ++held_;
    }
  }

  std::mutex& mutex_;
  mutable std::atomic<int> calls_{0};
  mutable std::atomic<int> held_{0};
};

// ---- The pass on the native bench store ------------------------------------------------------

// The store reports to the authority from the start of time, its main PC has a point-of-sale
// id and a sandbox token, so every sale inserted is queued and the pick has a credential.
void make_store_report(BenchStore& store) {
  DbState& db = store.state()->db->state;
  db.vault.sealer = MachineSealer(db.data_dir / "machine.key");
  exec_or_fail(store.raw(), std::string("INSERT INTO store (id, store_id, fiscal_authority, fiscal_go_live_at, "
                                        "created_at, updated_at) VALUES ('") +
                                kStoreId + "', '" + kStoreId + "', 'fbr', 0, 1, 1)");
  // Sales made without a device are the main PC's, reported under its point-of-sale id.
  exec_or_fail(store.raw(), std::string("INSERT INTO devices (id, store_id, name, kind, fiscal_pos_id, created_at, "
                                        "updated_at) VALUES ('dev-main', '") +
                                kStoreId + "', 'Main PC', 'main', 'POS-1', 1, 1)");
  if (auto saved = save_fiscal_token(db, SecretString(std::string("bench-token")), true); !saved.ok()) {
    fail("the token: " + saved.error().message);
  }
}

// 20 sales of 50 lines each, made at `created_at`: the store's triggers queue one row for each.
void queue_sales(sqlite3* db, int round, std::int64_t created_at) {
  exec_or_fail(db, "BEGIN IMMEDIATE");
  for (int s = 0; s < kBatch; ++s) {
    const std::string sale = "fp-" + std::to_string(round) + "-" + std::to_string(s);
    exec_or_fail(db, "INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, discount, tax, total, "
                     "created_at, updated_at) VALUES ('" + sale + "', '" + kStoreId + "', 'INV-" + sale +
                     "', 'u-admin', 50000, 0, 900, 50000, " + std::to_string(created_at) + ", " +
                     std::to_string(created_at) + ")");
    for (int l = 0; l < kLinesPerSale; ++l) {
      const int product = (round * kBatch * kLinesPerSale + s * kLinesPerSale + l) % kProductCount;
      exec_or_fail(db, "INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, "
                       "qty, qty_base, pack_price, amount, discount, tax, line_total, unit_cost_base, created_at, "
                       "updated_at) VALUES ('" + sale + "-" + std::to_string(l) + "', '" + kStoreId + "', '" + sale +
                       "', " + std::to_string(l) + ", '" + product_id(product) + "', '" + batch_id(product) + "', '" +
                       unit_id(product) + "', 1, 1, 1000, 1000, 0, 18, 1000, 85, " + std::to_string(created_at) +
                       ", " + std::to_string(created_at) + ")");
    }
  }
  exec_or_fail(db, "COMMIT");
}

struct PassFigures {
  std::vector<double> pick, recording, idle;
  double fsync_floor = 0;
  int gateway_calls = 0;
  int gateway_calls_under_mutex = 0;
};

PassFigures measure_pass(int rounds) {
  BenchStore store;
  make_store_report(store);
  DbCell& cell = *store.state()->db;
  FreeMutexGateway gateway(cell.mutex);
  PassFigures figures;
  const std::vector<double> floor = fsync_samples(cell.state.data_dir, 200);
  figures.fsync_floor = percentile(floor, 0.5);
  const std::int64_t start = wall_ms();
  for (int round = 0; round < rounds; ++round) {
    queue_sales(store.raw(), round, start + round);
    std::unique_lock lock(cell.mutex);
    const std::int64_t now = wall_ms();
    auto began = Clock::now();
    auto picked = fiscal_pick_batch(cell.state, now);
    figures.pick.push_back(ms_since(began));
    if (!picked.ok()) fail("pick: " + picked.error().message);
    if (!picked.value() || picked.value()->documents.size() != static_cast<std::size_t>(kBatch)) {
      fail("the pick did not take a full batch");
    }
    const FiscalBatch& batch = *picked.value();
    lock.unlock();
    std::vector<std::pair<std::string, FiscalOutcome>> outcomes;
    for (const auto& [id, document] : batch.documents) outcomes.emplace_back(id, gateway.fiscal_submit(batch.credential, document));
    lock.lock();
    began = Clock::now();
    auto recorded = fiscal_apply_outcomes(cell.state, batch, outcomes, wall_ms());
    figures.recording.push_back(ms_since(began));
    if (!recorded.ok()) fail("recording: " + recorded.error().message);
  }
  // Nothing queued and no cloud link: the pass finds nothing. Its first run refreshes the status
  // and looks for rows to look up; the timed ones are the worker's usual second-by-second pass.
  std::int64_t now = wall_ms();
  auto clock = [&now] { return now; };
  fiscal_queue_pass(cell.mutex, cell.state, gateway, clock);
  for (int i = 0; i < 200; ++i) {
    now += 1000;
    const auto began = Clock::now();
    if (fiscal_queue_pass(cell.mutex, cell.state, gateway, clock)) fail("the idle pass asked to run again");
    figures.idle.push_back(ms_since(began));
  }
  figures.gateway_calls = gateway.calls();
  figures.gateway_calls_under_mutex = gateway.calls_under_mutex();
  return figures;
}

// ---- The journal replay on the year-long store ----------------------------------------------

// The journal a busy year leaves: a line for each answer the store holds, over and over up to
// 200,000 lines (a tenth of them rejections, a malformed line every hundred), then the answers to
// the last batch sent before a crash, journalled but never recorded: 20 of the queued rows,
// accepted. A document never sent (before go-live, still queued) has no line, so the replay
// records those 20 and finds every other answer already in the store.
constexpr int kLostAnswers = 20;

fs::path write_year_journal(YearStoreCopy& year) {
  sqlite3* db = year.raw();
  struct Row {
    std::string id, doc_type, doc_id, number;
    bool accepted;
    int test_mode;
  };
  auto select = [&](const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    std::vector<Row> rows;
    auto text = [&](int i) {
      const unsigned char* v = sqlite3_column_text(stmt, i);
      return v == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(v));
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.push_back({text(0), text(1), text(2), text(3), text(4) == "accepted", sqlite3_column_int(stmt, 5)});
    }
    sqlite3_finalize(stmt);
    return rows;
  };
  const std::vector<Row> answered =
      select("SELECT id, doc_type, doc_id, fiscal_invoice_no, status, test_mode FROM fiscal_submissions"
             " WHERE status IN ('accepted', 'rejected', 'needs_check') AND deleted_at IS NULL ORDER BY created_at");
  const std::vector<Row> lost = select(
      "SELECT id, doc_type, doc_id, NULL, 'accepted', 0 FROM fiscal_submissions"
      " WHERE status = 'queued' AND deleted_at IS NULL ORDER BY created_at LIMIT " +
      std::to_string(kLostAnswers));
  if (answered.empty()) fail("the year-long store holds no answered submissions");
  DbState& state = year.state();
  const fs::path journal = fiscal_journal_path(state.data_dir);
  fs::remove(journal);
  std::ofstream out(journal, std::ios::binary);
  auto line = [&](const Row& row, long long i, bool accepted) {
    const std::string number = row.number.empty() ? "FBR-" + std::to_string(i) : row.number;
    out << "{\"answeredAt\":" << 1'700'000'000'000LL + i << ",\"docId\":\"" << row.doc_id << "\",\"docType\":\""
        << row.doc_type << "\",\"fiscalInvoiceNo\":" << (accepted ? "\"" + number + "\"" : "null")
        << ",\"qrPayload\":" << (accepted ? "\"QR-" + std::to_string(i) + "\"" : "null") << ",\"status\":\""
        << (accepted ? "accepted" : "rejected") << "\",\"submissionId\":\"" << row.id << "\",\"testMode\":"
        << row.test_mode << "}\n";
  };
  const int kept = kJournalLines - static_cast<int>(lost.size());
  for (int i = 0; i < kept; ++i) {
    const Row& row = answered[static_cast<std::size_t>(i) % answered.size()];
    if (i % 100 == 99) {
      out << "{\"submissionId\":\"" << row.id << "\",\"status\":\n";
      continue;
    }
    line(row, i, row.accepted && i % 10 != 3);
  }
  for (std::size_t k = 0; k < lost.size(); ++k) line(lost[k], kept + static_cast<long long>(k), true);
  if (!out.flush()) fail("writing the journal");
  std::printf("journal: %zu answered submissions, %zu answers journalled but not recorded\n", answered.size(),
              lost.size());
  return journal;
}

// The floor: the file read whole and every line parsed, nothing looked up or written.
std::size_t read_and_parse(const fs::path& journal) {
  auto read = read_whole_file(journal);
  if (!read.ok()) fail("reading the journal: " + read.error().text);
  const std::string bytes = std::move(read).value();
  std::size_t parsed = 0;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (read_journal_line(line)) ++parsed;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return parsed;
}

struct ReplayFigures {
  double replay_s = 0, floor_s = 0;
  std::int64_t replay_extra_bytes = 0;
};

ReplayFigures measure_replay(const fs::path& year_folder) {
  YearStoreCopy year(year_folder, "qiv-fiscal-pass-bench");
  const fs::path journal = write_year_journal(year);
  ReplayFigures figures;
  std::size_t parsed = 0;
  figures.floor_s = measure([&] { parsed = read_and_parse(journal); }).seconds;
  std::printf("journal: %d lines, %zu parsed alone\n", kJournalLines, parsed);
  const Measured replay = measure([&] {
    if (auto replayed = replay_fiscal_journal(year.state(), wall_ms()); !replayed.ok()) {
      fail("replay: " + replayed.error().message);
    }
  });
  figures.replay_s = replay.seconds;
  figures.replay_extra_bytes = replay.extra_bytes;
  return figures;
}

void report(const std::string& figure, double value_ms, std::optional<double> floor_ms, const std::string& floor_name,
            double target_ms) {
  char floor_text[48] = "";
  if (floor_ms) std::snprintf(floor_text, sizeof floor_text, ", floor (%s) %.3f ms", floor_name.c_str(), *floor_ms);
  std::printf("%s: %.3f ms%s, target %.3f ms: %s\n", figure.c_str(), value_ms, floor_text, target_ms,
              value_ms <= target_ms ? "met" : "NOT MET");
  write_figure("fiscal_pass", {kSection, figure, value_ms, "ms", floor_ms, floor_name, target_ms, false});
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  std::optional<std::filesystem::path> year_folder;
  int rounds = 30;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--year=")) year_folder = std::filesystem::path(arg.substr(7));
    if (arg.starts_with("--rounds=")) rounds = std::max(2, std::atoi(argv[i] + 9));
  }

  const PassFigures pass = measure_pass(rounds);
  std::printf("%d full batches of %d sales of %d lines; p95 of each hold of the database mutex\n", rounds, kBatch,
              kLinesPerSale);
  report("the pick of a full batch (p95)", percentile(pass.pick, 0.95), std::nullopt, "", 50);
  const double recording_target = 20 * pass.fsync_floor + 20;
  report("recording a batch of 20 accepted answers (p95)", percentile(pass.recording, 0.95), pass.fsync_floor,
         "4 KiB write + fdatasync, p50", recording_target);
  report("an idle pass, nothing queued, not linked (p95)", percentile(pass.idle, 0.95), std::nullopt, "", 1);
  std::printf("gateway calls: %d, made with the database mutex held: %d (each call's own hold: %s)\n",
              pass.gateway_calls, pass.gateway_calls_under_mutex, pass.gateway_calls_under_mutex == 0 ? "0" : "NOT 0");

  const std::string replay_figure = "replaying a 200,000-line journal on the year-long store";
  if (year_folder && year_store_made(*year_folder)) {
    const ReplayFigures replay = measure_replay(*year_folder);
    report(replay_figure, replay.replay_s * 1e3, replay.floor_s * 1e3, "the file read and parsed alone", 2000);
    std::printf("the replay's peak memory above the open store: %.1f MiB\n",
                static_cast<double>(replay.replay_extra_bytes) / (1024.0 * 1024.0));
  } else {
    std::printf("fiscal_pass_bench: the replay is skipped: the year-long store was not found%s%s "
                "(it is made by the page benchmarks, see apps/pos/ui/test_support/bench_store/year_store.ts)\n",
                year_folder ? " at " : "", year_folder ? year_folder->c_str() : " (no --year given)");
    write_missing_figure("fiscal_pass", {kSection, replay_figure, 0, "ms", std::nullopt, "", 2000, false},
                         "the year-long store was not made");
  }
  return pass.gateway_calls_under_mutex == 0 ? 0 : 1;
}
