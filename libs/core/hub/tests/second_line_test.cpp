// Statements the guard lets through but the database must still refuse: the authorizer and the
// read-only check behind it, on the hub's own connection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/core/hub/errors.h"
#include "libs/core/hub/handler.h"
#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_store.h"
#include "libs/lan/statement_guard.h"
#include "libs/store_db/counter_authorizer.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::answer;
using testing::request;
using testing::sale;
using testing::step;

const CounterIdentity kTillA{"dev-a", "Till A"};

class HubSecondLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    ASSERT_TRUE(warnings_.start(store_.root()));
    hub_ = std::make_unique<HubHandler>("0.2.4", std::string(64, 'a'), store_.cell(), hub_clock(), nullptr);
  }

  std::string query(const std::string& sql) {
    auto rows = query_json_for_counter(store_.conn(), sql, json::array(), QueryMethod::All);
    if (rows.ok()) return rows.value().dump();
    return answer(err(counter_statement_error(kTillA, rows.error())));
  }

  testing::HubStore store_;
  testing::LanWarnings warnings_;
  std::unique_ptr<HubHandler> hub_;
};

TEST_F(HubSecondLine, StatementsThatPassTheGuardAreRefusedByTheDatabase) {
  const std::string refused = "LAN_STATEMENT_REFUSED Not accepted from a counter: not accepted from a counter: ";
  const std::string read_only =
      "LAN_STATEMENT_REFUSED Not accepted from a counter: only reading is allowed here; changes go through a batch";
  struct Case {
    std::string sql;
    std::string as_step;   // the answer of a batch whose last step it is
    std::string as_query;  // the answer of a query
  };
  const std::vector<Case> cases = {
      {"INSERT INTO outbox (table_name, row_id, op, payload, created_at) VALUES ('sales', 'x', 'insert', '{}', 1)",
       refused + "not authorized", refused + "not authorized"},
      {"UPDATE batch_balances SET qty_on_hand = 1000 WHERE batch_id = 'b1'", refused + "not authorized",
       refused + "not authorized"},
      {"WITH x AS (SELECT 1) DELETE FROM fiscal_submissions", refused + "not authorized",
       refused + "not authorized"},
      {"SELECT * FROM pragma_database_list", refused + "not authorized", refused + "not authorized"},
      {"DELETE FROM held_carts WHERE id = 'h1' RETURNING id", "", read_only},
      // Two words to the guard, a syntax error to the database.
      {"SELECT 1 AS PRA/**/GMA", "DB_ERROR database error: near \"GMA\": syntax error",
       "DB_ERROR database error: near \"GMA\": syntax error"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(check_counter_statement(c.sql).ok());
    const json before = store_.snapshot();
    if (!c.as_step.empty()) {
      const std::string id = "r-" + std::to_string(++n);
      EXPECT_EQ(answer(hub_->batch(kTillA, request(id, {sale("s1")[0], step(c.sql, json::array(), std::nullopt)}))),
                c.as_step);
      EXPECT_EQ(store_.snapshot(), before);  // the sale step before it is undone, no id recorded
    }
    EXPECT_EQ(query(c.sql), c.as_query);
    EXPECT_EQ(store_.snapshot(), before);
  }
  // Refusals by the database are logged with the word "statement"; syntax errors are not refusals.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    for (const std::string* a : {&c.as_step, &c.as_query}) {
      if (a->starts_with("LAN_STATEMENT_REFUSED ")) {
        expected.push_back("refused from Till A (dev-a): statement: " +
                           a->substr(std::string("LAN_STATEMENT_REFUSED Not accepted from a counter: ").size()));
      }
    }
  }
  EXPECT_EQ(warnings_.take(), expected);
}

}  // namespace
}  // namespace qiv
