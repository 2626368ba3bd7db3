// The fiscal journal and the recording of the authority's answers on the fiscal test store: the
// journal's exact lines and its reader, a batch's answers with the worker's back-off, the
// journal-before-database rule, and marking a checked row accepted by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/records/json.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FailingBackupFiles;
using testing::FiscalSale;
using testing::FiscalStore;

// Drives the journal append and its reader, the recording of a batch's answers, and acceptance by
// hand against a store opened anew for each test. The batch tests put rows in "sending", hand them
// over with pairs of submission id and outcome, then compare the places an answer may reach: the
// submission row, the mirrored columns on the sale, the journal file and the send counters in
// DbState. Failures are provoked through scripted file operations or SQLite triggers, and what is
// left behind shows the order: journal line first, rows next, counters untouched when the batch
// fails. kNow is the clock passed in, so a first back-off ends at exactly 80000 and a third at
// 170000.
constexpr std::int64_t kNow = 50'000;

// The store is a member, and gtest builds a new fixture for each test, so rows, counters and
// journal never carry over from one test to the next. Tests that loop over cases share one store
// and must reset it or use new ids themselves.
class FiscalOutcomesTest : public ::testing::Test {
 protected:
  // A fatal assertion inside a helper returns only from that helper. The wrapper makes it end
  // SetUp too, and gtest then skips the test body instead of running it on a store that did not
  // open.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(store_.open()); }

  DbState& db() { return store_.state(); }
  fs::path journal() { return fiscal_journal_path(db().data_dir); }

  // A missing journal reads as empty text: inserting a closed file's buffer only sets the fail bit
  // on s, which is not looked at. Binary mode keeps the bytes as they are for the exact
  // comparison.
  std::string journal_text() {
    std::ifstream in(journal(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // getline drops the newline and still yields a last piece that lacks one, so a torn tail counts
  // as a line here; an empty or missing journal gives none.
  std::vector<std::string> journal_lines() {
    std::vector<std::string> lines;
    std::stringstream s(journal_text());
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }

  // `n` sales s1..sn, their rows claimed for sending, as one batch.
  FiscalBatch sending_batch(int n, bool sandbox = false) { return sending_batch_in(store_, n, sandbox); }
  // Static with the store passed in, so that the back-off table can use a new store for each case.
  // add_sale has to come first, because it leaves the "sale:" row that set_status then moves to
  // "sending". With n = 2 the batch pairs "sale:s1" with document s1 and "sale:s2" with s2; a
  // document carries nothing but its id.
  static FiscalBatch sending_batch_in(FiscalStore& store, int n, bool sandbox) {
    FiscalBatch batch{FiscalCredential{SecretString(std::string("token")), sandbox}, {}};
    for (int i = 1; i <= n; ++i) {
      const std::string id = "s" + std::to_string(i);
      store.add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + std::to_string(i), .total = 1000});
      store.set_status("sale:" + id, "sending");
      FiscalDocument doc;
      doc.doc_id = id;
      batch.documents.emplace_back("sale:" + id, std::move(doc));
    }
    return batch;
  }

  // Uses the same ids as sending_batch, so equal counts answer the whole batch: n = 2 gives
  // "sale:s1" the number N1 and "sale:s2" the number N2, each with the QR text "Q".
  static std::vector<std::pair<std::string, FiscalOutcome>> all_accepted(int n) {
    std::vector<std::pair<std::string, FiscalOutcome>> outcomes;
    for (int i = 1; i <= n; ++i) {
      outcomes.emplace_back("sale:s" + std::to_string(i), FiscalOutcome::accepted("N" + std::to_string(i), "Q"));
    }
    return outcomes;
  }

  // Takes the submission's id with its prefix, such as "sale:s1", not the sale's own id.
  json status_of(const std::string& id) {
    return store_.rows("SELECT status FROM fiscal_submissions WHERE id = '" + id + "'")[0][0];
  }

  FiscalStore store_;
};

// The keys are expected in alphabetical order, absent values as an explicit null and the test flag
// as 1 or 0, so a changed key order or spacing fails here. The second append also shows that an
// existing line is kept.
TEST_F(FiscalOutcomesTest, JournalLinesAreExactAndPrivate) {
  fs::remove_all(db().data_dir);  // the folder is made when missing
  ASSERT_TRUE(append_fiscal_journal(db(), "sale:s1", "sale", "s1", "accepted", std::string("N-1"), std::string("Q"),
                                    true, 7)
                  .ok());
  ASSERT_TRUE(
      append_fiscal_journal(db(), "return:r1", "sale_return", "r1", "rejected", std::nullopt, std::nullopt, false, 8)
          .ok());
  EXPECT_EQ(journal_text(),
            "{\"answeredAt\":7,\"docId\":\"s1\",\"docType\":\"sale\",\"fiscalInvoiceNo\":\"N-1\",\"qrPayload\":\"Q\","
            "\"status\":\"accepted\",\"submissionId\":\"sale:s1\",\"testMode\":1}\n"
            "{\"answeredAt\":8,\"docId\":\"r1\",\"docType\":\"sale_return\",\"fiscalInvoiceNo\":null,\"qrPayload\":null,"
            "\"status\":\"rejected\",\"submissionId\":\"return:r1\",\"testMode\":0}\n");
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat st {};
  ASSERT_EQ(::stat(journal().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only, for the file and,
  // with the search bit added, for its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(db().data_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FiscalOutcomesTest, ALineAfterATornTailStartsOnItsOwnLine) {
  fs::create_directories(db().data_dir);
  // The temporary stream closes at the end of this statement, so the half line is in the file
  // before the append looks at it. It has no newline: text simply added after it would merge with
  // it into one unreadable line, and the answer for s1 would be lost to the reader.
  std::ofstream(journal(), std::ios::binary) << "{\"answeredAt\":1,\"do";
  ASSERT_TRUE(append_fiscal_journal(db(), "sale:s1", "sale", "s1", "rejected", std::nullopt, std::nullopt, false, 9)
                  .ok());
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"answeredAt\":1,\"do");
  EXPECT_FALSE(read_journal_line(lines[0]));
  EXPECT_EQ(read_journal_line(lines[1]), (JournalLine{"sale:s1", "rejected", std::nullopt, std::nullopt, 0}));
}

TEST_F(FiscalOutcomesTest, AppendFailuresAreIoErrors) {
  // The journal's name taken by a folder; a full disk at the write or at the flush.
  fs::create_directories(journal());
  auto r = append_fiscal_journal(db(), "sale:s1", "sale", "s1", "rejected", std::nullopt, std::nullopt, false, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "IO_ERROR");
  // The folder has to go, or the appends below would fail on opening the journal and never reach
  // the scripted write or flush.
  fs::remove(journal());
  for (auto op : {FailingBackupFiles::Op::Write, FailingBackupFiles::Op::Fsync}) {
    // A new script for each operation, so that the count of one means the first write, then the
    // first flush. In the flush case the write has gone through, and the append must still report
    // an error.
    FailingBackupFiles files;
    files.fail(op, 1, ENOSPC);
    auto e = append_fiscal_journal(db(), "sale:s1", "sale", "s1", "rejected", std::nullopt, std::nullopt, false, 1,
                                   files);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().code, "IO_ERROR");
    EXPECT_NE(e.error().message.find(std::strerror(ENOSPC)), std::string::npos) << e.error().message;
  }
}

TEST_F(FiscalOutcomesTest, TheReaderTakesOnlyWellFormedLines) {
  struct Case {
    const char* text;
    std::optional<JournalLine> line;
  } cases[] = {
      {R"({"status":"accepted","submissionId":"s"})", JournalLine{"s", "accepted", {}, {}, {}}},
      {R"({"status":"accepted","submissionId":"s","fiscalInvoiceNo":"N","qrPayload":null,"testMode":1,"x":[]})",
       JournalLine{"s", "accepted", std::string("N"), {}, 1}},
      {R"( {"status":"rejected","submissionId":"s"}  )", JournalLine{"s", "rejected", {}, {}, {}}},
      {R"({"status":"accepted","submissionId":"s","testMode":1.0})", std::nullopt},
      {R"({"status":"accepted","submissionId":"s","testMode":"1"})", std::nullopt},
      {R"({"status":"accepted","submissionId":"s","fiscalInvoiceNo":5})", std::nullopt},
      {R"({"submissionId":"s"})", std::nullopt},
      {R"({"status":"accepted"})", std::nullopt},
      {R"({"status":"accepted","submissionId":"s"} x)", std::nullopt},
      {R"({"status":"accepted","submissionId":"s","submissionId":"t"})", std::nullopt},
      {"{\"status\":\"accepted\",\"submissionId\":\"s\xff\"}", std::nullopt},
      {R"(["s","accepted"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_journal_line(c.text), c.line) << c.text;
}

TEST_F(FiscalOutcomesTest, ABatchsAnswersSetTheBackOff) {
  // The last three fields are expected values after the batch. Their starting values 2, 5 and 77
  // differ from anything a case writes, so an untouched field can be told from one that was set
  // again.
  struct Case {
    const char* name;
    int documents;
    std::vector<std::pair<std::string, FiscalOutcome>> outcomes;
    bool resubmit_safe;
    bool more;
    std::uint32_t failures;           // from 2 before the batch
    std::int64_t next_send_at;        // from 5 before the batch
    std::int64_t refresh_at;          // from 77 before the batch
  };
  // Takes the list by value and puts the extra outcome last, so in the mixed case 19 acceptances
  // are handled before the failure.
  auto with = [](std::vector<std::pair<std::string, FiscalOutcome>> v, std::pair<std::string, FiscalOutcome> o) {
    v.push_back(std::move(o));
    return v;
  };
  // Only a full batch of 20 without a failure asks for more at once. An acceptance clears the
  // count, so 19 acceptances and then a failure give 1 and a wait of 30 s; without one, 2 becomes
  // 3 and the wait is 120 s. An unknown outcome counts as a failure only when resubmitting is
  // safe. The "the stage changed" text also sets the refresh time to 0, which "down" does not, and
  // an id outside the batch changes nothing.
  const Case cases[] = {
      {"20 accepted", 20, all_accepted(20), false, true, 0, 5, 77},
      {"19 accepted", 19, all_accepted(19), false, false, 0, 5, 77},
      {"20, one not delivered", 20, with(all_accepted(19), {"sale:s20", FiscalOutcome::not_delivered("down")}), false,
       false, 1, kNow + 30'000, 77},
      {"stage changed", 1, {{"sale:s1", FiscalOutcome::not_delivered("the stage changed")}}, false, false, 3,
       kNow + 120'000, 0},
      {"unknown, resubmit unsafe", 1, {{"sale:s1", FiscalOutcome::outcome_unknown("lost")}}, false, false, 2, 5, 77},
      {"unknown, resubmit safe", 1, {{"sale:s1", FiscalOutcome::outcome_unknown("lost")}}, true, false, 3,
       kNow + 120'000, 77},
      {"an id not in the batch", 1, {{"sale:zz", FiscalOutcome::not_delivered("x")}}, false, false, 2, 5, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FiscalStore shop;
    ASSERT_NO_FATAL_FAILURE(shop.open());
    DbState& state = shop.state();
    state.fiscal_send_failures = 2;
    state.fiscal_next_send_at = 5;
    state.fiscal_status_refresh_at = 77;
    state.fiscal_resubmit_safe = c.resubmit_safe;
    const FiscalBatch batch = sending_batch_in(shop, c.documents, false);
    auto more = fiscal_apply_outcomes(state, batch, c.outcomes, kNow);
    ASSERT_TRUE(more.ok()) << more.error().message;
    EXPECT_EQ(more.value(), c.more);
    EXPECT_EQ(state.fiscal_send_failures, c.failures);
    EXPECT_EQ(state.fiscal_next_send_at, c.next_send_at);
    EXPECT_EQ(state.fiscal_status_refresh_at, c.refresh_at);
  }
}

// An acceptance and a failure in one batch: the failures start again from one.
TEST_F(FiscalOutcomesTest, AnAcceptanceThenAFailureBacksOffFromTheStart) {
  // Four earlier failures would make five if the count went on; the acceptance of s1 clears it
  // first, so s2's failure is the first again and waits 30 s.
  db().fiscal_send_failures = 4;
  auto more = fiscal_apply_outcomes(
      db(), sending_batch(2),
      {{"sale:s1", FiscalOutcome::accepted("N1", "Q")}, {"sale:s2", FiscalOutcome::not_delivered("down")}}, kNow);
  ASSERT_TRUE(more.ok());
  EXPECT_FALSE(more.value());
  EXPECT_EQ(db().fiscal_send_failures, 1u);
  EXPECT_EQ(db().fiscal_next_send_at, kNow + 30'000);
}

// Each answer's row, mirror and journal line; non-final answers are not journalled.
TEST_F(FiscalOutcomesTest, EachKindRecordsItsRow) {
  // A value to be overwritten: both sign-in problems set the reason, and the later one, "token
  // expired", is what remains.
  db().fiscal_paused_reason = "old";
  auto more = fiscal_apply_outcomes(db(), sending_batch(5, true),
                                    {{"sale:s1", FiscalOutcome::accepted("N1", "Q1")},
                                     {"sale:s2", FiscalOutcome::rejected("E9", "bad")},
                                     {"sale:s3", FiscalOutcome::auth_problem("sign in again")},
                                     {"sale:s4", FiscalOutcome::auth_problem("token expired")},
                                     {"sale:s5", FiscalOutcome::outcome_unknown("lost")}},
                                    kNow);
  ASSERT_TRUE(more.ok()) << more.error().message;
  // The batch is a sandbox one, yet test_mode becomes 1 only on the two final answers. answered_at
  // is filled for the acceptance alone; the rejection leaves it null.
  EXPECT_EQ(store_.rows("SELECT id, status, fiscal_invoice_no, qr_payload, answered_at, test_mode, last_error_code, "
                        "last_error_message, updated_at FROM fiscal_submissions ORDER BY id"),
            json::parse(R"([
      ["sale:s1","accepted","N1","Q1",50000,1,null,null,50000],
      ["sale:s2","rejected",null,null,null,1,"E9","bad",50000],
      ["sale:s3","queued",null,null,null,0,"AUTH_PROBLEM","sign in again",50000],
      ["sale:s4","queued",null,null,null,0,"AUTH_PROBLEM","token expired",50000],
      ["sale:s5","needs_check",null,null,null,0,"OUTCOME_UNKNOWN","lost",50000]])"));
  EXPECT_EQ(store_.rows("SELECT id, fbr_status, fbr_invoice_no FROM sales ORDER BY id"),
            json::parse(R"([["s1","accepted","N1"],["s2","rejected",null],["s3","queued",null],
                            ["s4","queued",null],["s5","needs_check",null]])"));
  EXPECT_EQ(db().fiscal_paused_reason, "token expired");
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(read_journal_line(lines[0]), (JournalLine{"sale:s1", "accepted", std::string("N1"), std::string("Q1"), 1}));
  EXPECT_EQ(read_journal_line(lines[1]), (JournalLine{"sale:s2", "rejected", std::nullopt, std::nullopt, 1}));
}

// The third journal write failing: the first two answers recorded, the rest still sending, and
// no bookkeeping.
TEST_F(FiscalOutcomesTest, AFailingJournalWriteStopsTheBatchWhereItIs) {
  db().fiscal_send_failures = 2;
  FailingBackupFiles files;
  // Each answer takes one write, so the third is the line for s3. s1 and s2 are then recorded, and
  // 20 - 2 = 18 rows stay as they were, s3 among them.
  files.fail(FailingBackupFiles::Op::Write, 3, ENOSPC);
  auto more = fiscal_apply_outcomes(db(), sending_batch(20), all_accepted(20), kNow, files);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().code, "IO_ERROR");
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM fiscal_submissions WHERE status = 'accepted'"), 2);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM fiscal_submissions WHERE status = 'sending'"), 18);
  EXPECT_EQ(status_of("sale:s3"), "sending");
  EXPECT_EQ(db().fiscal_send_failures, 2u);
  EXPECT_EQ(journal_lines().size(), 2u);
}

// The answer is on disk before the database is asked: a recording that fails leaves the line,
// and the row stays "sending" for the next start to settle from the journal.
TEST_F(FiscalOutcomesTest, TheJournalHoldsAnAnswerTheDatabaseRefused) {
  const FiscalBatch batch = sending_batch(1);
  // Created after the batch is built, so that only the recording meets it. Refusing the update of
  // the sale must also keep the submission row from moving, or the two would disagree.
  store_.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sales BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  auto more = fiscal_apply_outcomes(db(), batch, all_accepted(1), kNow);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().code, "DB_ERROR");
  EXPECT_EQ(status_of("sale:s1"), "sending");
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(read_journal_line(lines[0]), (JournalLine{"sale:s1", "accepted", std::string("N1"), std::string("Q"), 0}));
}

// A batch is recorded in one transaction; when the database refuses one answer, those before
// it still stand, it and the later ones stay "sending" with their lines kept for the next start.
TEST_F(FiscalOutcomesTest, ARefusedAnswerMidBatchKeepsTheAnswersBeforeIt) {
  db().fiscal_send_failures = 2;
  const FiscalBatch batch = sending_batch(3);
  // SQLite's ABORT undoes the failing statement but leaves the transaction open, so the work done
  // for s1 can still be committed.
  store_.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sales WHEN NEW.id = 's2' "
              "BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  auto more = fiscal_apply_outcomes(db(), batch, all_accepted(3), kNow);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().code, "DB_ERROR");
  EXPECT_EQ(status_of("sale:s1"), "accepted");
  EXPECT_EQ(status_of("sale:s2"), "sending");
  EXPECT_EQ(status_of("sale:s3"), "sending");
  EXPECT_EQ(db().fiscal_send_failures, 2u);
  // Three lines although one row was accepted: the lines for s2 and s3 were written before the
  // database refused s2.
  EXPECT_EQ(journal_lines().size(), 3u);
}

TEST_F(FiscalOutcomesTest, MarkAcceptedTakesOnlyACheckedRowAndANumber) {
  store_.add_sale(FiscalSale{.id = "s1", .invoice_no = "INV-1", .total = 1000});
  // Each case breaks one rule only: a wrong status comes with a good number, and an empty or blank
  // number with the right status. The code returned therefore names the rule that was broken.
  struct Case {
    const char* status;
    const char* number;
    const char* code;
  } refused[] = {
      {"rejected", "N1", "FISCAL_BAD_STATE"}, {"queued", "N1", "FISCAL_BAD_STATE"},
      {"accepted", "N1", "FISCAL_BAD_STATE"}, {"needs_check", "", "VALIDATION"},
      {"needs_check", "   ", "VALIDATION"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.status) + " '" + c.number + "'");
    // A sandbox row: never final between cases.
    store_.exec("UPDATE fiscal_submissions SET test_mode = 1 WHERE id = 'sale:s1'");
    store_.set_status("sale:s1", c.status);
    // Together with the missing journal file below, the equal snapshots show that a refusal comes
    // before anything is written, on disk or in the database.
    const json before = store_.snapshot();
    auto r = mark_fiscal_accepted(db(), "sale:s1", c.number, std::nullopt, kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(store_.snapshot(), before);
    EXPECT_FALSE(fs::exists(journal()));
  }
  EXPECT_EQ(mark_fiscal_accepted(db(), "sale:none", "N1", std::nullopt, kNow).error().code, "FISCAL_NOT_FOUND");
}

TEST_F(FiscalOutcomesTest, MarkAcceptedJournalsRecordsAndAudits) {
  // Once with a user and once without. The sale's id differs, "mu-owner" then "mx", because both
  // rounds share one store, and the journal is removed so that each round finds exactly one line.
  for (const std::optional<std::string>& by : {std::optional<std::string>("u-owner"), std::optional<std::string>()}) {
    const std::string doc = "m" + by.value_or("x");
    const std::string id = "sale:" + doc;
    SCOPED_TRACE(id);
    fs::remove(journal());
    store_.add_sale(FiscalSale{.id = doc, .invoice_no = "INV-" + doc, .total = 1000});
    // Starts from a sandbox row with an error, so the checks below show that acceptance by hand
    // sets test_mode back to 0 and clears the error code.
    store_.exec("UPDATE fiscal_submissions SET status = 'needs_check', test_mode = 1, last_error_code = 'E' "
                "WHERE id = '" + id + "'");
    ASSERT_TRUE(mark_fiscal_accepted(db(), id, " N-7 ", by, kNow).ok());
    // The number is kept as typed, spaces included, in the row, the sale, the journal and the
    // audit entry; blanks count only when there is nothing else.
    EXPECT_EQ(store_.rows("SELECT status, fiscal_invoice_no, qr_payload, test_mode, last_error_code, answered_at "
                          "FROM fiscal_submissions WHERE id = '" + id + "'")[0],
              json::parse(R"(["accepted"," N-7 ",null,0,null,50000])"));
    EXPECT_EQ(store_.rows("SELECT fbr_status, fbr_invoice_no FROM sales WHERE id = '" + doc + "'")[0],
              json::parse(R"(["accepted"," N-7 "])"));
    EXPECT_EQ(journal_lines(),
              std::vector<std::string>{"{\"answeredAt\":50000,\"docId\":\"" + doc +
                                       "\",\"docType\":\"sale\",\"fiscalInvoiceNo\":\" N-7 \",\"qrPayload\":null,"
                                       "\"status\":\"accepted\",\"submissionId\":\"" + id + "\",\"testMode\":0}"});
    // The same user is entered as the one who acted and the one who approved; without a user both
    // are null.
    EXPECT_EQ(store_.rows("SELECT action, entity_id, details, user_id, approved_by FROM audit_log "
                          "WHERE entity_id = '" + id + "'"),
              json::array({json::array({"fiscal.marked_accepted", id, R"({"fiscalInvoiceNo":" N-7 "})", or_null(by),
                                        or_null(by)})}));
  }
}

}  // namespace
}  // namespace qiv
