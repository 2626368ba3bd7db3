// The value bounds and life-cycle guards the database keeps whoever writes a row: each case
// is one statement run as a write plan, accepted or refused with its exact message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

// The message is held in its bare form and passed through testing::db_error when compared. Besides
// trigger messages it can be SQLite's own text for a failed CHECK.
struct GuardCase {
  std::string sql;
  std::string refused;  // the trigger's message; "" when the statement is accepted
};

// The quantity is pasted in as an SQL number. Store S1 and product P1 are only names here: the
// tests create no parent rows for them or for the batch, and the insert is accepted all the same.
std::string movement(const std::string& id, const std::string& batch, const std::string& qty) {
  return "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) VALUES ('" +
         id + "', 'S1', '" + batch + "', 'P1', " + qty + ", 'adjustment', 1)";
}
std::string supplier_payment(const std::string& id, const std::string& amount) {
  return "INSERT INTO supplier_payments (id, store_id, supplier_id, payment_account_id, amount, created_at, "
         "updated_at) VALUES ('" + id + "', 'S1', 'sup', 'acc', " + amount + ", 1, 1)";
}
std::string ledger(const std::string& id, const std::string& amount) {
  return "INSERT INTO supplier_ledger (id, store_id, supplier_id, amount, type, created_at) VALUES ('" + id +
         "', 'S1', 'sup', " + amount + ", 'adjustment', 1)";
}
// Taking both values lets a case push one out of range while the other stays valid, so the message
// shows which of the two bounds refused it.
std::string return_line(const std::string& id, const std::string& qty, const std::string& amount) {
  return "INSERT INTO purchase_return_lines (id, store_id, purchase_return_id, batch_id, qty_base, amount, "
         "created_at, updated_at) VALUES ('" + id + "', 'S1', 'pr', 'b', " + qty + ", " + amount + ", 1, 1)";
}

class SchemaGuards : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts from a freshly migrated store
  // and the same ids can be used again elsewhere.
  void SetUp() override {
    conn_ = testing::migrated_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
  }
  // Cases run in order on one database, and an accepted one leaves its row behind for those after
  // it, so reordering a list can change its results. A mismatch is reported with its SQL and the
  // rest still run.
  void run_cases(const std::vector<GuardCase>& cases) {
    for (const GuardCase& c : cases) {
      SCOPED_TRACE(c.sql);
      EXPECT_EQ(testing::step_error(*conn_, c.sql), c.refused.empty() ? "" : testing::db_error(c.refused));
    }
  }

  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(SchemaGuards, StockQuantityAndBalanceBounds) {
  const std::string range = "stock_movements.qty_base out of range";
  // The cap of 10^12 is itself allowed, and it also holds when a movement is what raises the
  // balance: c1 would take batch cap from 10^12 to one more and gets this message, while c2 brings
  // it down to 999999999999 and passes.
  const std::string cap = "batch_balances.qty_on_hand out of range";
  // Leaves batch b3 with 3 and batch big with 200000000, the latter in two steps because one
  // movement may carry at most 100000000. That stock is what lets q2 take out the full 100000000.
  testing::exec_ok(*conn_, movement("held3", "b3", "3") + ";" + movement("big", "big", "100000000") + ";" +
                               movement("big2", "big", "100000000"));
  // The limit is tried on a batch that has a balance and on batches that have none. In q4 two
  // rules are broken at once, since 3 less 100000001 is also below zero, and the range message is
  // the one expected.
  const std::vector<GuardCase> quantities = {
      {movement("q1", "new1", "100000000"), ""},
      {movement("q2", "big", "-100000000"), ""},
      {movement("q3", "b3", "100000001"), range},
      {movement("q4", "b3", "-100000001"), range},
      {movement("q5", "new2", "100000001"), range},
      {movement("q6", "new3", "-100000001"), range},
  };
  run_cases(quantities);

  // The range message wins whichever of the two BEFORE INSERT triggers SQLite fires first:
  // recreated in name order, as a restore recreates them, the order is the reverse.
  json created = testing::rows(*conn_,
                               "SELECT name, sql FROM sqlite_master WHERE name IN "
                               "('trg_stock_movements_balance_guard', 'trg_stock_movements_qty_bound') ORDER BY name");
  // Both definitions must be in hand before the drops, because dropping a trigger removes its text
  // from sqlite_master.
  ASSERT_EQ(created.size(), 2u);
  for (const auto& t : created) testing::exec_ok(*conn_, "DROP TRIGGER " + t[0].get<std::string>());
  // The rows are sorted by name, so the balance guard is now created before the quantity bound.
  for (const auto& t : created) testing::exec_ok(*conn_, t[1].get<std::string>());
  // r1 and r2 break both rules and must still report the range. r4 is in range but would leave 3 -
  // 4 = -1, so it gets the balance message, which shows that this check still works after the
  // triggers were recreated.
  run_cases({
      {movement("r1", "b3", "-100000001"), range},
      {movement("r2", "new4", "-100000001"), range},
      {movement("r3", "b3", "100000001"), range},
      {movement("r4", "b3", "-4"), "CHECK constraint failed: batch_balances_qty_ck"},
  });

  // A balance may reach 10^12, which movements alone never could in a test.
  run_cases({
      {"INSERT INTO batch_balances (batch_id, qty_on_hand) VALUES ('cap', 1000000000000)", ""},
      {"INSERT INTO batch_balances (batch_id, qty_on_hand) VALUES ('cap2', 1000000000001)", cap},
      {"UPDATE batch_balances SET qty_on_hand = 1000000000001 WHERE batch_id = 'cap'", cap},
      {movement("c1", "cap", "1"), cap},
      {movement("c2", "cap", "-1"), ""},
  });
}

TEST_F(SchemaGuards, MoneyBoundsAndAppendOnlyRows) {
  // Zero is refused but negative amounts are allowed, up to 10000000000 either way with both ends
  // included.
  const std::string payment = "supplier_payments.amount out of range";
  // The limit is 2^53 - 1, up to which a double holds each whole number exactly; 2^53 is the first
  // value refused, with either sign.
  const std::string ledger_range = "supplier_ledger.amount out of range";
  // These rows must exist first. SQLite triggers fire per affected row, so an UPDATE or DELETE
  // that matched nothing would be accepted and prove nothing.
  testing::exec_ok(*conn_,
                   "INSERT INTO app_meta (key, value) VALUES ('store_id', 'S1'), ('setup_step', '1');"
                   "INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'auth.login', 1);");
  // Order matters in two places: l1 is accepted early so that the last case has a ledger row to
  // replace, and setup_step is updated, then replaced, then deleted. Return lines take a quantity
  // from 1 to 100000000 and an amount from 0 to 10000000000, ends included.
  run_cases({
      {supplier_payment("p1", "0"), payment},
      {supplier_payment("p2", "-500"), ""},
      {supplier_payment("p3", "10000000000"), ""},
      {supplier_payment("p4", "-10000000000"), ""},
      {supplier_payment("p5", "10000000001"), payment},
      {supplier_payment("p6", "-10000000001"), payment},
      {ledger("l1", "9007199254740991"), ""},
      {ledger("l2", "-9007199254740991"), ""},
      {ledger("l3", "9007199254740992"), ledger_range},
      {ledger("l4", "-9007199254740992"), ledger_range},
      {return_line("rl1", "1", "0"), ""},
      {return_line("rl2", "100000000", "10000000000"), ""},
      {return_line("rl3", "0", "100"), "purchase_return_lines.qty_base out of range"},
      {return_line("rl4", "100000001", "100"), "purchase_return_lines.qty_base out of range"},
      {return_line("rl5", "1", "-1"), "purchase_return_lines.amount out of range"},
      {return_line("rl6", "1", "10000000001"), "purchase_return_lines.amount out of range"},

      // The database's store id is bound for good; other keys are free.
      {"UPDATE app_meta SET value = 'S2' WHERE key = 'store_id'", "app_meta.store_id is fixed"},
      {"DELETE FROM app_meta WHERE key = 'store_id'", "app_meta.store_id is fixed"},
      {"INSERT OR REPLACE INTO app_meta (key, value) VALUES ('store_id', 'S2')", "app_meta.store_id is fixed"},
      {"UPDATE app_meta SET value = '2' WHERE key = 'setup_step'", ""},
      {"INSERT OR REPLACE INTO app_meta (key, value) VALUES ('setup_step', '3')", ""},
      {"DELETE FROM app_meta WHERE key = 'setup_step'", ""},

      {"UPDATE audit_log SET action = 'x' WHERE id = 'a1'", "append-only table: audit_log"},
      {"DELETE FROM audit_log WHERE id = 'a1'", "append-only table: audit_log"},
      {"INSERT OR REPLACE INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2)",
       "append-only table: audit_log"},
      {"INSERT OR REPLACE INTO supplier_ledger (id, store_id, supplier_id, amount, type, created_at) "
       "VALUES ('l1', 'S1', 'sup', 1, 'adjustment', 2)",
       "append-only table: supplier_ledger"},
  });
  // The accepted delete removed setup_step, and the three refused attempts left the store id at
  // S1.
  EXPECT_EQ(testing::rows(*conn_, "SELECT key, value FROM app_meta"), json::parse(R"([["store_id","S1"]])"));
}

// A replace deletes the row it meets, and SQLite fires delete triggers for that delete only
// while recursive triggers are on: the audit trail holds either way, and new rows still go in.
TEST_F(SchemaGuards, AuditRowsCannotBeReplacedWhateverTheTriggerSetting) {
  const std::string append_only = "append-only table: audit_log";
  // The first row of an empty table gets rowid 1, which the case that meets it by rowid relies on.
  testing::exec_ok(*conn_, "INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'auth.login', 1)");
  // The rowid is selected as well, so a row that was deleted and written again would show even if
  // its other columns looked the same.
  const std::string trail = "SELECT rowid, id, action, created_at FROM audit_log ORDER BY rowid";
  // Declared outside the loop so that the second round inserts new-2 and does not run into the
  // new-1 left by the first.
  int fresh = 0;
  for (const char* setting : {"OFF", "ON"}) {
    SCOPED_TRACE(setting);
    testing::exec_ok(*conn_, std::string("PRAGMA recursive_triggers = ") + setting);
    // Taken again in each round, because the accepted insert of the round before is now part of
    // the trail.
    const json before = testing::rows(*conn_, trail);
    // Even the plain insert and OR IGNORE must give the append-only message. SQLite alone would
    // report a uniqueness failure for the first and silently skip the second, so the guard has to
    // answer before conflict handling does.
    run_cases({
        {"INSERT OR REPLACE INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2)", append_only},
        {"REPLACE INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2)", append_only},
        {"WITH v AS (SELECT 1) REPLACE INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2)",
         append_only},
        // The same row met by its rowid under a new id.
        {"INSERT OR REPLACE INTO audit_log (rowid, id, store_id, action, created_at) VALUES (1, 'a9', 'S1', 'x', 2)",
         append_only},
        {"INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2) "
         "ON CONFLICT (id) DO UPDATE SET action = excluded.action",
         append_only},
        {"INSERT OR IGNORE INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2)", append_only},
        {"INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'x', 2)", append_only},
        {"INSERT OR REPLACE INTO audit_log (id, store_id, action, created_at) VALUES ('new-" +
             std::to_string(++fresh) + "', 'S1', 'auth.logout', 3)",
         ""},
    });
    json expected = before;
    // Rowids run from 1 without gaps, because SQLite hands out the highest plus one and refused
    // inserts use none up. The first round expects rowid 2 for new-1, the second rowid 3 for
    // new-2.
    expected.push_back(json::array({before.size() + 1, "new-" + std::to_string(fresh), "auth.logout", 3}));
    EXPECT_EQ(testing::rows(*conn_, trail), expected);
  }
}

TEST_F(SchemaGuards, TransferHandshakeOnlyMovesForward) {
  // The same message covers register_attempted_at, which may be filled in once but neither changed
  // nor cleared afterwards.
  const std::string backwards = "stock_transfers: the cloud handshake cannot move backwards";
  std::string insert = "INSERT INTO stock_transfers (id, store_id, to_store_id, created_by, cloud_status, "
                       "register_attempted_at, created_at, updated_at) VALUES ";
  // One row per starting state, so that a change accepted for one does not alter the starting
  // point of another.
  testing::exec_ok(*conn_, insert +
                               "('reg', 'S1', 'S2', 'u', 'registered', NULL, 1, 1),"
                               "('recv', 'S1', 'S2', 'u', 'received', NULL, 1, 1),"
                               "('canc', 'S1', 'S2', 'u', 'cancelled', NULL, 1, 1),"
                               "('att', 'S1', 'S2', 'u', 'local', NULL, 1, 1)");
  // A registered transfer may go on to receiving but not back to local, and the received and
  // cancelled rows refuse the other statuses tried. Only the handshake is guarded: a note can
  // still be added to a finished transfer, and writing the status it already has is accepted. The
  // att row shows that an attempt on record does not block registration.
  run_cases({
      {"UPDATE stock_transfers SET cloud_status = 'local' WHERE id = 'reg'", backwards},
      {"UPDATE stock_transfers SET cloud_status = 'receiving' WHERE id = 'reg'", ""},
      {"UPDATE stock_transfers SET cloud_status = 'cancelled' WHERE id = 'recv'", backwards},
      {"UPDATE stock_transfers SET cloud_status = 'receiving' WHERE id = 'recv'", backwards},
      {"UPDATE stock_transfers SET cloud_status = 'received' WHERE id = 'canc'", backwards},
      {"UPDATE stock_transfers SET note = 'kept', updated_at = 2 WHERE id IN ('recv', 'canc')", ""},
      {"UPDATE stock_transfers SET cloud_status = 'local', updated_at = 2 WHERE id = 'att'", ""},
      {"UPDATE stock_transfers SET register_attempted_at = 100 WHERE id = 'att'", ""},
      {"UPDATE stock_transfers SET register_attempted_at = 200 WHERE id = 'att'", backwards},
      {"UPDATE stock_transfers SET register_attempted_at = NULL WHERE id = 'att'", backwards},
      {"UPDATE stock_transfers SET cloud_status = 'registered', register_error = NULL WHERE id = 'att'", ""},
  });
}

TEST_F(SchemaGuards, FiscalSubmissionLifeCycle) {
  // The rows are inserted directly, without any sale, so each can start in the state its cases
  // need. The two accepted ones differ in test_mode, and the queued one has neither a device nor a
  // number.
  testing::exec_ok(*conn_,
                   "INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, device_id, status, "
                   "fiscal_invoice_no, test_mode, created_at, updated_at) VALUES "
                   "('sale:acc', 'S1', 'fbr', 'sale', 'acc', 'd1', 'accepted', 'N1', 0, 1, 1),"
                   "('sale:test', 'S1', 'fbr', 'sale', 'test', 'd1', 'accepted', 'T1', 1, 1, 1),"
                   "('sale:q', 'S1', 'fbr', 'sale', 'q', NULL, 'queued', NULL, 0, 1, 1)");
  // Acceptance is final only outside test mode: sale:test may be queued again, given another
  // number and then lose it. For sale:q the first number stays; writing N2 again beside a new
  // attempts value passes, N3 or NULL does not. Its device is null, so the identity guard must
  // compare with nulls in mind, as a plain inequality with NULL is never true.
  run_cases({
      {"UPDATE fiscal_submissions SET attempts = 1 WHERE id = 'sale:acc'", "fiscal: accepted is final"},
      {"UPDATE fiscal_submissions SET status = 'needs_check' WHERE id = 'sale:acc'", "fiscal: accepted is final"},
      {"UPDATE fiscal_submissions SET status = 'queued', fiscal_invoice_no = 'T2' WHERE id = 'sale:test'", ""},
      {"UPDATE fiscal_submissions SET fiscal_invoice_no = NULL WHERE id = 'sale:test'", ""},
      {"UPDATE fiscal_submissions SET fiscal_invoice_no = 'N2' WHERE id = 'sale:q'", ""},
      {"UPDATE fiscal_submissions SET fiscal_invoice_no = 'N2', attempts = 2 WHERE id = 'sale:q'", ""},
      {"UPDATE fiscal_submissions SET fiscal_invoice_no = 'N3' WHERE id = 'sale:q'", "fiscal: number is write-once"},
      {"UPDATE fiscal_submissions SET fiscal_invoice_no = NULL WHERE id = 'sale:q'", "fiscal: number is write-once"},
      {"UPDATE fiscal_submissions SET device_id = 'd2' WHERE id = 'sale:q'", "fiscal: identity is fixed"},
      {"UPDATE fiscal_submissions SET doc_id = 'other' WHERE id = 'sale:q'", "fiscal: identity is fixed"},
      {"UPDATE fiscal_submissions SET doc_type = 'sale_return' WHERE id = 'sale:q'", "fiscal: identity is fixed"},
      {"UPDATE fiscal_submissions SET id = 'sale:moved' WHERE id = 'sale:q'", "fiscal: identity is fixed"},
      {"DELETE FROM fiscal_submissions WHERE id = 'sale:q'", "fiscal: rows are never deleted"},
      {"DELETE FROM fiscal_submissions WHERE id = 'sale:test'", "fiscal: rows are never deleted"},
  });
  // Besides the accepted changes this shows what the refusals preserved: N1 and N2 are still in
  // place, and both rows whose deletion was tried are still there.
  EXPECT_EQ(testing::rows(*conn_, "SELECT id, status, fiscal_invoice_no FROM fiscal_submissions ORDER BY id"),
            json::parse(R"([["sale:acc","accepted","N1"],["sale:q","queued","N2"],["sale:test","queued",null]])"));
}

TEST_F(SchemaGuards, ExpensesChangeOnlyByOneCancellation) {
  const std::string only = "expenses: only a single cancellation may change an expense";
  std::string insert = "INSERT INTO expenses (id, store_id, expense_date, category_id, category_name, amount, "
                       "payment_account_id, user_id, created_at, updated_at) VALUES ";
  // e1 goes through refusals, a full cancellation and attempts to change it afterwards; e2 is
  // cancelled with the bare minimum; e3 only sees a refused change.
  testing::exec_ok(*conn_, insert + "('e1', 'S1', 1, 'c', 'Rent', 500, 'acc', 'u', 1, 1),"
                                    "('e2', 'S1', 1, 'c', 'Rent', 500, 'acc', 'u', 1, 1),"
                                    "('e3', 'S1', 1, 'c', 'Rent', 500, 'acc', 'u', 1, 1)");
  // Setting cancelled_at is what makes an update a cancellation, and it is enough alone, as e2
  // shows. It may bring the canceller, the reason and updated_at along, but not an amount,
  // deleted_at or shift_id. Once it is set, neither the reason nor the time can be altered. The
  // replace is refused with the deletion message, because it would first delete the stored row.
  run_cases({
      {"DELETE FROM expenses WHERE id = 'e1'", "expenses: rows are never deleted"},
      {"INSERT OR REPLACE INTO expenses (id, store_id, expense_date, category_id, category_name, amount, "
       "payment_account_id, user_id, created_at, updated_at) VALUES ('e1', 'S1', 1, 'c', 'Rent', 900, 'acc', 'u', 1, 1)",
       "expenses: rows are never deleted"},
      {"UPDATE expenses SET updated_at = 2 WHERE id = 'e1'", only},
      {"UPDATE expenses SET note = 'typo', updated_at = 2 WHERE id = 'e1'", only},
      {"UPDATE expenses SET cancelled_at = 2, amount = 600 WHERE id = 'e1'", only},
      {"UPDATE expenses SET cancelled_at = 2, deleted_at = 2 WHERE id = 'e1'", only},
      {"UPDATE expenses SET cancelled_at = 2, cancelled_by = 'u', cancel_reason = 'twice', updated_at = 2 "
       "WHERE id = 'e1'",
       ""},
      {"UPDATE expenses SET cancel_reason = 'changed' WHERE id = 'e1'", only},
      {"UPDATE expenses SET cancelled_at = 3 WHERE id = 'e1'", only},
      {"UPDATE expenses SET cancelled_at = 2 WHERE id = 'e2'", ""},
      {"UPDATE expenses SET cancelled_at = 2, shift_id = 's' WHERE id = 'e3'", only},
  });
  // The amount of e1 is still 500 after the attempts with 900 and 600, and e3 has no cancelled_at:
  // a refused update must not leave behind even the part that would have been allowed.
  EXPECT_EQ(testing::rows(*conn_, "SELECT id, amount, cancelled_at, cancel_reason FROM expenses ORDER BY id"),
            json::parse(R"([["e1",500,2,"twice"],["e2",500,2,null],["e3",500,null,null]])"));
}

}  // namespace
}  // namespace qiv
