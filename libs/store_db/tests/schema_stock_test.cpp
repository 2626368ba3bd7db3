// The per-batch stock balance kept by the movement triggers: sums, the refusal of a negative
// balance under every conflict clause a writer may send, and the movement ledger staying the
// sum of the balance whatever is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/store_db/sql_exec.h"
#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

const std::string kNegative = "CHECK constraint failed: batch_balances_qty_ck";

std::string movement(const std::string& clause, const std::string& id, const std::string& batch, std::int64_t qty) {
  return "INSERT " + (clause.empty() ? std::string() : "OR " + clause + " ") +
         "INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) VALUES ('" + id +
         "', 'S1', '" + batch + "', 'P1', " + std::to_string(qty) + ", 'adjustment', 1)";
}

class SchemaStock : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::migrated_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
  }
  json balance(const std::string& batch) {
    return testing::scalar(*conn_, "SELECT qty_on_hand FROM batch_balances WHERE batch_id = '" + batch + "'");
  }
  // Batches whose balance differs from the sum of their movements (or exists without any).
  json drifted() {
    return testing::rows(*conn_,
                         "SELECT batch_id FROM (SELECT batch_id, sum(qty_base) AS total FROM stock_movements "
                         "GROUP BY batch_id) FULL JOIN batch_balances USING (batch_id) "
                         "WHERE qty_on_hand IS NOT total");
  }
  json exists(const std::string& id) {
    return testing::scalar(*conn_, "SELECT count(*) FROM stock_movements WHERE id = '" + id + "'");
  }

  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(SchemaStock, BalanceFollowsMovementsUnderEveryConflictClause) {
  struct Case {
    const char* clause;
    const char* id;
    const char* batch;
    std::int64_t qty;
    bool in_plan;           // false: a lone statement in autocommit mode, outside any plan
    std::string error;      // "" when accepted
    json balance_after;
  };
  const std::string refused = testing::db_error(kNegative);
  const Case cases[] = {
      {"", "m1", "b1", 10, true, "", 10},
      {"", "m2", "b1", -4, true, "", 6},
      {"", "m3", "b2", 3, true, "", 3},
      {"", "m4", "b2", -5, true, refused, 3},
      {"IGNORE", "m4", "b2", -5, true, refused, 3},
      {"FAIL", "m4", "b2", -5, true, refused, 3},
      {"REPLACE", "m4", "b2", -5, true, refused, 3},
      {"ROLLBACK", "m4", "b2", -5, true, refused, 3},
      {"IGNORE", "m4", "b2", -5, false, refused, 3},
      {"FAIL", "m4", "b2", -5, false, refused, 3},
      // The first movement of a batch may not be negative either.
      {"", "m5", "b3", -1, true, refused, nullptr},
      // Replacing a stored movement would delete it unseen and count it twice.
      {"REPLACE", "m3", "b2", 3, true, testing::db_error("append-only table: stock_movements"), 3},
      // Valid movements apply like plain inserts whatever clause they carry.
      {"REPLACE", "m6", "b2", 2, true, "", 5},
      {"ROLLBACK", "m7", "b2", 1, true, "", 6},
      {"ABORT", "m8", "b2", 1, true, "", 7},
      {"FAIL", "m9", "b2", 1, true, "", 8},
      {"IGNORE", "m10", "b2", 1, true, "", 9},
      {"IGNORE", "m11", "b2", 1, false, "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " OR " + c.clause + (c.in_plan ? " in a plan" : " alone"));
    const bool new_row = exists(c.id) == 0;
    const std::string sql = movement(c.clause, c.id, c.batch, c.qty);
    std::string error;
    if (c.in_plan) {
      error = testing::step_error(*conn_, sql);
    } else if (auto r = exec_batch(conn_->handle(), sql); !r.ok()) {
      error = r.error().message();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(balance(c.batch), c.balance_after);
    if (!c.error.empty() && new_row) {
      EXPECT_EQ(exists(c.id), 0);
    }
    EXPECT_EQ(drifted(), json::array());
  }
}

TEST_F(SchemaStock, RefusedMovementUndoesTheWholePlan) {
  ASSERT_EQ(testing::step_error(*conn_, movement("", "m1", "b1", 3)), "");
  const json outbox_before = testing::scalar(*conn_, "SELECT count(*) FROM outbox");

  const std::vector<PlanStep> plan = {
      {movement("", "m2", "b2", 7), json::array(), std::nullopt},
      {"INSERT INTO customers (id, store_id, name, created_at, updated_at) VALUES ('c1', 'S1', 'Ali', 1, 1)",
       json::array(), std::nullopt},
      {movement("", "m3", "b1", -5), json::array(), std::nullopt},
  };
  EXPECT_EQ(testing::plan_error(*conn_, plan), testing::db_error(kNegative));
  EXPECT_EQ(exists("m2"), 0);
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM customers"), 0);
  EXPECT_EQ(balance("b2"), nullptr);
  EXPECT_EQ(balance("b1"), 3);
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM outbox"), outbox_before);
}

}  // namespace
}  // namespace qiv
