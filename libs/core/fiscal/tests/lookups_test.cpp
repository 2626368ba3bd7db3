// Needs-check lookups on the fiscal test store: what is picked (order, the cap of 20, linked or
// not), when a batch is made, the gateway asked for every document in order, and how the
// answers are recorded, journal first.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/lookups.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FiscalProduct;
using testing::FiscalReturn;
using testing::FiscalSale;
using testing::FiscalSaleLine;
using testing::FiscalStore;

// Later than the creation times used below, so an updated_at of 70,000 marks a row that was
// written and a value such as 10,002 one that was left alone.
constexpr std::int64_t kNow = 70'000;

// Answers each document's lookup from a script (Failed when unscripted) and records what it
// was asked, in order. Nothing else is called here.
class ScriptedLookups final : public FiscalGateway {
 public:
  std::map<std::string, LookupOutcome> answers;  // by doc id
  // Mutable because the gateway's methods are const, yet the double has to note each call.
  mutable std::vector<std::string> asked;        // doc ids
  mutable std::vector<std::pair<std::string, bool>> credentials;

  std::string_view authority_name() const override { return "fbr"; }
  bool resubmit_is_safe() const override { return false; }
  FiscalOutcome fiscal_submit(const FiscalCredential&, const FiscalDocument&) const override {
    // Marks the test as failed without leaving the function, which still has to return an outcome.
    ADD_FAILURE() << "a lookup step never submits";
    return FiscalOutcome::not_delivered("unexpected");
  }
  LookupOutcome fiscal_lookup(const FiscalCredential& credential, const FiscalDocument& document) const override {
    asked.push_back(document.doc_id);
    credentials.emplace_back(std::string(credential.token.str()), credential.sandbox);
    auto it = answers.find(document.doc_id);
    return it == answers.end() ? LookupOutcome::failed() : it->second;
  }
  FiscalOutcome fiscal_stage_check(const FiscalCredential&, std::string_view) const override {
    return FiscalOutcome::not_delivered("unexpected");
  }
  std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential&) const override { return std::nullopt; }
};

// Runs the lookups on a store with one product. The helpers make numbered sales in a given status
// and turn picks and the journal into plain lists that can be compared whole.
class FiscalLookupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    // The journal's path is derived from this directory, so it has to exist before an answer is
    // recorded.
    fs::create_directories(db().data_dir);
    store_.add_product(FiscalProduct{.id = "p-panadol", .name = "Panadol", .strength = "500mg", .tax_bps = 1800});
  }

  // The store's own state, not a copy: tests take the store id or the connection out of it to act
  // as if no store were open, and put them back afterwards.
  DbState& db() { return store_.state(); }

  // `n` sales "{prefix}{i}" in `status`, made at 10,000 + `offset` + i (so older ones first),
  // on `device`, each with one line.
  void sales(const std::string& prefix, int n, const std::string& status, std::int64_t offset = 0,
             const char* device = testing::kCounterDevice) {
    for (int i = 1; i <= n; ++i) {
      // Padded to two digits so that text order matches number order up to 99; the pick test
      // selects 'n13' to 'n25' by text and relies on it.
      const std::string id = prefix + (i < 10 ? "0" : "") + std::to_string(i);
      store_.add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .created_at = 10'000 + offset + i,
                                 .total = 100, .device_id = std::string(device)});
      // Needed for the pick: a sale without a live line cannot be built into a document and would
      // be skipped.
      store_.add_sale_line(id, FiscalSaleLine{.id = id + "-l", .product_id = "p-panadol"});
      store_.set_status("sale:" + id, status);
    }
  }

  // An error also gives an empty list, but by then the expectation has already marked the test as
  // failed.
  std::vector<std::string> picked(bool linked) {
    auto documents = fiscal_pick_lookup_documents(store_.conn(), testing::kStoreId, linked);
    EXPECT_TRUE(documents.ok()) << documents.error().message;
    std::vector<std::string> ids;
    if (documents.ok()) {
      for (const LookupDocument& d : documents.value()) ids.push_back(d.doc_id);
    }
    return ids;
  }

  // Must pad the numbers the same way as sales(), or the expected ids would not match.
  static std::vector<std::string> names(const std::string& prefix, int from, int to) {
    std::vector<std::string> ids;
    for (int i = from; i <= to; ++i) ids.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
    return ids;
  }
  static std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  // A journal that was never written cannot be opened and reads as no lines.
  std::vector<std::string> journal_lines() {
    std::ifstream in(fiscal_journal_path(db().data_dir), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  FiscalStore store_;
};

TEST_F(FiscalLookupsTest, ThePickTakesTheOldestNeedsCheckRowsThenRejectedOnesWhenLinked) {
  {
    SCOPED_TRACE("25 needs-check and 5 rejected, linked: the 20 oldest needs-check");
    // Made at 10,101 to 10,125, later than the rejected rows at 10,001 to 10,005. By age alone the
    // rejected ones would come first.
    sales("n", 25, "needs_check", 100);
    sales("r", 5, "rejected");  // older, but rejected rows only fill what is left
    EXPECT_EQ(picked(true), names("n", 1, 20));
    EXPECT_EQ(picked(false), names("n", 1, 20));
  }
  {
    SCOPED_TRACE("12 needs-check and 15 rejected, linked: all 12 and the 8 oldest rejected");
    // Takes 13 rows out and leaves n01 to n12, so 20 - 12 = 8 places are free for rejected rows.
    store_.exec("UPDATE fiscal_submissions SET status = 'accepted', test_mode = 1 WHERE doc_id BETWEEN 'n13' AND 'n25'");
    // Made from 10,051 on, after r01 to r05. The eight free places therefore go to those five and
    // then to q01, q02 and q03.
    sales("q", 10, "rejected", 50);
    // Rejected now: r01..r05 (oldest), q01..q10.
    EXPECT_EQ(picked(true), joined(names("n", 1, 12), joined(names("r", 1, 5), names("q", 1, 3))));
    EXPECT_EQ(picked(false), names("n", 1, 12)) << "unlinked: no rejected row";
  }
}

TEST_F(FiscalLookupsTest, UnbuildableRowsAndEmptyPosIdsAreLeftWhereTheyAre) {
  // Without a link to the cloud, a sale needs its device's POS id to be looked up. Emptying this
  // one drops the counter's sales from the unlinked pick, while the linked pick still takes them.
  store_.exec("UPDATE devices SET fiscal_pos_id = '' WHERE id = 'dev-a'");
  sales("a", 2, "needs_check", 0);                           // the counter's: no POS id
  sales("m", 2, "needs_check", 10, testing::kMainDevice);    // the main PC's
  sales("x", 1, "rejected", 20, testing::kMainDevice);
  // A sale with no live line left cannot be built.
  store_.add_sale(FiscalSale{.id = "gone", .invoice_no = "INV-G", .created_at = 10'001, .total = 100,
                             .device_id = std::string(testing::kMainDevice)});
  // As old as a01, so it would come near the front of the pick if it could be built.
  store_.set_status("sale:gone", "needs_check");

  EXPECT_EQ(picked(false), (std::vector<std::string>{"m01", "m02"}));
  EXPECT_EQ(picked(true), (std::vector<std::string>{"a01", "a02", "m01", "m02", "x01"}));
  EXPECT_EQ(picked(true), (std::vector<std::string>{"a01", "a02", "m01", "m02", "x01"})) << "skipped every time";
  // Being skipped does not change the row: it keeps its status and is passed over again at the
  // next pick.
  EXPECT_EQ(store_.scalar("SELECT status FROM fiscal_submissions WHERE id = 'sale:gone'"), "needs_check");

  // The rows that were picked a moment ago are still there; the empty authority alone makes the
  // list empty, and it does so without an error.
  store_.exec("UPDATE store SET fiscal_authority = '' WHERE id = 'store-1'");
  EXPECT_TRUE(picked(true).empty()) << "a store that does not report looks nothing up";
}

TEST_F(FiscalLookupsTest, TheExistenceCheckSeesLiveRowsOfThisStore) {
  struct Case {
    const char* name;
    // Runs on top of what the earlier cases left, so the order of the table matters: the same row
    // goes from queued to rejected, to needs_check and then to deleted. The last case puts a
    // temporary table in front of the real one, and the failing query must read as "nothing to
    // look up".
    const char* arrange;
    bool unlinked;
    bool linked;
  } cases[] = {
      {"nothing to look up", "", false, false},
      {"a rejected row", "UPDATE fiscal_submissions SET status = 'rejected' WHERE id = 'sale:s01'", false, true},
      {"a needs-check row", "UPDATE fiscal_submissions SET status = 'needs_check' WHERE id = 'sale:s01'", true, true},
      {"deleted", "UPDATE fiscal_submissions SET deleted_at = 5 WHERE id = 'sale:s01'", false, false},
      {"another store's", "INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, "
                          "created_at, updated_at) VALUES ('sale:o', 'store-2', 'fbr', 'sale', 'o', 'needs_check', 1, 1)",
       false, false},
      {"the query fails", "CREATE TEMP TABLE fiscal_submissions (x)", false, false},
  };
  sales("s", 1, "queued");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.arrange) store_.exec(c.arrange);
    EXPECT_EQ(fiscal_needs_lookup(db(), false), c.unlinked);
    EXPECT_EQ(fiscal_needs_lookup(db(), true), c.linked);
  }
  store_.exec("DROP TABLE temp.fiscal_submissions");
  store_.exec("UPDATE fiscal_submissions SET status = 'needs_check', deleted_at = NULL WHERE id = 'sale:s01'");
  ASSERT_TRUE(fiscal_needs_lookup(db(), false));
  // Taken out and put back around the check. The row does need a lookup, as just asserted, so the
  // false can only come from the missing store id; the same goes for the connection below.
  std::optional<std::string> store_id = std::exchange(db().store_id, std::nullopt);
  EXPECT_FALSE(fiscal_needs_lookup(db(), false));
  db().store_id = std::move(store_id);
  StoreConnectionPtr conn = std::move(db().connection);
  EXPECT_FALSE(fiscal_needs_lookup(db(), false));
  db().connection = std::move(conn);
}

TEST_F(FiscalLookupsTest, ABatchNeedsACredentialButIgnoresThePauseAndTheBackOff) {
  sales("n", 2, "needs_check");
  sales("r", 1, "rejected");
  ASSERT_TRUE(fiscal_needs_lookup(db(), false));
  {
    SCOPED_TRACE("no credential: none although rows need a lookup");
    // Having no credential is a good result that holds no batch, not an error.
    auto batch = fiscal_lookup_batch(db(), kNow);
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    EXPECT_FALSE(batch.value());
  }
  ASSERT_TRUE(save_fiscal_token(db(), SecretString(std::string("shop-token")), true).ok());
  // Set together with a back-off that ends 600,000 after kNow, so either one would be in force at
  // the time of the call.
  db().fiscal_paused_reason = "The FBR token was refused";
  db().fiscal_next_send_at = kNow + 600'000;
  // Taken after the token is saved, so the comparison below covers only what making the batch
  // does.
  const json before = store_.snapshot();
  {
    SCOPED_TRACE("paused and backing off: still picked, with the same credential, nothing claimed");
    auto batch = fiscal_lookup_batch(db(), kNow);
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    ASSERT_TRUE(batch.value());
    EXPECT_EQ(batch.value()->credential.token.str(), "shop-token");
    EXPECT_TRUE(batch.value()->credential.sandbox);
    ASSERT_EQ(batch.value()->documents.size(), 2u);
    const LookupDocument& first = batch.value()->documents[0];
    EXPECT_EQ(first.submission_id, "sale:n01");
    EXPECT_EQ(first.doc_type, "sale");
    EXPECT_EQ(first.doc_id, "n01");
    EXPECT_EQ(first.document.doc_no, "INV-n01");
    EXPECT_EQ(store_.snapshot(), before);
  }
  {
    SCOPED_TRACE("linked: the rejected row too, with the cloud login");
    // The login links the PC. That widens the pick from the two needs-check rows to the rejected
    // one as well, and the batch now carries a token other than the shop's.
    ASSERT_TRUE(testing::write_cloud_login(db(), testing::cloud_login_for(testing::kStoreId)));
    auto batch = fiscal_lookup_batch(db(), kNow);
    ASSERT_TRUE(batch.ok()) << batch.error().message;
    ASSERT_TRUE(batch.value());
    EXPECT_EQ(batch.value()->documents.size(), 3u);
    EXPECT_NE(batch.value()->credential.token.str(), "shop-token");
  }
  {
    SCOPED_TRACE("nothing to pick: none");
    // No WHERE, so no row is left in a status that is looked up, although a credential is still
    // there.
    store_.exec("UPDATE fiscal_submissions SET status = 'queued'");
    auto batch = fiscal_lookup_batch(db(), kNow);
    ASSERT_TRUE(batch.ok());
    EXPECT_FALSE(batch.value());
  }
  {
    SCOPED_TRACE("without a store or a database");
    std::optional<std::string> store_id = std::exchange(db().store_id, std::nullopt);
    // A missing store id is an error even with nothing to pick, while a missing connection, just
    // below, gives a good result without a batch.
    EXPECT_EQ(fiscal_lookup_batch(db(), kNow).error().code, "DATABASE_LOCKED");
    db().store_id = std::move(store_id);
    StoreConnectionPtr conn = std::move(db().connection);
    auto batch = fiscal_lookup_batch(db(), kNow);
    ASSERT_TRUE(batch.ok());
    EXPECT_FALSE(batch.value());
    db().connection = std::move(conn);
  }
}

// A failed answer for n01 must not keep n02 and n03 from being asked, and n03, which has no
// script, fails as well.
TEST_F(FiscalLookupsTest, EveryDocumentIsLookedUpInOrderWhateverTheEarlierAnswers) {
  sales("n", 3, "needs_check");
  auto documents = fiscal_pick_lookup_documents(store_.conn(), testing::kStoreId, false);
  ASSERT_TRUE(documents.ok());
  ScriptedLookups gateway;
  gateway.answers["n01"] = LookupOutcome::failed();
  gateway.answers["n02"] = LookupOutcome::found("F-2", "F-2");
  const FiscalCredential credential{SecretString(std::string("tok")), false};
  // One result for each document, in the same order. Each carries the ids of its submission and
  // document, so the answers can be recorded later without the documents.
  const std::vector<LookupResult> results = lookup_each_document(gateway, credential, documents.value());
  EXPECT_EQ(gateway.asked, (std::vector<std::string>{"n01", "n02", "n03"}));
  // The count in parentheses makes three equal entries: the same credential is used for each call.
  EXPECT_EQ(gateway.credentials, (std::vector<std::pair<std::string, bool>>(3, {"tok", false})));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1].submission_id, "sale:n02");
  EXPECT_EQ(results[1].doc_type, "sale");
  EXPECT_EQ(results[1].doc_id, "n02");
  EXPECT_EQ(results[1].outcome, LookupOutcome::found("F-2", "F-2"));
  EXPECT_EQ(results[2].outcome, LookupOutcome::failed());
}

// Found is journalled then recorded accepted; NotFound re-queues a row still waiting for a
// check (never a rejected one); Failed changes nothing and is not counted.
TEST_F(FiscalLookupsTest, AnswersAreRecordedAsTheirKindSays) {
  sales("s", 4, "needs_check");
  store_.add_return(FiscalReturn{.id = "ret", .return_no = "RET-1", .sale_id = "s04", .created_at = 20'000});
  store_.set_status("sale:s04", "rejected");
  store_.set_status("return:ret", "needs_check");
  // The old number is planted to show what each answer does with it: found replaces it, not found
  // clears it, and failed leaves it, as does not found for a rejected row.
  store_.exec("UPDATE sales SET fbr_status = 'needs_check', fbr_invoice_no = 'OLD'");
  store_.exec("UPDATE sales SET fbr_status = 'rejected' WHERE id = 's04'");
  store_.exec("UPDATE sale_returns SET fbr_status = 'needs_check', fbr_invoice_no = 'OLD'");
  // Marks s03 as a test row, so that going back to the queue can be seen to reset the flag to 0.
  store_.exec("UPDATE fiscal_submissions SET test_mode = 1 WHERE id = 'sale:s03'");
  const std::vector<LookupResult> results = {
      {"sale:s01", "sale", "s01", LookupOutcome::found("F-1", "Q-1")},
      {"sale:s02", "sale", "s02", LookupOutcome::failed()},
      {"sale:s03", "sale", "s03", LookupOutcome::not_found()},
      {"sale:s04", "sale", "s04", LookupOutcome::not_found()},  // a linked PC's rejected row
      {"return:ret", "sale_return", "ret", LookupOutcome::not_found()},
  };
  auto applied = fiscal_apply_lookups(db(), results, false, kNow);
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  // Five results less the failed one. The rejected s04 is counted although its row does not
  // change.
  EXPECT_EQ(applied.value(), 4);
  // Only s01 and s03 have an updated_at of 70,000. The times 10,002 and 10,004 show that s02 and
  // s04 were not written at all.
  EXPECT_EQ(store_.rows("SELECT f.id, f.status, f.fiscal_invoice_no, f.qr_payload, f.answered_at, f.test_mode, "
                        "f.updated_at, s.fbr_status, s.fbr_invoice_no FROM fiscal_submissions f JOIN sales s ON "
                        "s.id = f.doc_id ORDER BY f.id"),
            json::parse(R"([
              ["sale:s01","accepted","F-1","Q-1",70000,0,70000,"accepted","F-1"],
              ["sale:s02","needs_check",null,null,null,0,10002,"needs_check","OLD"],
              ["sale:s03","queued",null,null,null,0,70000,"queued",null],
              ["sale:s04","rejected",null,null,null,0,10004,"rejected","OLD"]])"));
  // A return follows the same rule as a sale, but the mirrored status and number are in
  // sale_returns.
  EXPECT_EQ(store_.rows("SELECT f.status, r.fbr_status, r.fbr_invoice_no FROM fiscal_submissions f JOIN sale_returns "
                        "r ON r.id = f.doc_id"),
            json::parse(R"([["queued","queued",null]])"));
  // Only the found answer is journalled; going back to the queue leaves no line.
  const std::vector<std::string> lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(read_journal_line(lines[0]),
            (JournalLine{"sale:s01", "accepted", std::string("F-1"), std::string("Q-1"), 0}));

  SCOPED_TRACE("found in the sandbox: a test row, and testMode 1 in its line");
  // The earlier failed answer left s02 at needs_check, so it can still be accepted in this second
  // call.
  ASSERT_TRUE(fiscal_apply_lookups(db(), {{"sale:s02", "sale", "s02", LookupOutcome::found("T-2", "T-2")}}, true, kNow)
                  .ok());
  EXPECT_EQ(store_.rows("SELECT status, fiscal_invoice_no, test_mode FROM fiscal_submissions WHERE id = 'sale:s02'"),
            json::parse(R"([["accepted","T-2",1]])"));
  EXPECT_EQ(journal_lines().size(), 2u);
  EXPECT_EQ(read_journal_line(journal_lines()[1])->test_mode, 1);
}

// The first failure ends the application: the results before it stay recorded, it and the
// later ones are not.
TEST_F(FiscalLookupsTest, TheFirstFailureEndsTheApplication) {
  sales("s", 3, "needs_check");
  {
    SCOPED_TRACE("the journal cannot be written: the row is not recorded either");
    testing::FailingBackupFiles files;
    // Only the second append fails, with "no space left". The first result is thus journalled and
    // recorded in full before the failure on the second.
    files.fail(testing::FailingBackupFiles::Op::OpenAppend, 2, ENOSPC);
    auto applied = fiscal_apply_lookups(db(),
                                        {{"sale:s01", "sale", "s01", LookupOutcome::found("F-1", "F-1")},
                                         {"sale:s02", "sale", "s02", LookupOutcome::found("F-2", "F-2")},
                                         {"sale:s03", "sale", "s03", LookupOutcome::not_found()}},
                                        false, kNow, files);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().code, "IO_ERROR");
    // s03 would have gone back to the queue had it been reached; still being at needs_check shows
    // that the loop stopped at s02.
    EXPECT_EQ(store_.rows("SELECT status FROM fiscal_submissions ORDER BY id"),
              json::parse(R"([["accepted"],["needs_check"],["needs_check"]])"));
    EXPECT_EQ(journal_lines().size(), 1u);
  }
  {
    SCOPED_TRACE("found for a row accepted by hand meanwhile: journalled, then refused");
    // Stands for an operator who entered a number between the pick and the answer.
    store_.exec("UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = 'TYPED' WHERE id = 'sale:s02'");
    auto applied = fiscal_apply_lookups(db(),
                                        {{"sale:s02", "sale", "s02", LookupOutcome::found("F-2", "F-2")},
                                         {"sale:s03", "sale", "s03", LookupOutcome::not_found()}},
                                        false, kNow);
    ASSERT_FALSE(applied.ok());
    // The typed number is kept and not overwritten with F-2, and the refusal again stops the run
    // before s03.
    EXPECT_EQ(store_.rows("SELECT status, fiscal_invoice_no FROM fiscal_submissions WHERE id IN ('sale:s02', "
                          "'sale:s03') ORDER BY id"),
              json::parse(R"([["accepted","TYPED"],["needs_check",null]])"));
    // One line from the block above and one for F-2: the journal is written before the row is
    // tried, so the refused answer is still on disk.
    EXPECT_EQ(journal_lines().size(), 2u);
  }
  {
    SCOPED_TRACE("no database");
    StoreConnectionPtr conn = std::move(db().connection);
    auto applied = fiscal_apply_lookups(db(), {{"sale:s03", "sale", "s03", LookupOutcome::not_found()}}, false, kNow);
    // Put back before the assertions, because a fatal one would leave the test with the connection
    // still taken out.
    db().connection = std::move(conn);
    ASSERT_FALSE(applied.ok());
    // Recording without a connection is an error, unlike making a batch, which just gives none.
    // The answers would otherwise be lost without a word.
    EXPECT_EQ(applied.error().code, "DATABASE_LOCKED");
  }
}

}  // namespace
}  // namespace qiv
