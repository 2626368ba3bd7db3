// Every native move of a fiscal submission row, as one table: the status it starts in, the move,
// and what must hold afterwards on the row, on its sale's mirror and in the outbox.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "libs/core/fiscal/outcomes.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/core/testing/fiscal_store.h"
#include "libs/store_db/run_plan.h"

namespace qiv {
namespace {

using testing::FiscalSale;
using testing::FiscalStore;
using nlohmann::json;

constexpr std::int64_t kNow = 9'000;

enum class Move { Claim, Resend };

struct Transition {
  const char* name;
  const char* from;
  Move move;
  const char* error_code;  // "" when the move succeeds
  const char* to;
  json mirror;             // the sale's fbr_status afterwards
  std::int64_t outbox_rows;  // rows the move adds
};

class FiscalTransitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    store_.add_sale(FiscalSale{.id = "s1", .invoice_no = "INV-1", .total = 1000});
  }

  // The row as an answer would have left it: an error on it, answered in the sandbox, mirrored.
  void answered(const char* status) {
    store_.exec(std::string("UPDATE fiscal_submissions SET status = '") + status +
                "', last_error_code = 'E1', last_error_message = 'refused', test_mode = 1 WHERE id = 'sale:s1'");
    store_.exec(std::string("UPDATE sales SET fbr_status = '") + status + "', fbr_invoice_no = 'N-OLD' WHERE id = 's1'");
  }

  Result<void, AppError> apply(Move move) {
    if (move == Move::Resend) return resend_fiscal_submission(store_.state(), "sale:s1", std::nullopt, kNow);
    std::array<PlanStep, 1> plan{claim_step("sale:s1", kNow)};
    auto ran = run_plan(store_.conn(), plan);
    if (!ran.ok()) return err(AppError::from(ran.error()));
    return {};
  }

  json row() {
    return store_.rows("SELECT status, attempts, sent_at, updated_at, last_error_code, last_error_message, test_mode "
                       "FROM fiscal_submissions WHERE id = 'sale:s1'")[0];
  }

  FiscalStore store_;
};

TEST_F(FiscalTransitionsTest, EveryRowMovesAsItsTableSays) {
  const Transition table[] = {
      {"claim of a queued row", "queued", Move::Claim, "", "sending", "rejected", 1},
      {"claim of a row no longer queued", "needs_check", Move::Claim, "GUARD_FAILED", "needs_check", "needs_check", 0},
      {"resend of a rejected row", "rejected", Move::Resend, "", "queued", "queued", 2},
      {"resend of a needs-check row", "needs_check", Move::Resend, "", "queued", "queued", 2},
      {"resend of an accepted row", "accepted", Move::Resend, "FISCAL_BAD_STATE", "accepted", "accepted", 0},
      {"resend of a queued row", "queued", Move::Resend, "FISCAL_BAD_STATE", "queued", "queued", 0},
      {"resend of a sending row", "sending", Move::Resend, "FISCAL_BAD_STATE", "sending", "sending", 0},
      {"resend of a row before go-live", "before_go_live", Move::Resend, "FISCAL_BAD_STATE", "before_go_live",
       "before_go_live", 0},
  };
  for (const Transition& t : table) {
    SCOPED_TRACE(t.name);
    answered(t.from);
    // A claimed row keeps its mirror: set one the claim must not touch.
    if (t.move == Move::Claim && std::string(t.from) == "queued") {
      store_.exec("UPDATE fiscal_submissions SET test_mode = 0, last_error_code = NULL, last_error_message = NULL, "
                  "attempts = 2 WHERE id = 'sale:s1'");
      store_.exec("UPDATE sales SET fbr_status = 'rejected' WHERE id = 's1'");
    }
    const json before = row();
    const json before_snapshot = store_.snapshot();
    const std::int64_t outbox = store_.outbox_rows();

    auto moved = apply(t.move);
    EXPECT_EQ(moved.ok() ? std::string() : moved.error().code, t.error_code);
    const json after = row();
    EXPECT_EQ(after[0], t.to);
    EXPECT_EQ(store_.scalar("SELECT fbr_status FROM sales WHERE id = 's1'"), t.mirror);
    EXPECT_EQ(store_.outbox_rows() - outbox, t.outbox_rows);

    if (*t.error_code != '\0') {
      EXPECT_EQ(store_.snapshot(), before_snapshot) << "a refused move writes nothing";
    } else if (t.move == Move::Claim) {
      EXPECT_EQ(after, json::array({"sending", 3, kNow, kNow, nullptr, nullptr, 0}));
    } else {
      // Errors cleared, back to a live row; attempts and the last claim kept; the number gone.
      EXPECT_EQ(after, json::array({"queued", before[1], before[2], kNow, nullptr, nullptr, 0}));
      EXPECT_EQ(store_.scalar("SELECT fbr_invoice_no FROM sales WHERE id = 's1'"), nullptr);
    }
    // Back to a row the next case can move: only a live accepted row is final.
    store_.exec("UPDATE fiscal_submissions SET test_mode = 1 WHERE id = 'sale:s1'");
  }
}

TEST_F(FiscalTransitionsTest, ResendFindsOnlyALiveRowOfThisStore) {
  store_.exec("INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, "
              "updated_at) VALUES ('sale:x', 'store-2', 'fbr', 'sale', 'x', 'rejected', 1, 1)");
  store_.set_status("sale:s1", "rejected");
  store_.exec("UPDATE fiscal_submissions SET deleted_at = 5 WHERE id = 'sale:s1'");
  const json before = store_.snapshot();
  for (const char* id : {"sale:x", "sale:s1", "sale:none"}) {
    auto r = resend_fiscal_submission(store_.state(), id, std::nullopt, kNow);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error().code, "FISCAL_NOT_FOUND") << id;
  }
  EXPECT_EQ(store_.snapshot(), before);

  // No store id: no database open for a store.
  std::optional<std::string> store_id = std::exchange(store_.state().store_id, std::nullopt);
  EXPECT_EQ(resend_fiscal_submission(store_.state(), "sale:s1", std::nullopt, kNow).error().code, "DATABASE_LOCKED");
  store_.state().store_id = std::move(store_id);
}

// Each write of a resend stands alone: a refused later write keeps the earlier ones.
TEST_F(FiscalTransitionsTest, AResendStoppedHalfWayKeepsItsEarlierWrites) {
  struct Case {
    const char* name;
    const char* trigger;
    json mirror;
  } cases[] = {
      {"the mirror refused",
       "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF fbr_status ON sales BEGIN SELECT RAISE(ABORT, 'mirror refused'); END",
       "rejected"},
      {"the audit row refused",
       "CREATE TEMP TRIGGER refuse BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit refused'); END",
       "queued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answered("rejected");
    store_.exec(c.trigger);
    auto r = resend_fiscal_submission(store_.state(), "sale:s1", std::nullopt, kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "DB_ERROR");
    EXPECT_NE(r.error().message.find("refused"), std::string::npos) << r.error().message;
    EXPECT_EQ(row()[0], "queued");
    EXPECT_EQ(store_.scalar("SELECT fbr_status FROM sales WHERE id = 's1'"), c.mirror);
    EXPECT_EQ(store_.scalar("SELECT count(*) FROM audit_log WHERE action = 'fiscal.resend'"), 0);
    store_.exec("DROP TRIGGER temp.refuse");
  }
}

// Recording an answer: an accepted one takes the row whatever its status unless the row is
// already accepted live; any other answer moves only a row still "sending". The mirror follows
// the answer even when the row did not move.
TEST_F(FiscalTransitionsTest, RecordingAnAnswerMovesTheRowItMay) {
  struct Case {
    const char* name;
    const char* from;
    std::int64_t from_test_mode;
    const char* status;
    const char* error;   // "" when recorded
    json after;          // status, fiscal_invoice_no, test_mode, last_error_code
    json mirror;         // fbr_status, fbr_invoice_no
  } cases[] = {
      {"accepted while sending", "sending", 0, "accepted", "", json::parse(R"(["accepted","N-NEW",1,null])"),
       json::parse(R"(["accepted","N-NEW"])")},
      {"rejected while sending", "sending", 0, "rejected", "", json::parse(R"(["rejected",null,1,"E2"])"),
       json::parse(R"(["rejected",null])")},
      {"a late rejection", "queued", 0, "rejected", "", json::parse(R"(["queued",null,0,null])"),
       json::parse(R"(["rejected",null])")},
      {"accepted over a sandbox acceptance", "accepted", 1, "accepted", "",
       json::parse(R"(["accepted","N-NEW",1,null])"), json::parse(R"(["accepted","N-NEW"])")},
      // Both final-row triggers refuse it; the number's fires first on a row that has one.
      {"accepted over a live acceptance", "accepted", 0, "accepted", "fiscal: number is write-once",
       json::parse(R"(["accepted","N-OLD",0,null])"), json::parse(R"(["accepted","N-OLD"])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec("UPDATE fiscal_submissions SET test_mode = 1 WHERE id = 'sale:s1'");
    store_.run("UPDATE fiscal_submissions SET status = ?1, fiscal_invoice_no = CASE WHEN ?1 = 'accepted' THEN 'N-OLD' "
               "END, last_error_code = NULL, test_mode = ?2 WHERE id = 'sale:s1'",
               {std::string(c.from), c.from_test_mode});
    store_.run("UPDATE sales SET fbr_status = ?1, fbr_invoice_no = CASE WHEN ?1 = 'accepted' THEN 'N-OLD' END "
               "WHERE id = 's1'",
               {std::string(c.from)});
    const bool accepted = std::string(c.status) == "accepted";
    auto r = record_fiscal_outcome(store_.state(), "sale:s1", "sale", "s1", c.status,
                                   accepted ? std::optional<std::string>("N-NEW") : std::nullopt, std::nullopt,
                                   accepted ? std::nullopt : std::optional<std::string>("E2"), std::nullopt, true, kNow);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, "DB_ERROR");
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
    }
    EXPECT_EQ(store_.rows("SELECT status, fiscal_invoice_no, test_mode, last_error_code FROM fiscal_submissions "
                          "WHERE id = 'sale:s1'")[0],
              c.after);
    EXPECT_EQ(store_.rows("SELECT fbr_status, fbr_invoice_no FROM sales WHERE id = 's1'")[0], c.mirror);
  }
}

}  // namespace
}  // namespace qiv
