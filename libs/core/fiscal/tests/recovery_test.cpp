// Recovery of the fiscal queue on the fiscal test store: the releases at start-up, after a
// restore and of stale claims, as one table of row moves; the journal replay with its bad input
// (Warn lines counted); and where each operation stops.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libs/core/common/clock.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/fiscal/recovery.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/fiscal_store.h"
#include "libs/core/testing/hub_store.h"
#include "libs/store_db/connection.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FiscalReturn;
using testing::FiscalSale;
using testing::FiscalStore;

// Every row that put() writes gets this creation time unless a case overrides it, so by default a
// row is older than kRestoreAt and falls within a restore's release.
constexpr std::int64_t kCreated = 5'000;
// One week is 604,800,000 ms, which makes kRestoreAt 604,805,000. The restore cases create rows at
// 5,000, exactly at that time, and 1 ms after it.
constexpr std::int64_t kWeek = 7LL * 24 * 3'600'000;
constexpr std::int64_t kRestoreAt = kCreated + kWeek;  // a week-old copy restored
// The stale cases subtract a claim's age from this: 900,000 - 120,000 gives a sent_at of 780,000.
constexpr std::int64_t kNow = 900'000;
constexpr std::int64_t kTime = 77'000;  // a replay's time

// One journal line as the recorder writes it; no `test_mode` leaves the key out.
std::string journal_line(const std::string& id, const std::string& status, const std::optional<std::string>& number,
                         std::optional<int> test_mode = 0) {
  // The id is split at its colon: "sale:s1" gives docId "s1" and docType "sale", while a prefix
  // other than "sale:" gives "sale_return". A missing number makes both fiscalInvoiceNo and
  // qrPayload null; "N-1" gives "QR-N-1".
  json line{{"answeredAt", 1},
            {"docId", id.substr(id.find(':') + 1)},
            {"docType", id.rfind("sale:", 0) == 0 ? "sale" : "sale_return"},
            {"fiscalInvoiceNo", number ? json(*number) : json(nullptr)},
            {"qrPayload", number ? json("QR-" + *number) : json(nullptr)},
            {"status", status},
            {"submissionId", id}};
  // The key can be absent because the argument is optional, not because it is zero: the default 0
  // is still written. A line without it must be recorded with test_mode 0.
  if (test_mode) line["testMode"] = *test_mode;
  return line.dump();
}

// Fixture for the recovery functions. Each test starts with sales s1 and s2 and return r1,
// arranges their rows with put(), writes a journal if it needs one, calls a recovery function on
// db(), then reads back row, mirror and captured warnings.
class FiscalRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion inside a helper returns from that helper alone, so the wrapper is needed
    // to stop SetUp when the store did not open.
    ASSERT_NO_FATAL_FAILURE(store_.open());
    // The directory must exist before write_journal() runs, because an ofstream does not create
    // missing directories.
    fs::create_directories(db().data_dir);
    ASSERT_TRUE(warnings_.start(db().data_dir.parent_path()));
    for (const char* id : {"s1", "s2"}) {
      store_.add_sale(FiscalSale{.id = id, .invoice_no = std::string("INV-") + id, .created_at = kCreated,
                                 .total = 1000});
    }
    // The return belongs to sale s1, so the sales are added first. Its queue row has the id
    // "return:r1".
    store_.add_return(FiscalReturn{.id = "r1", .return_no = "RET-1", .sale_id = "s1", .created_at = kCreated,
                                   .amount = 100});
  }

  DbState& db() { return store_.state(); }

  // Replaces the whole journal. Binary mode keeps CRLF and invalid bytes exactly as the case wrote
  // them, and the temporary stream closes at the end of the statement, so the text is on disk
  // before a replay opens it.
  void write_journal(const std::string& text) {
    std::ofstream(fiscal_journal_path(db().data_dir), std::ios::binary | std::ios::trunc) << text;
  }

  // Puts a row (and its mirror) in `status`, claimed once before, with an error on it, and
  // reporting to "fbr". An accepted row is put as a test row, which may still move.
  void put(const std::string& id, const std::string& status, std::int64_t created_at = kCreated,
           std::optional<std::int64_t> sent_at = 4'000) {
    // Runs as a statement of its own so that the main update always starts from a test row,
    // whatever state an earlier put() left behind.
    store_.run("UPDATE fiscal_submissions SET test_mode = 1 WHERE id = ?1", {id});
    // The attempts, error and updated_at values are fixed marks: a release must leave 2, 'E1' and
    // 'lost' alone, and updated_at = 1 lets a test see whether the row was written. Authority and
    // deleted_at are reset too, so a case that needs other values must set them after put().
    store_.run("UPDATE fiscal_submissions SET status = ?2, created_at = ?3, sent_at = ?4, attempts = 2, "
               "last_error_code = 'E1', last_error_message = 'lost', fiscal_invoice_no = NULL, qr_payload = NULL, "
               "answered_at = NULL, authority = 'fbr', deleted_at = NULL, updated_at = 1, "
               "test_mode = CASE WHEN ?2 = 'accepted' THEN 1 ELSE 0 END WHERE id = ?1",
               {id, status, created_at, sent_at ? ServiceParam(*sent_at) : ServiceParam()});
    // The id's prefix picks the mirror table. A table name cannot be bound as an SQL parameter, so
    // it is joined into the statement below.
    const std::string table = id.rfind("sale:", 0) == 0 ? "sales" : "sale_returns";
    store_.run("UPDATE " + table + " SET fbr_status = ?2, fbr_invoice_no = NULL WHERE id = ?1",
               {id.substr(id.find(':') + 1), status});
  }

  // status, attempts, sent_at, updated_at, last_error_code, last_error_message, test_mode
  json row(const std::string& id) {
    // The id is left out of the columns, so the rows of a sale and a return can be compared
    // directly. Tests use the positions: 2 is sent_at, 3 is updated_at.
    return store_.rows("SELECT status, attempts, sent_at, updated_at, last_error_code, last_error_message, test_mode "
                       "FROM fiscal_submissions WHERE id = '" + id + "'")[0];
  }
  // status, number, QR text, answered_at, test_mode, then the mirror's fbr_status and number
  json answer(const std::string& sale_id) {
    // The inner join gives a row only when the sale itself exists. Positions 0 to 4 come from the
    // queue and 5 and 6 from the sale, so one array checks both sides of an acceptance.
    return store_.rows("SELECT f.status, f.fiscal_invoice_no, f.qr_payload, f.answered_at, f.test_mode, "
                       "s.fbr_status, s.fbr_invoice_no FROM fiscal_submissions f JOIN sales s ON s.id = f.doc_id "
                       "WHERE f.id = 'sale:" + sale_id + "'")[0];
  }
  json mirror(const std::string& table, const std::string& id) {
    return store_.rows("SELECT fbr_status FROM " + table + " WHERE id = '" + id + "'")[0][0];
  }

  // Declared before warnings_, so it is destroyed after it.
  FiscalStore store_;
  // Collects the warning lines of the fiscal code. The table of replay cases relies on take()
  // handing over the lines since the last call, as it compares a count per case.
  testing::LanWarnings warnings_{"qiv::fiscal"};
};

// Chooses the function a case calls, and with it how updated_at is checked: against the clock for
// start-up, exactly for the other two.
enum class Move { Startup, Restore, Stale };

// The releases. Each case puts the sale's and the return's rows in one state, runs the move
// and checks both rows and both mirrors. A released row keeps its attempts, claim time and
// error; only the status and updated_at change.
TEST_F(FiscalRecoveryTest, ReleasesMoveRowsAsTheirTableSays) {
  // With resubmit_safe a released row goes back to "queued", otherwise to "needs_check". Both
  // limits are strict: a restore leaves a row created at 604,805,000 alone, and the stale check
  // leaves a claim from 780,000 (120,000 ms old) but moves one from 779,999. Start-up has no such
  // limit, so a created_at of 1 << 60 does not hold a row back.
  struct Case {
    const char* name;
    Move move;
    bool resubmit_safe;
    const char* from;
    std::int64_t created_at;
    std::optional<std::int64_t> sent_at;
    const char* to;  // the from status when untouched
  } cases[] = {
      {"start-up, resend safe: sending", Move::Startup, true, "sending", kCreated, 4'000, "queued"},
      {"start-up, no gateway: sending", Move::Startup, false, "sending", kCreated, 4'000, "needs_check"},
      {"start-up: a queued row stays", Move::Startup, false, "queued", kCreated, 4'000, "queued"},
      {"start-up: a claim made later than now still goes", Move::Startup, false, "sending", 1LL << 60, 4'000,
       "needs_check"},
      {"restore, not safe: queued", Move::Restore, false, "queued", kCreated, std::nullopt, "needs_check"},
      {"restore, not safe: sending", Move::Restore, false, "sending", kCreated, 4'000, "needs_check"},
      {"restore, not safe: made at the restore time", Move::Restore, false, "queued", kRestoreAt, std::nullopt,
       "queued"},
      {"restore, not safe: made after it", Move::Restore, false, "sending", kRestoreAt + 1, 4'000, "sending"},
      {"restore: accepted", Move::Restore, false, "accepted", kCreated, 4'000, "accepted"},
      {"restore: rejected", Move::Restore, false, "rejected", kCreated, 4'000, "rejected"},
      {"restore: before go-live", Move::Restore, false, "before_go_live", kCreated, std::nullopt, "before_go_live"},
      {"restore: needs check", Move::Restore, false, "needs_check", kCreated, std::nullopt, "needs_check"},
      {"restore, resend safe: sending", Move::Restore, true, "sending", kCreated, 4'000, "queued"},
      {"restore, resend safe: queued stays", Move::Restore, true, "queued", kCreated, std::nullopt, "queued"},
      {"stale: claimed 119,999 ms ago", Move::Stale, false, "sending", kCreated, kNow - 119'999, "sending"},
      {"stale: claimed 120,000 ms ago", Move::Stale, false, "sending", kCreated, kNow - 120'000, "sending"},
      {"stale: claimed 120,001 ms ago", Move::Stale, false, "sending", kCreated, kNow - 120'001, "needs_check"},
      {"stale, resend safe: 120,001 ms ago", Move::Stale, true, "sending", kCreated, kNow - 120'001, "queued"},
      {"stale: sending without a claim time", Move::Stale, false, "sending", kCreated, std::nullopt, "sending"},
  };
  // All cases share the same two rows, so put() has to rewrite every column that an earlier case
  // may have changed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* id : {"sale:s1", "return:r1"}) put(id, c.from, c.created_at, c.sent_at);
    db().fiscal_resubmit_safe = c.resubmit_safe;
    // One snapshot serves both rows, since put() gave the sale and the return the same values.
    const json before = row("sale:s1");

    // Start-up recovery takes no time argument, so its updated_at can only be checked against a
    // clock reading taken before the call.
    const std::int64_t started = now_ms();
    std::int64_t time = 0;
    switch (c.move) {
      case Move::Startup: {
        auto r = fiscal_startup_recovery(db());
        ASSERT_TRUE(r.ok()) << r.error().message;
        break;
      }
      case Move::Restore: {
        // The restore time has two uses: it is the limit for created_at and the updated_at written
        // to released rows.
        auto r = fiscal_restore_recovery(db(), kRestoreAt);
        ASSERT_TRUE(r.ok()) << r.error().message;
        time = kRestoreAt;
        break;
      }
      case Move::Stale: {
        auto r = fiscal_recover_stale_sending(db(), kNow);
        ASSERT_TRUE(r.ok()) << r.error().message;
        // The result counts the released rows: 2 for the sale and the return together, or 0.
        // Wrapping one side in std::string compares the text rather than two pointers.
        EXPECT_EQ(r.value(), std::string(c.to) == c.from ? 0 : 2);
        time = kNow;
        break;
      }
    }
    const bool moved = std::string(c.to) != c.from;
    for (const char* id : {"sale:s1", "return:r1"}) {
      const json after = row(id);
      EXPECT_EQ(after[0], c.to) << id;
      if (!moved) {
        // Compares the whole row, so a release that rewrote the same status would still fail here
        // through updated_at, which put() set to 1.
        EXPECT_EQ(after, before) << id;
      } else if (c.move == Move::Startup) {
        EXPECT_GE(after[3].get<std::int64_t>(), started) << id;
      } else {
        EXPECT_EQ(after[3], time) << id;
      }
      if (moved) {
        EXPECT_EQ(after[1], 2) << id;
        // The claim time survives the release, even to "queued", and stays empty where the case
        // had none.
        EXPECT_EQ(after[2], before[2]) << id;
        EXPECT_EQ(after[4], "E1") << id;
        EXPECT_EQ(after[5], "lost") << id;
      }
    }
    // The mirrors must follow the queue rows in the same call; for an untouched row they keep the
    // status put() gave them.
    EXPECT_EQ(mirror("sales", "s1"), c.to);
    EXPECT_EQ(mirror("sale_returns", "r1"), c.to);
  }
}

// An answer journalled just before a crash, its database write lost: the next open records it
// from the journal before releasing "sending" rows, so it is accepted, not sent again.
TEST_F(FiscalRecoveryTest, AnAnswerJournalledButNotRecordedIsAcceptedAtTheNextOpen) {
  // All three rows are "sending", so the release would take each of them if the replay did not
  // accept it first.
  put("sale:s1", "sending");
  put("return:r1", "sending");
  put("sale:s2", "sending");
  const std::string journal = journal_line("sale:s1", "accepted", "N-1") + "\n" +
                              journal_line("return:r1", "accepted", "N-R", std::nullopt) + "\n" +
                              journal_line("sale:s2", "rejected", std::nullopt) + "\n";
  write_journal(journal);

  const std::int64_t started = now_ms();
  auto r = fiscal_startup_recovery(db());
  ASSERT_TRUE(r.ok()) << r.error().message;
  // With `started` this brackets the call, because start-up recovery reads the clock itself.
  const std::int64_t finished = now_ms();

  const json s1 = answer("s1");
  EXPECT_EQ(s1[0], "accepted");
  EXPECT_EQ(s1[1], "N-1");
  EXPECT_EQ(s1[2], "QR-N-1");
  // answered_at is the time of the replay, not the journal's answeredAt, which is 1 in these
  // lines.
  EXPECT_GE(s1[3].get<std::int64_t>(), started);
  EXPECT_LE(s1[3].get<std::int64_t>(), finished);
  EXPECT_EQ(s1[4], 0);
  EXPECT_EQ(s1[5], "accepted");
  EXPECT_EQ(s1[6], "N-1");
  EXPECT_EQ(store_.scalar("SELECT updated_at FROM fiscal_submissions WHERE id = 'sale:s1'"), s1[3]);
  // The return's line had no testMode key, and the row is recorded with 0.
  EXPECT_EQ(store_.rows("SELECT status, fiscal_invoice_no, test_mode FROM fiscal_submissions WHERE id = 'return:r1'"),
            json::parse(R"([["accepted","N-R",0]])"));
  EXPECT_EQ(store_.rows("SELECT fbr_status, fbr_invoice_no FROM sale_returns WHERE id = 'r1'"),
            json::parse(R"([["accepted","N-R"]])"));
  // A rejection is never replayed: that row is released like any unanswered one.
  EXPECT_EQ(answer("s2")[0], "needs_check");
  // The journal is only read.
  std::ifstream in(fiscal_journal_path(db().data_dir), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), journal);
  // The rejected line is well formed, so passing over it logs nothing.
  EXPECT_TRUE(warnings_.take().empty());
}

// Every open mirrors the released status on each sale and return whose row holds it. A mirror
// that says so already is not written again: each write queues the sale for the cloud, so a
// second open queues nothing.
TEST_F(FiscalRecoveryTest, AnOpenWritesOnlyTheMirrorsThatDiffer) {
  // The two rows cover both sides: s1 has a status to release and so a mirror to write, while r1
  // and its mirror already agree.
  put("sale:s1", "sending");
  put("return:r1", "needs_check");
  const auto reopen = [&] {
    // The old connection is closed before the same state is opened again, so the recovery runs as
    // part of a real open.
    db().connection.reset();
    auto opened = open_database(db(), std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  };
  const auto queued_since = [&](const json& seq) {
    return store_.rows("SELECT table_name, row_id FROM outbox WHERE seq > " + seq.dump() + " ORDER BY seq");
  };
  // Taken after the put() calls, whose own writes would otherwise be counted with those of the
  // open.
  const json before = store_.scalar("SELECT max(seq) FROM outbox");

  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_EQ(mirror("sales", "s1"), "needs_check");
  // The release queues the submission first and then its sale. Nothing appears for r1, as neither
  // its row nor its mirror changed.
  EXPECT_EQ(queued_since(before), json::parse(R"([["fiscal_submissions","sale:s1"],["sales","s1"]])"));

  const json first = store_.scalar("SELECT max(seq) FROM outbox");
  ASSERT_NO_FATAL_FAILURE(reopen());
  // After the first open no row is "sending" and the mirrors agree, so the second has nothing to
  // write.
  EXPECT_EQ(queued_since(first), json::array());
  EXPECT_EQ(mirror("sales", "s1"), "needs_check");
  EXPECT_EQ(mirror("sale_returns", "r1"), "needs_check");
}

// A years-long journal must not cost a read per line, nor a commit per acceptance: the rows a
// line may accept are read once, and the acceptances recorded in one transaction.
TEST_F(FiscalRecoveryTest, TheReplayReadsTheQueueOnceAndRecordsInOneTransaction) {
  put("sale:s1", "sending");
  put("sale:s2", "sending");
  std::string journal;
  // Builds 80 lines: 40 acceptances of s1 numbered A0 to A39, each followed by one for an id that
  // has no row. With the line for s2 the journal has 81.
  for (int i = 0; i < 40; ++i) {
    journal += journal_line("sale:s1", "accepted", "A" + std::to_string(i)) + "\n";
    journal += journal_line("sale:none" + std::to_string(i), "accepted", "X") + "\n";
  }
  journal += journal_line("sale:s2", "accepted", "A2") + "\n";
  write_journal(journal);

  std::vector<std::string> reads;
  // For this trace event the last argument is the SQL text. The lambda captures nothing, as a C
  // callback requires, so the vector comes in through the context pointer.
  auto on_statement = [](unsigned, void* into, void*, void* sql) -> int {
    const std::string text(static_cast<const char*>(sql));
    // A statement counts as a read when it starts with SELECT and names the queue table. BEGIN is
    // recorded as well, to count transactions.
    const bool read = text.rfind("SELECT", 0) == 0 && text.find("fiscal_submissions") != std::string::npos;
    if (read || text.rfind("BEGIN", 0) == 0) static_cast<std::vector<std::string>*>(into)->push_back(text);
    return 0;
  };
  sqlite3_trace_v2(store_.conn().handle(), SQLITE_TRACE_STMT, on_statement, &reads);
  auto r = replay_fiscal_journal(db(), kTime);
  // Tracing is turned off before the checks, because the callback holds a pointer to a local
  // vector and the SELECT below would be recorded too.
  sqlite3_trace_v2(store_.conn().handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // One read of the queue and one BEGIN, however many lines there are. BEGIN being last shows that
  // the read comes before the transaction.
  EXPECT_EQ(reads.size(), 2u) << ::testing::PrintToString(reads);
  EXPECT_EQ(reads.back(), "BEGIN IMMEDIATE");
  // The first acceptance of s1 wins: A0 stays and A1 to A39 change nothing. The line for s2 comes
  // last and is still applied.
  EXPECT_EQ(store_.rows("SELECT fiscal_invoice_no FROM fiscal_submissions WHERE id IN ('sale:s1', 'sale:s2') "
                        "ORDER BY id"),
            json::parse(R"([["A0"],["A2"]])"));
}

// The replay against journals and rows it must pass over. Each case has two sales of its own,
// "@1" and "@2" in its journal, both "sending" under "fbr", and lists their (status, number)
// afterwards and the Warn lines.
TEST_F(FiscalRecoveryTest, ReplayPassesOverWhatItMustNotApply) {
  // The marks stand in for ids known only inside the loop. journal_line() puts "@1" into both
  // submissionId and docId, so both must be replaced.
  const std::string a1 = journal_line("sale:@1", "accepted", "A");
  const std::string b1 = journal_line("sale:@1", "accepted", "B");
  const std::string a2 = journal_line("sale:@2", "accepted", "A2");
  // Each expected value lists the first sale and then the second, as the loop reads them back.
  const json both_accepted = json::parse(R"([["accepted","A"],["accepted","A2"]])");
  const json second_only = json::parse(R"([["sending",null],["accepted","A2"]])");
  const json first_only = json::parse(R"([["accepted","A"],["sending",null]])");
  const json untouched = json::parse(R"([["sending",null],["sending",null]])");
  using Arrange = std::function<void(const std::string& first)>;
  const Arrange nothing = [](const std::string&) {};
  // `arrange` changes rows after put() and before the replay. `warnings` counts malformed lines,
  // not ignored ones: the case with every kind expects 4, for an array, a line without an id, a
  // testMode given as text, and text after the object, while its last line is still applied.
  struct Case {
    const char* name;
    std::string journal;
    Arrange arrange;
    json after;
    std::size_t warnings;
  } cases[] = {
      {"CRLF endings, blank lines and a torn last line", a1 + "\r\n\r\n   \r\n" + a2 + "\r\n{\"answeredAt\":1,\"do",
       nothing, both_accepted, 1},
      {"a line that is not UTF-8 among good ones",
       a1 + "\n{\"submissionId\":\"sale:@1\xff\",\"status\":\"accepted\"}\n" + a2, nothing, both_accepted, 1},
      {"a line cut inside a character", a1 + "\n" + a2 + "\n{\"submissionId\":\"sale:@1\",\"status\":\"\xe2\x82",
       nothing, both_accepted, 1},
      {"lines padded with Unicode white space", "\xc2\xa0" + a1 + "\xe3\x80\x80\n\t" + a2 + " \xe2\x80\xa8", nothing,
       both_accepted, 0},
      {"malformed lines of every kind",
       "[1]\n{\"status\":\"accepted\"}\n{\"submissionId\":\"sale:@1\",\"status\":\"accepted\",\"testMode\":\"0\"}\n" +
           a1 + " trailing\n" + a2,
       nothing, second_only, 4},
      {"two accepted lines, A then B", a1 + "\n" + b1, nothing, first_only, 0},
      {"a line for a row accepted since, with another number", b1 + "\n" + a2,
       [&](const std::string& first) {
         // A test row may still move, so keeping the number A here is up to the replay: the
         // journal's B must not replace it.
         store_.run("UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = 'A', test_mode = 1 "
                    "WHERE id = ?1",
                    {first});
       },
       both_accepted, 0},
      {"a deleted row", a1 + "\n" + a2,
       [&](const std::string& first) {
         // The status stays "sending", so deleted_at is what keeps the line from being applied.
         store_.run("UPDATE fiscal_submissions SET deleted_at = 9 WHERE id = ?1", {first});
       },
       second_only, 0},
      {"a row made under another authority", a1 + "\n" + a2,
       [&](const std::string& first) {
         // Differs from the store's 'fbr' in case alone, so the authorities must be compared
         // exactly.
         store_.run("UPDATE fiscal_submissions SET authority = 'FBR' WHERE id = ?1", {first});
       },
       second_only, 0},
      {"another store's row of the same id", journal_line("sale:x", "accepted", "X") + "\n" + a1, nothing, first_only,
       0},
      {"a line for no row", journal_line("sale:none", "accepted", "X") + "\n" + a1, nothing, first_only, 0},
      {"the store's authority NULL", a1 + "\n" + a2,
       [&](const std::string&) { store_.exec("UPDATE store SET fiscal_authority = NULL WHERE id = 'store-1'"); },
       untouched, 0},
      {"the store's authority empty", a1 + "\n" + a2,
       [&](const std::string&) { store_.exec("UPDATE store SET fiscal_authority = '' WHERE id = 'store-1'"); },
       untouched, 0},
      {"a sandbox answer for a row the test-mode resolution cleared",
       journal_line("sale:@1", "accepted", "T-1", 1) + "\n" + a2,
       [&](const std::string& first) {
         // The row is back in "queued" without a number, and an acceptance with testMode 1 must
         // not settle it.
         store_.run("UPDATE fiscal_submissions SET status = 'queued' WHERE id = ?1", {first});
       },
       json::parse(R"([["queued",null],["accepted","A2"]])"), 0},
      {"a rejection", journal_line("sale:@1", "rejected", std::nullopt) + "\n" + a2, nothing, second_only, 0},
      {"an empty journal", "", nothing, untouched, 0},
  };
  // This row is "sending" under 'fbr' like the others but belongs to store-2. It stays through all
  // the cases and is checked once after the loop.
  store_.exec("INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, "
              "updated_at) VALUES ('sale:x', 'store-2', 'fbr', 'sale', 'x', 'sending', 1, 1)");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows the replay accepts are final: each case gets sales of its own.
    const std::string first = "c" + std::to_string(++n) + "a";
    // n was already raised for the first id, so both ids share a number: the first case uses c1a
    // and c1b.
    const std::string second = "c" + std::to_string(n) + "b";
    // Two cases clear the authority on the shared store row, so it is set again before each case.
    store_.exec("UPDATE store SET fiscal_authority = 'fbr' WHERE id = 'store-1'");
    for (const std::string& id : {first, second}) {
      store_.add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .created_at = kCreated, .total = 1000});
      put("sale:" + id, "sending");
    }
    // Must follow put(), which resets the status, authority and deleted_at that the cases change
    // here.
    c.arrange("sale:" + first);
    std::string journal = c.journal;
    for (auto [mark, id] : {std::pair{"@1", first}, std::pair{"@2", second}}) {
      // Replaces one mark at a time until none is left. The loop ends because the new ids contain
      // no "@".
      for (auto at = journal.find(mark); at != std::string::npos; at = journal.find(mark)) journal.replace(at, 2, id);
    }
    write_journal(journal);

    auto r = replay_fiscal_journal(db(), kTime);
    ASSERT_TRUE(r.ok()) << r.error().message;
    json after = json::array();
    for (const std::string& id : {first, second}) {
      after.push_back(store_.rows("SELECT status, fiscal_invoice_no FROM fiscal_submissions WHERE id = 'sale:" + id +
                                  "'")[0]);
    }
    EXPECT_EQ(after, c.after);
    // Taken in every case, even when no warning is expected, so that lines do not carry over into
    // the next count.
    const std::vector<std::string> warned = warnings_.take();
    EXPECT_EQ(warned.size(), c.warnings);
    for (const std::string& w : warned) EXPECT_EQ(w.rfind("skipping malformed fiscal journal line: ", 0), 0u) << w;
  }
  EXPECT_EQ(store_.scalar("SELECT status FROM fiscal_submissions WHERE id = 'sale:x'"), "sending");
  // Full check of one acceptance from the first case: answered_at is the time given to the replay,
  // and the number and status also reach the sale.
  EXPECT_EQ(answer("c1b"), json::array({"accepted", "A2", "QR-A2", kTime, 0, "accepted", "A2"}));
}

// Where each operation stops: a replay keeps the lines it applied before a failure, and
// nothing runs without a store.
TEST_F(FiscalRecoveryTest, FailuresStopWhereTheyOccur) {
  put("sale:s1", "sending");
  put("sale:s2", "sending");
  put("return:r1", "sending");
  // The order of the lines matters: s1 can be applied, s2 is made to fail, and r1 shows whether
  // anything after the failure was reached.
  write_journal(journal_line("sale:s1", "accepted", "A") + "\n" + journal_line("sale:s2", "accepted", "A2") + "\n" +
                journal_line("return:r1", "accepted", "R"));
  {
    SCOPED_TRACE("a refused recording stops the replay");
    // Refuses the write to the mirror of s2, not to its queue row, so the test shows that the row
    // does not stay accepted when its mirror fails.
    store_.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF fbr_status ON sales WHEN NEW.id = 's2' "
                "BEGIN SELECT RAISE(ABORT, 'mirror refused'); END");
    // The replay runs before the release. All three rows were created before kRestoreAt, so a
    // release after the failure would have moved s2 and r1.
    auto r = fiscal_restore_recovery(db(), kRestoreAt);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("mirror refused"), std::string::npos) << r.error().message;
    EXPECT_EQ(store_.rows("SELECT status FROM fiscal_submissions WHERE id IN ('return:r1', 'sale:s1', 'sale:s2') "
                          "ORDER BY id"),
              json::parse(R"([["sending"],["accepted"],["sending"]])"))
        << "no reset after a failed replay";
    // The next block needs s2 to be accepted, which the trigger would still refuse.
    store_.exec("DROP TRIGGER temp.refuse");
  }
  {
    SCOPED_TRACE("a row the replay cannot read stops it when a line reaches it");
    // The doc_id is a blob where the replay expects text. The row is otherwise an ordinary
    // "sending" row of this store, so it is among those the replay reads.
    store_.exec("INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, "
                "updated_at) VALUES ('sale:blob', 'store-1', 'fbr', 'sale', X'01', 'sending', 1, 1)");
    write_journal(journal_line("sale:s2", "accepted", "A2") + "\n" + journal_line("sale:blob", "accepted", "Z") +
                  "\n" + journal_line("return:r1", "accepted", "R"));
    auto r = replay_fiscal_journal(db(), kTime);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "DB_ERROR");
    // The acceptance ahead of the unreadable row is kept, and r1, whose line follows it, is not
    // touched.
    EXPECT_EQ(answer("s2")[0], "accepted");
    EXPECT_EQ(row("return:r1")[0], "sending");
  }
  {
    SCOPED_TRACE("without a store or a database");
    const json before = store_.snapshot();
    // Takes the store id out and leaves the connection open, so the two missing parts are tested
    // separately. The journal from the block above is still on disk.
    std::optional<std::string> store_id = std::exchange(db().store_id, std::nullopt);
    EXPECT_EQ(replay_fiscal_journal(db(), kTime).error().code, "DATABASE_LOCKED");
    EXPECT_EQ(fiscal_reset_statuses(db(), {"sending"}, "queued", kTime, kTime).error().code, "DATABASE_LOCKED");
    EXPECT_EQ(fiscal_recover_stale_sending(db(), kNow).error().code, "DATABASE_LOCKED");
    // Start-up and restore recovery count a missing store as nothing to do and succeed, whereas
    // the functions called directly above report an error.
    EXPECT_TRUE(fiscal_startup_recovery(db()).ok());
    EXPECT_TRUE(fiscal_restore_recovery(db(), kRestoreAt).ok());
    db().store_id = std::move(store_id);

    // The store id is back at this point and the connection is gone. Here the stale check succeeds
    // with 0 rows, unlike its error without a store id.
    StoreConnectionPtr conn = std::move(db().connection);
    EXPECT_EQ(replay_fiscal_journal(db(), kTime).error().code, "DATABASE_LOCKED");
    EXPECT_EQ(fiscal_reset_statuses(db(), {"sending"}, "queued", kTime, kTime).error().code, "DATABASE_LOCKED");
    EXPECT_EQ(fiscal_recover_stale_sending(db(), kNow).value(), 0);
    EXPECT_TRUE(fiscal_startup_recovery(db()).ok());
    // With the file gone the same replay succeeds even without a connection, so a missing journal
    // is noticed before the database is needed.
    fs::remove(fiscal_journal_path(db().data_dir));
    EXPECT_TRUE(replay_fiscal_journal(db(), kTime).ok()) << "no journal: nothing to replay";
    // The connection must be put back before the snapshot, which reads the database to show that
    // none of these calls changed it.
    db().connection = std::move(conn);
    EXPECT_EQ(store_.snapshot(), before);
  }
}

}  // namespace
}  // namespace qiv
