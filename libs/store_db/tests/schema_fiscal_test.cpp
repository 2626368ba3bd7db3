// Fiscal submissions made by the insert triggers of sales and returns: whether a document gets
// one, with which status and dependency, and that a replaced sale cannot take its accepted
// submission with it.
#include <gtest/gtest.h>

#include <string>

#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

// The authority and go-live texts are pasted in as SQL, so the caller supplies the quotes: 'fbr'
// in single quotes is text and a bare NULL is null. The same id fills both id and store_id.
std::string store_row(const std::string& id, const std::string& authority, const std::string& go_live) {
  return "INSERT INTO store (id, store_id, fiscal_authority, fiscal_go_live_at, created_at, updated_at) VALUES ('" +
         id + "', '" + id + "', " + authority + ", " + go_live + ", 1, 1)";
}
// The clause lands between INSERT and INTO, so it must end in a space, as "OR REPLACE " does. The
// device is raw SQL like the store settings, which lets a caller pass NULL. One time fills both
// created_at and updated_at.
std::string sale(const std::string& id, const std::string& store, const std::string& device, int created_at,
                 const std::string& clause = "") {
  return "INSERT " + clause + "INTO sales (id, store_id, invoice_no, cashier_id, subtotal, total, device_id, "
         "created_at, updated_at) VALUES ('" + id + "', '" + store + "', 'INV-" + id + "', 'u', 1000, 1000, " +
         device + ", " + std::to_string(created_at) + ", " + std::to_string(created_at) + ")";
}
// The device is fixed to d9 while the tests' sales use d1, so a return's submission shows whether
// its device came from the return or from the sale it refers to.
std::string sale_return(const std::string& id, const std::string& store, const std::string& sale_id, int created_at) {
  return "INSERT INTO sale_returns (id, store_id, return_no, sale_id, amount, user_id, approved_by, device_id, "
         "created_at, updated_at) VALUES ('" + id + "', '" + store + "', 'RET-" + id + "', '" + sale_id +
         "', 100, 'u', 'o', 'd9', " + std::to_string(created_at) + ", " + std::to_string(created_at) + ")";
}

class SchemaFiscal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests and helpers can
    // dereference conn_ without checking it again.
    conn_ = testing::migrated_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
  }
  // The submission of `id` as [store_id, authority, doc_type, doc_id, device_id, status,
  // depends_on_id, created_at, updated_at, attempts, test_mode], or null.
  json submission(const std::string& id) {
    json all = testing::rows(*conn_,
                             "SELECT store_id, authority, doc_type, doc_id, device_id, status, depends_on_id, "
                             "created_at, updated_at, attempts, test_mode FROM fiscal_submissions WHERE id = ?",
                             json::array({id}));
    // An absent row becomes a null json value, which is what the cases expecting no submission
    // compare with nullptr.
    return all.empty() ? json() : all[0];
  }
  // The submission is written by a trigger, not by the test's own statement; this counts whether
  // that nested insert was itself captured in the outbox.
  json captures(const std::string& id) {
    return testing::scalar(*conn_, "SELECT count(*) FROM outbox WHERE table_name = 'fiscal_submissions' "
                                   "AND op = 'insert' AND row_id = '" + id + "'");
  }

  // Members are destroyed in reverse order, so the connection closes before the directory holding
  // its database file goes away. Keep this order.
  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(SchemaFiscal, SaleSubmissionFollowsTheStoreSettings) {
  struct Case {
    const char* store;
    const char* authority;
    const char* go_live;
    const char* status;  // nullptr: no submission
  };
  // The sales are all made at 1000, so the go-live times probe both sides of the limit: 2000 is
  // still ahead, while 1000 and 500 have been reached, the equal time included. Without an
  // authority the go-live time has no effect.
  const Case cases[] = {
      {"F1", "NULL", "NULL", nullptr},
      {"F2", "NULL", "500", nullptr},
      {"F3", "'fbr'", "NULL", "before_go_live"},
      {"F4", "'fbr'", "2000", "before_go_live"},
      {"F5", "'fbr'", "1000", "queued"},
      {"F6", "'fbr'", "500", "queued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    const std::string store = c.store;
    testing::exec_ok(*conn_, store_row(store, c.authority, c.go_live));
    ASSERT_EQ(testing::step_error(*conn_, sale("s" + store, store, "'d1'", 1000)), "");
    if (c.status == nullptr) {
      EXPECT_EQ(submission("sale:s" + store), nullptr);
      continue;
    }
    // The sale depends on nothing, its time 1000 is carried into both timestamps, and attempts and
    // test_mode start at 0.
    EXPECT_EQ(submission("sale:s" + store),
              json::array({store, "fbr", "sale", "s" + store, "d1", c.status, nullptr, 1000, 1000, 0, 0}));
    EXPECT_EQ(captures("sale:s" + store), 1);
  }
  // A sale without a device gets a submission without one.
  ASSERT_EQ(testing::step_error(*conn_, sale("nodev", "F6", "NULL", 1000)), "");
  EXPECT_EQ(submission("sale:nodev")[4], nullptr);
}

TEST_F(SchemaFiscal, ReturnSubmissionDependsOnItsSale) {
  testing::exec_ok(*conn_, store_row("R", "NULL", "NULL") + ";" + store_row("N", "NULL", "NULL"));
  // This sale has to come before the UPDATE below: the store has no authority yet, so the sale is
  // left without a submission for r1 to refer to.
  ASSERT_EQ(testing::step_error(*conn_, sale("missing", "R", "'d1'", 1000)), "");
  testing::exec_ok(*conn_, "UPDATE store SET fiscal_authority = 'fbr', fiscal_go_live_at = 500 WHERE id = 'R'");
  for (const auto& [id, at] : {std::pair<std::string, int>{"early", 100}, {"queued", 1000}, {"accepted", 1000}}) {
    ASSERT_EQ(testing::step_error(*conn_, sale(id, "R", "'d1'", at)), "");
  }
  // Only this one sale moves on, so that r3 and r4 can show that a return is queued behind a
  // waiting sale as well as behind an accepted one.
  testing::exec_ok(*conn_, "UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = 'FBR-1' "
                           "WHERE id = 'sale:accepted'");
  ASSERT_EQ(testing::step_error(*conn_, sale("plain", "N", "'d1'", 1000)), "");

  struct Case {
    const char* id;
    const char* store;
    const char* sale_id;
    int created_at;
    const char* status;  // nullptr: no submission
  };
  // Go-live is 500. A return is queued only if its own time has reached that, so r5 at 400 is
  // early and r6 at 500 is not, and if its sale has a submission that is not itself before
  // go-live. That is why r1 and r2 are held back although they are made at 2000.
  const Case cases[] = {
      {"r1", "R", "missing", 2000, "before_go_live"},
      {"r2", "R", "early", 2000, "before_go_live"},
      {"r3", "R", "queued", 2000, "queued"},
      {"r4", "R", "accepted", 2000, "queued"},
      {"r5", "R", "queued", 400, "before_go_live"},
      {"r6", "R", "queued", 500, "queued"},
      {"r7", "N", "plain", 2000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string id = c.id;
    ASSERT_EQ(testing::step_error(*conn_, sale_return(id, c.store, c.sale_id, c.created_at)), "");
    if (c.status == nullptr) {
      EXPECT_EQ(submission("return:" + id), nullptr);
      continue;
    }
    // The dependency is named from the sale's id even where no such submission exists: r1 expects
    // sale:missing.
    EXPECT_EQ(submission("return:" + id),
              json::array({c.store, "fbr", "sale_return", id, "d9", c.status, std::string("sale:") + c.sale_id,
                           c.created_at, c.created_at, 0, 0}));
    EXPECT_EQ(captures("return:" + id), 1);
  }
}

TEST_F(SchemaFiscal, ReplacingASaleCannotDropItsSubmission) {
  testing::exec_ok(*conn_, store_row("R", "'fbr'", "500"));
  ASSERT_EQ(testing::step_error(*conn_, sale("s1", "R", "'d1'", 1000)), "");
  testing::exec_ok(*conn_, "UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = 'FBR-1' "
                           "WHERE id = 'sale:s1'");
  // The whole database is compared, so a refused replace may leave no trace in the sale, its
  // submission or the outbox.
  const json before = testing::dump_database(*conn_);

  // SQLite applies the outer statement's conflict policy to inserts inside its triggers. The sale
  // trigger's insert of sale:s1 therefore turns into a replace too, and the delete guard on
  // submissions stops the whole statement.
  EXPECT_EQ(testing::step_error(*conn_, sale("s1", "R", "'d2'", 1000, "OR REPLACE ")),
            testing::db_error("fiscal: rows are never deleted"));
  EXPECT_EQ(testing::dump_database(*conn_), before);
  EXPECT_EQ(testing::rows(*conn_, "SELECT status, fiscal_invoice_no FROM fiscal_submissions WHERE id = 'sale:s1'"),
            json::parse(R"([["accepted","FBR-1"]])"));
}

}  // namespace
}  // namespace qiv
