// The fiscal worker's pass as sequences on the fiscal test store, driven by a fake clock and a
// scripted gateway whose every operation first checks that the database mutex is free: what a
// pass sends, records and answers; what still runs while sending is paused or backing off; a
// claim that finds its row moved; a return sent in the pass whose lookup accepted its sale; a
// manual acceptance racing a lookup of the same row; rows that build no document among the
// oldest; a linked PC that sends only once the relay's status is read; and each final answer
// on disk before the next document goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/fiscal/recovery.h"
#include "libs/core/records/fiscal.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/fiscal_files.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::FiscalProduct;
using testing::FiscalReturn;
using testing::FiscalSale;
using testing::FiscalSaleLine;
using testing::FiscalStore;

constexpr std::int64_t kStart = 10'000'000;

// What the relay reports for a shop still testing.
FiscalCloudStatus sandbox_status() {
  FiscalCloudStatus status;
  status.stage = "sandbox";
  status.sandbox = true;
  return status;
}

// A relay that answers from a script. Each operation first checks that the caller let go of
// the database mutex; a call made under it is counted and fails the test.
class ScriptedGateway final : public FiscalGateway {
 public:
  explicit ScriptedGateway(std::mutex& db_mutex) : db_mutex_(db_mutex) {}

  // Forgets the script and what was asked.
  void reset() {
    submitted.clear();
    looked_up.clear();
    status_calls = 0;
    submit_answers.clear();
    lookup_answers.clear();
    status_answer.reset();
    during_lookup = nullptr;
    during_status = nullptr;
    on_submit = nullptr;
    sent_sandbox.clear();
  }

  std::string_view authority_name() const override { return "fbr"; }
  bool resubmit_is_safe() const override { return false; }

  FiscalOutcome fiscal_submit(const FiscalCredential& credential, const FiscalDocument& document) const override {
    check_mutex_free();
    submitted.push_back(document.doc_id);
    sent_sandbox.push_back(credential.sandbox);
    if (on_submit) on_submit(document.doc_id);
    auto it = submit_answers.find(document.doc_id);
    return it != submit_answers.end() ? it->second : FiscalOutcome::accepted("N-" + document.doc_id, "Q");
  }
  LookupOutcome fiscal_lookup(const FiscalCredential&, const FiscalDocument& document) const override {
    check_mutex_free();
    looked_up.push_back(document.doc_id);
    if (during_lookup) during_lookup(document.doc_id);
    auto it = lookup_answers.find(document.doc_id);
    return it != lookup_answers.end() ? it->second : LookupOutcome::not_found();
  }
  FiscalOutcome fiscal_stage_check(const FiscalCredential&, std::string_view) const override {
    check_mutex_free();
    return FiscalOutcome::accepted("", "");
  }
  std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential&) const override {
    check_mutex_free();
    ++status_calls;
    if (during_status) during_status();
    return status_answer;
  }

  mutable std::vector<std::string> submitted;
  mutable std::vector<bool> sent_sandbox;  // each submit's credential flag
  mutable std::vector<std::string> looked_up;
  mutable int status_calls = 0;
  mutable int calls_under_mutex = 0;
  std::map<std::string, FiscalOutcome> submit_answers;
  std::map<std::string, LookupOutcome> lookup_answers;
  std::optional<FiscalCloudStatus> status_answer;
  // Run inside a lookup, a status call or a submit, as another thread of the shop would while
  // the relay is slow.
  std::function<void(const std::string& doc_id)> during_lookup;
  std::function<void()> during_status;
  std::function<void(const std::string& doc_id)> on_submit;

 private:
  void check_mutex_free() const {
    if (!db_mutex_.try_lock()) {
      ++calls_under_mutex;
      return;
    }
    db_mutex_.unlock();
  }
  std::mutex& db_mutex_;
};

class FiscalQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(fresh_store()); }
  void TearDown() override { EXPECT_EQ(gateway_.calls_under_mutex, 0) << "a gateway call held the database mutex"; }

  // A new store with the product every sale sells, the clock back at the start, the script
  // forgotten: each case of a table starts here.
  void fresh_store() {
    store_ = std::make_unique<FiscalStore>();
    ASSERT_NO_FATAL_FAILURE(store_->open());
    std::filesystem::create_directories(db().data_dir);
    store_->add_product(FiscalProduct{.id = "fp1", .name = "Panadol", .strength = "500mg", .pct_code = "3004.9099"});
    gateway_.reset();
    now_ = kStart;
  }

  DbState& db() { return store_->state(); }

  // The shop's own token, so that the pass has a credential while not linked.
  void give_token(bool sandbox = false) {
    ASSERT_TRUE(save_fiscal_token(db(), SecretString(std::string("shop-token")), sandbox).ok());
  }

  // Sales s{from}..s{to} of one line each, made a millisecond apart after go-live (queued).
  void add_sales(int from, int to) {
    for (int i = from; i <= to; ++i) {
      const std::string id = "s" + std::to_string(i);
      store_->add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .created_at = testing::kGoLiveAt + i,
                                 .total = 100});
      store_->add_sale_line(id, FiscalSaleLine{.id = "l-" + id, .product_id = "fp1"});
    }
  }

  bool pass() { return fiscal_queue_pass(db_mutex_, db(), gateway_, [this] { return now_; }); }

  std::string status_of(const std::string& id) {
    return store_->scalar("SELECT status FROM fiscal_submissions WHERE id = '" + id + "'").get<std::string>();
  }
  json statuses() { return store_->rows("SELECT id, status FROM fiscal_submissions ORDER BY id"); }

  std::vector<std::string> journal_lines() {
    std::vector<std::string> lines;
    std::stringstream s(testing::file_text(fiscal_journal_path(db().data_dir)).value_or(""));
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<FiscalStore> store_;
  std::mutex db_mutex_;
  ScriptedGateway gateway_{db_mutex_};
  std::int64_t now_ = kStart;
};

TEST_F(FiscalQueueTest, WithoutACredentialNothingIsAskedButTheRefreshStillWaits) {
  add_sales(1, 2);
  gateway_.status_answer = sandbox_status();
  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.status_calls, 0);
  EXPECT_TRUE(gateway_.submitted.empty());
  EXPECT_EQ(db().fiscal_status_refresh_at, kStart + 600'000);
  EXPECT_EQ(db().fiscal_lookup_at, kStart + 600'000);
  EXPECT_EQ(statuses(), json::parse(R"([["sale:s1","queued"],["sale:s2","queued"]])"));
}

TEST_F(FiscalQueueTest, AStoreThatStoppedReportingSendsNothing) {
  for (const char* authority : {"NULL", "''"}) {
    SCOPED_TRACE(authority);
    ASSERT_NO_FATAL_FAILURE(fresh_store());
    give_token();
    add_sales(1, 1);
    store_->exec(std::string("UPDATE store SET fiscal_authority = ") + authority + " WHERE id = 'store-1'");
    EXPECT_FALSE(pass());
    EXPECT_TRUE(gateway_.submitted.empty());
    EXPECT_EQ(status_of("sale:s1"), "queued");
  }
}

TEST_F(FiscalQueueTest, OnlyAFullBatchWithoutAFailureAsksForTheNextPassAtOnce) {
  struct Case {
    const char* name;
    int sales;
    std::optional<FiscalOutcome> s7;  // the answer for the seventh sale; accepted by default
    bool more;
    std::int64_t next_send_at;
  };
  const std::vector<Case> cases{
      {"twenty accepted", 20, std::nullopt, true, 0},
      {"nineteen accepted", 19, std::nullopt, false, 0},
      {"twenty, one refused", 20, FiscalOutcome::rejected("E1", "bad document"), true, 0},
      {"twenty, one not delivered", 20, FiscalOutcome::not_delivered("relay busy"), false, kStart + 30'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh_store());
    if (c.s7) gateway_.submit_answers.emplace("s7", *c.s7);
    give_token();
    add_sales(1, c.sales);
    if (c.sales == 20) add_sales(21, 21);  // one more than a batch holds: it waits for the next pass
    EXPECT_EQ(pass(), c.more);
    ASSERT_EQ(gateway_.submitted.size(), static_cast<std::size_t>(c.sales));
    EXPECT_EQ(db().fiscal_next_send_at, c.next_send_at);
    EXPECT_EQ(status_of("sale:s1"), "accepted");
    EXPECT_EQ(store_->scalar("SELECT fbr_status || ' ' || fbr_invoice_no FROM sales WHERE id = 's1'"), "accepted N-s1");
    if (c.sales == 20) {
      EXPECT_EQ(status_of("sale:s21"), "queued");
    }
  }
}

TEST_F(FiscalQueueTest, PausedOrBackingOffTheOtherStepsStillRun) {
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "backing off");
    ASSERT_NO_FATAL_FAILURE(fresh_store());
    give_token();
    add_sales(1, 3);
    if (paused) {
      db().fiscal_paused_reason = "the token was refused";
    } else {
      db().fiscal_next_send_at = kStart + 1;
    }
    // s1 claimed long ago and never answered; s2 could not be told; s3 waits in the queue.
    store_->run("UPDATE fiscal_submissions SET status = 'sending', sent_at = ?1 WHERE id = 'sale:s1'",
               {kStart - 120'001});
    store_->set_status("sale:s2", "needs_check");
    gateway_.status_answer = sandbox_status();
    gateway_.lookup_answers.emplace("s2", LookupOutcome::found("FBR-2", "QR-2"));

    EXPECT_FALSE(pass());
    EXPECT_EQ(gateway_.status_calls, 1);
    EXPECT_TRUE(testing::file_text(fiscal_status_path(db().data_dir)).has_value());
    // The stale claim is released for a check and looked up in the same pass (not found: back
    // in the queue), the unknown one is found accepted, and nothing is sent.
    EXPECT_EQ(gateway_.looked_up, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_TRUE(gateway_.submitted.empty());
    EXPECT_EQ(statuses(),
              json::parse(R"([["sale:s1","queued"],["sale:s2","accepted"],["sale:s3","queued"]])"));
  }
}

TEST_F(FiscalQueueTest, TheRefreshAndTheLookupsComeEveryTenMinutes) {
  give_token();
  gateway_.status_answer = sandbox_status();
  const std::vector<std::pair<std::int64_t, int>> passes{{0, 1}, {599'999, 1}, {600'000, 2}, {1'199'999, 2}};
  for (const auto& [after, calls] : passes) {
    now_ = kStart + after;
    pass();
    EXPECT_EQ(gateway_.status_calls, calls) << after;
  }
  EXPECT_EQ(db().fiscal_lookup_at, kStart + 1'200'000);
}

TEST_F(FiscalQueueTest, AClaimThatFindsItsRowMovedSendsNothing) {
  give_token();
  add_sales(1, 3);
  // As if a command had moved s2 while the batch was being claimed.
  store_->exec(
      "CREATE TEMP TRIGGER move_s2 AFTER UPDATE OF status ON fiscal_submissions "
      "WHEN NEW.id = 'sale:s1' AND NEW.status = 'sending' "
      "BEGIN UPDATE fiscal_submissions SET status = 'needs_check' WHERE id = 'sale:s2'; END");
  auto picked = fiscal_pick_batch(db(), now_);
  ASSERT_FALSE(picked.ok());
  EXPECT_EQ(picked.error().code, "GUARD_FAILED");
  EXPECT_NE(picked.error().message.find("GUARD_FAILED:1:1:0"), std::string::npos) << picked.error().message;

  EXPECT_FALSE(pass());
  EXPECT_TRUE(gateway_.submitted.empty());
  EXPECT_EQ(statuses(), json::parse(R"([["sale:s1","queued"],["sale:s2","queued"],["sale:s3","queued"]])"));
  EXPECT_EQ(store_->scalar("SELECT sum(attempts) FROM fiscal_submissions"), 0);
}

TEST_F(FiscalQueueTest, AReturnGoesInThePassWhoseLookupAcceptedItsSale) {
  give_token();
  add_sales(1, 1);
  store_->add_return(FiscalReturn{.id = "r1", .return_no = "RET-1", .sale_id = "s1", .created_at = kStart - 5,
                                 .amount = 100, .refund_account_id = std::string(testing::kCashAccount)});
  store_->add_return_line("r1", "rl1", "l-s1", 1, 100);
  store_->set_status("sale:s1", "needs_check");
  ASSERT_EQ(status_of("return:r1"), "queued");
  gateway_.lookup_answers.emplace("s1", LookupOutcome::found("FBR-1", "QR-1"));

  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.looked_up, std::vector<std::string>{"s1"});
  EXPECT_EQ(gateway_.submitted, std::vector<std::string>{"r1"});
  EXPECT_EQ(statuses(), json::parse(R"([["return:r1","accepted"],["sale:s1","accepted"]])"));
  EXPECT_EQ(store_->scalar("SELECT fbr_status || ' ' || fbr_invoice_no FROM sale_returns WHERE id = 'r1'"),
            "accepted N-r1");
}

// The shop types the number it found at the authority while the relay is still looking the same
// document up; the lookup then finds it too, under another number.
TEST_F(FiscalQueueTest, AManualAcceptanceDuringALookupOfTheSameRowStands) {
  give_token();
  add_sales(1, 1);
  store_->set_status("sale:s1", "needs_check");
  gateway_.lookup_answers.emplace("s1", LookupOutcome::found("FBR-RELAY", "QR-RELAY"));
  std::optional<Result<void, AppError>> typed;
  gateway_.during_lookup = [&](const std::string&) {
    std::thread command([&] {
      std::lock_guard lock(db_mutex_);
      typed = mark_fiscal_accepted(db(), "sale:s1", "FBR-TYPED", std::string("u-owner"), now_);
    });
    command.join();
  };

  EXPECT_FALSE(pass());
  ASSERT_TRUE(typed.has_value());
  ASSERT_TRUE(typed->ok()) << typed->error().message;
  const json row = store_->rows(
      "SELECT status, fiscal_invoice_no, test_mode FROM fiscal_submissions WHERE id = 'sale:s1'");
  EXPECT_EQ(row, json::parse(R"([["accepted","FBR-TYPED",0]])"));
  EXPECT_EQ(store_->scalar("SELECT fbr_invoice_no FROM sales WHERE id = 's1'"), "FBR-TYPED");
  // Both answers are on disk, the typed one first; the lookup's database write was refused.
  const std::vector<std::string> lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(read_journal_line(lines[0])->fiscal_invoice_no, "FBR-TYPED");
  EXPECT_EQ(read_journal_line(lines[1])->fiscal_invoice_no, "FBR-RELAY");

  const json before = store_->snapshot();
  ASSERT_TRUE(replay_fiscal_journal(db(), now_ + 1).ok());
  EXPECT_EQ(store_->snapshot(), before);
}

// Sales that build no document (no line left, the sale gone) among the oldest rows: the pick
// reads on past them and sends the rest twenty at a time in their order; each such row stays
// queued, unsent, is logged once and counted for the page.
TEST_F(FiscalQueueTest, RowsThatBuildNoDocumentNeverHoldBackTheRest) {
  testing::LanWarnings warnings("qiv::fiscal");
  ASSERT_TRUE(warnings.start(db().data_dir.parent_path()));
  give_token();
  for (int i = 1; i <= 20; ++i) {
    const std::string id = "u" + std::to_string(i);
    store_->add_sale(FiscalSale{.id = id, .invoice_no = "INV-" + id, .created_at = testing::kGoLiveAt + i,
                               .total = 100});
  }
  store_->exec("UPDATE sales SET deleted_at = 5 WHERE id = 'u20'");
  add_sales(21, 45);

  EXPECT_TRUE(pass());
  std::vector<std::string> oldest;
  for (int i = 21; i <= 40; ++i) oldest.push_back("s" + std::to_string(i));
  EXPECT_EQ(gateway_.submitted, oldest);
  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.submitted.size(), 25u);
  EXPECT_EQ(store_->scalar("SELECT count(*) FROM fiscal_submissions WHERE status = 'accepted'"), 25);
  EXPECT_EQ(store_->scalar("SELECT count(*) FROM fiscal_submissions WHERE doc_id LIKE 'u%' AND status = 'queued' "
                           "AND attempts = 0"),
            20);

  EXPECT_EQ(fiscal_token_status_to_value(fiscal_token_state(db()))["unreportable"], 20);
  const std::vector<std::string> logged = warnings.take();
  ASSERT_EQ(logged.size(), 20u) << ::testing::PrintToString(logged);
  EXPECT_EQ(logged.front(), "fiscal submission sale:u1 cannot be reported: it has no line whose product is there");
  EXPECT_EQ(logged.back(), "fiscal submission sale:u20 cannot be reported: the sale is not there");
}

// A linked PC's sandbox flag is the relay's status alone. It sends nothing until a status read
// of this run has answered (asking every 30 s while none does), and after a token is saved
// nothing until the status is read again; a read that a token save overtook does not count.
TEST_F(FiscalQueueTest, ALinkedPcSendsOnlyOnceTheRelaysStatusIsRead) {
  ASSERT_TRUE(testing::write_cloud_login(db(), testing::cloud_login_for(testing::kStoreId)));
  add_sales(1, 1);
  const auto checking = [&] { return fiscal_token_state(db()).checking_connection; };

  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.status_calls, 1);
  EXPECT_TRUE(gateway_.submitted.empty());
  EXPECT_TRUE(checking());
  now_ += 29'999;
  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.status_calls, 1);
  EXPECT_EQ(status_of("sale:s1"), "queued");

  now_ += 1;
  gateway_.status_answer = sandbox_status();
  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.status_calls, 2);
  EXPECT_EQ(gateway_.sent_sandbox, std::vector<bool>{true});
  EXPECT_EQ(store_->rows("SELECT status, test_mode FROM fiscal_submissions WHERE id = 'sale:s1'"),
            json::parse(R"([["accepted",1]])"));
  EXPECT_FALSE(checking());

  // The shop's profile moves on while a token is being saved during the read.
  add_sales(2, 2);
  gateway_.status_answer->stage = "tests_passed";
  gateway_.status_answer->sandbox = false;
  bool saved_during_read = false;
  gateway_.during_status = [&] {
    if (std::exchange(saved_during_read, true)) return;
    std::thread command([&] {
      std::lock_guard lock(db_mutex_);
      EXPECT_TRUE(save_fiscal_token(db(), SecretString(std::string("live-token")), false).ok());
    });
    command.join();
  };
  ASSERT_TRUE(save_fiscal_token(db(), SecretString(std::string("sandbox-token")), true).ok());
  EXPECT_TRUE(checking());
  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.status_calls, 3);
  EXPECT_EQ(gateway_.submitted.size(), 1u);
  EXPECT_TRUE(checking());
  // The next pass asks at once, and the sale goes with the flag that read gave.
  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.status_calls, 4);
  EXPECT_EQ(gateway_.sent_sandbox, (std::vector<bool>{true, false}));
  EXPECT_EQ(store_->rows("SELECT status, test_mode FROM fiscal_submissions WHERE id = 'sale:s2'"),
            json::parse(R"([["accepted",0]])"));
}

// Each final answer is on disk before the next document goes, so a crash in a batch costs at
// most the answer in flight; answers that are not final have no line.
TEST_F(FiscalQueueTest, EachFinalAnswerIsJournalledBeforeTheNextDocumentGoes) {
  give_token();
  add_sales(1, 4);
  gateway_.submit_answers.emplace("s2", FiscalOutcome::not_delivered("relay busy"));
  gateway_.submit_answers.emplace("s3", FiscalOutcome::rejected("E1", "bad document"));
  std::vector<std::size_t> lines_at_submit;
  gateway_.on_submit = [&](const std::string&) { lines_at_submit.push_back(journal_lines().size()); };

  EXPECT_FALSE(pass());
  EXPECT_EQ(lines_at_submit, (std::vector<std::size_t>{0, 1, 1, 2}));
  EXPECT_EQ(journal_lines().size(), 3u);
  EXPECT_EQ(statuses(), json::parse(R"([["sale:s1","accepted"],["sale:s2","queued"],["sale:s3","rejected"],)"
                                    R"(["sale:s4","accepted"]])"));
}

// A journal that cannot take an answer stops the batch there: the answers before it are
// recorded, the one it refused and the documents not yet sent stay "sending" for the stale
// release, and no back-off is counted.
TEST_F(FiscalQueueTest, AJournalFailureStopsTheBatchAtThatAnswer) {
  give_token();
  add_sales(1, 3);
  const std::filesystem::path journal = fiscal_journal_path(db().data_dir);
  // After the first line the journal's name is taken by a folder, which no append can open.
  db().after_fiscal_journal_line = [&] {
    std::filesystem::rename(journal, std::filesystem::path(journal.string() + ".first"));
    std::filesystem::create_directory(journal);
  };

  EXPECT_FALSE(pass());
  EXPECT_EQ(gateway_.submitted, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(statuses(), json::parse(R"([["sale:s1","accepted"],["sale:s2","sending"],["sale:s3","sending"]])"));
  EXPECT_EQ(db().fiscal_next_send_at, 0);
  EXPECT_EQ(db().fiscal_send_failures, 0u);
}

}  // namespace
}  // namespace qiv
