// The CHECK constraints, unique indexes and column defaults of the store tables, as one table
// of cases run in order on one fresh database: each statement is a one-step write plan that is
// accepted or refused with SQLite's exact sentence; a few cases then read back what was stored.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

// One statement and what should come of it. The constructor's defaults let most cases be written
// as a pair, such as {sql, ""}; an empty query then means that nothing is read back.
struct CheckCase {
  CheckCase(std::string sql, std::string refused, std::string query = {}, json rows = nullptr)
      : sql(std::move(sql)), refused(std::move(refused)), query(std::move(query)), rows(std::move(rows)) {}

  // Also the trace label that tells which case failed.
  std::string sql;
  std::string refused;  // SQLite's sentence; "" when the statement is accepted
  std::string query;    // read after the statement when given ...
  json rows;            // ... and its expected rows
};

// "INSERT INTO <head> VALUES <values>": the heads below name the columns a valid row needs.
std::string into(const std::string& head, const std::string& values) {
  // The head carries the table and its columns; the values may be several rows, or end in a clause
  // such as ON CONFLICT DO NOTHING, since the text is joined as it stands.
  return "INSERT INTO " + head + " VALUES " + values;
}
// SQLite reports a named CHECK by its name, so renaming a constraint in the schema breaks the
// cases that expect it.
std::string check(const std::string& name) { return "CHECK constraint failed: " + name; }
// SQLite lists the columns in index order, each with its table, as in "users.store_id,
// users.username". For an index over an expression it gives "index '<name>'" instead, which is
// passed here in the same way.
std::string unique(const std::string& columns) { return "UNIQUE constraint failed: " + columns; }

// Leaves out every setting, so that the first row shows the column defaults.
const std::string kStore = "store (id, store_id, created_at, updated_at)";
// is_active and deleted_at are in the head so that one insert can make a retired user (deleted_at
// 5) and an inactive one (is_active 0); both still hold their usernames.
const std::string kUser = "users (id, store_id, name, username, password_hash, pin_hash, role, is_active, "
                          "deleted_at, created_at, updated_at)";
// deleted_at is left out and so NULL, which makes each new device live. Retiring d1 by an update
// frees both its name and the main place for d5.
const std::string kDevice = "devices (id, store_id, name, kind, paper_width, created_at, updated_at)";
// No id here: name and year together are the key, so another year would start its own counter.
const std::string kSequence = "sequences (name, year, next_value)";
// The clash is on store and code alone: bc2 names another product and another unit than bc1 and is
// still refused.
const std::string kBarcode = "product_barcodes (id, store_id, product_id, unit_id, code, created_at, updated_at)";
// The factor comes just before the two times; 0 is refused and 1 is the smallest value accepted
// here.
const std::string kUnit = "product_units (id, store_id, product_id, name, factor, created_at, updated_at)";
// The status is the tenth value. 'expired' is refused although expiry is a column of its own,
// while 'active', 'blocked' and 'recalled' pass in one statement.
const std::string kBatch = "batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, "
                           "trade_price_per_pack, unit_cost_base, status, created_at, updated_at)";
// qty_base is signed: 5 in and -2 out leave batch_balances at 3. The refused 'theft' row must not
// count, or the balance would read 8.
const std::string kMovement = "stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at)";
// Amounts are in hundredths of a rupee, so 10050 is not whole. Each refused row breaks one rule
// alone: 10000 - 500 is not 9600, and 10000 - 10100 = -100 adds up but is negative.
const std::string kSale = "sales (id, store_id, invoice_no, cashier_id, subtotal, discount, total, created_at, "
                          "updated_at)";
// qty and qty_base are the eighth and ninth values: the pair 1, 0 is refused and 0, 4 accepted.
const std::string kSaleLine = "sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, "
                              "qty_base, pack_price, amount, line_total, unit_cost_base, created_at, updated_at)";
// The values after the sale are amount, received and change. In 9500, 9400, -100 the sum is right,
// so it is the negative change that is refused. One constraint covers all of this, so a zero
// amount gives the same sentence.
const std::string kSalePayment = "sale_payments (id, store_id, sale_id, amount, received, change, created_at, "
                                 "updated_at)";
// 0 fails for not being positive, 150 for not being whole. No case creates customer 'c1' or
// account 'acc', and the valid row is accepted all the same.
const std::string kCustomerPayment = "customer_payments (id, store_id, customer_id, payment_account_id, amount, "
                                     "user_id, created_at, updated_at)";
// closed_at is left out, so a new shift is open. sh2 is refused for u1 and then accepted for u2;
// once sh1 is closed, u1 can open sh3.
const std::string kShift = "shifts (id, store_id, user_id, opened_at, opening_cash, created_at, updated_at)";
// The unique rule looks at live autosaves only, so h2 and h3 with is_autosave 0 share a cashier
// and PC. h4 and h5 do not clash because SQLite treats NULLs in a unique index as different from
// each other.
const std::string kHeldCart = "held_carts (id, store_id, cashier_id, device_id, payload, is_autosave, created_at, "
                              "updated_at)";
// Both quantities are left out to show their defaults; the case for a zero qty therefore writes
// its own INSERT.
const std::string kMissedSale = "missed_sales (id, store_id, name, user_id, created_at, updated_at)";
// The same id is tried twice, first with a refused status, which leaves no row behind to clash
// with.
const std::string kPurchase = "purchases (id, store_id, supplier_id, invoice_date, status, created_at, updated_at)";
// 'rent' clashes with 'Rent', unlike in the tables of name_cases, where 'acme' and 'Acme' can
// stand side by side.
const std::string kExpenseCategory = "expense_categories (id, store_id, name, created_at, updated_at)";
// The row carries the category's name beside its id. Amounts follow the rule of customer payments:
// 0 and 150 fail, 100 passes.
const std::string kExpense = "expenses (id, store_id, expense_date, category_id, category_name, amount, "
                             "payment_account_id, user_id, created_at, updated_at)";
// amount may be negative, as -500 shows, but counted may not. A NULL count passes, since a CHECK
// fails only when its result is false, and a count of 0 is valid.
const std::string kCashEntry = "cash_entries (id, store_id, account_id, type, amount, counted, user_id, created_at)";
// Drafts t1 and t2 both have a NULL number and do not clash; TRF-1 does clash within S1 but is
// free in S2. 'received' is no status of a transfer.
const std::string kTransfer = "stock_transfers (id, store_id, transfer_no, to_store_id, status, created_by, "
                              "created_at, updated_at)";
// Only qty_base is at stake: 0 is refused, 3 accepted. That 3 is also the quantity sent in the
// receipt line cases.
const std::string kTransferLine = "stock_transfer_lines (id, store_id, transfer_id, product_id, batch_id, qty_base, "
                                  "unit_cost_base, created_at, updated_at)";
// store_id is the receiving store, S2, and from_store_id the sender. A second receipt for t3 is
// refused even with a new number of its own.
const std::string kReceipt = "stock_transfer_receipts (id, store_id, receipt_no, transfer_id, from_store_id, "
                             "received_by, created_at, updated_at)";
// Sent comes before received: 3, 4 claims more than was sent and is refused, while 3, 3 is the
// upper edge and passes.
const std::string kReceiptLine = "stock_transfer_receipt_lines (id, store_id, receipt_id, transfer_line_id, "
                                 "product_id, batch_id, qty_sent_base, qty_received_base, unit_cost_base, "
                                 "created_at, updated_at)";
// The document is its type and id together, so 's1' may be submitted once as a sale and once as a
// sale_return; a new row id does not get round this.
const std::string kSubmission = "fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, created_at, "
                                "updated_at)";

// The name tables whose names stay taken by retired rows: a retired row, then the same name.
std::vector<CheckCase> name_cases(const std::string& table) {
  // deleted_at is part of the head because the first row has to be retired from the start.
  const std::string head = table + " (id, store_id, name, deleted_at, created_at, updated_at)";
  // The retired row 1 blocks row 2, the same name in the same store. Row 3 passes because the
  // names are compared with their case, row 4 because it is in another store.
  return {
      {into(head, "('" + table + "-1', 'S1', 'Acme', 5, 1, 1)"), ""},
      {into(head, "('" + table + "-2', 'S1', 'Acme', NULL, 1, 1)"), unique(table + ".store_id, " + table + ".name")},
      {into(head, "('" + table + "-3', 'S1', 'acme', NULL, 1, 1)"), ""},
      {into(head, "('" + table + "-4', 'S2', 'Acme', NULL, 1, 1)"), ""},
  };
}

// The order is part of the test: later cases rely on rows that earlier ones stored, retired or
// closed. A refused statement stores nothing, so its id is often used again by the next case. Only
// S1 gets a store row, as the S2 one is refused, yet other tables accept rows for S2.
std::vector<CheckCase> all_cases() {
  std::vector<CheckCase> cases = {
      // store: a row with only its keys takes every default; the print wait is bounded, the
      // paper width is not.
      {into(kStore, "('S1', 'S1', 1, 1)"), "",
       "SELECT invoice_prefix, theme, fiscal_print_wait_s, paper_width, use_shifts, allow_quick_receive, auto_print, "
       "round_totals, fiscal_authority, fiscal_go_live_at FROM store",
       json::parse(R"([["INV", "graphite", 3, 80, 1, 1, 1, 0, null, null]])")},
      {"UPDATE store SET fiscal_print_wait_s = 2", check("store_fiscal_print_wait_ck")},
      {"UPDATE store SET fiscal_print_wait_s = 11", check("store_fiscal_print_wait_ck")},
      {"UPDATE store SET fiscal_print_wait_s = 10", ""},
      {"UPDATE store SET fiscal_print_wait_s = 3", ""},
      {"INSERT INTO store (id, store_id, fiscal_print_wait_s, created_at, updated_at) VALUES ('S2', 'S2', 11, 1, 1)",
       check("store_fiscal_print_wait_ck")},
      {"UPDATE store SET paper_width = 57", ""},

      // users: a username stays taken in its store by inactive and retired users.
      {into(kUser, "('u1', 'S1', 'Amna', 'amna', 'h', 'p', 'owner', 1, 5, 1, 1), "
                   "('u2', 'S1', 'Bilal', 'bilal', 'h', 'p', 'cashier', 0, NULL, 1, 1)"), ""},
      {into(kUser, "('u3', 'S1', 'Amna B', 'amna', 'h', 'p', 'cashier', 1, NULL, 1, 1)"),
       unique("users.store_id, users.username")},
      {into(kUser, "('u4', 'S1', 'Bilal B', 'bilal', 'h', 'p', 'cashier', 1, NULL, 1, 1)"),
       unique("users.store_id, users.username")},
      {into(kUser, "('u5', 'S2', 'Amna', 'amna', 'h', 'p', 'owner', 1, NULL, 1, 1)"), ""},

      // devices: one live main PC and one live name per store; paper 80 or 58.
      {into(kDevice, "('d1', 'S1', 'Front', 'main', 80, 1, 1)"), ""},
      {into(kDevice, "('d2', 'S1', 'Back', 'main', 80, 1, 1)"), unique("devices.store_id")},
      {into(kDevice, "('d3', 'S1', 'Front', 'counter', 80, 1, 1)"), unique("devices.store_id, devices.name")},
      {into(kDevice, "('d4', 'S2', 'Front', 'main', 80, 1, 1)"), ""},
      {"UPDATE devices SET deleted_at = 2 WHERE id = 'd1'", ""},
      {into(kDevice, "('d5', 'S1', 'Front', 'main', 58, 1, 1)"), ""},
      {into(kDevice, "('d6', 'S1', 'Till 2', 'counter', 57, 1, 1)"), check("devices_paper_width_ck")},
      {"UPDATE devices SET paper_width = 76 WHERE id = 'd5'", check("devices_paper_width_ck")},

      // sequences: a document plan's "create unless present" keeps the counter where it is.
      {into(kSequence, "('invoice:INV', 2026, 1) ON CONFLICT DO NOTHING"), ""},
      {"UPDATE sequences SET next_value = next_value + 1 WHERE name = 'invoice:INV' AND year = 2026", ""},
      {into(kSequence, "('invoice:INV', 2026, 1) ON CONFLICT DO NOTHING"), "",
       "SELECT name, year, next_value FROM sequences", json::parse(R"([["invoice:INV", 2026, 2]])")},
      {into(kSequence, "('invoice:INV', 2026, 1)"), unique("sequences.name, sequences.year")},
  };
  // Ids begin with the table's name and each table is its own, so the three runs do not affect
  // each other.
  for (const char* table : {"manufacturers", "categories", "generics"}) {
    // The cases are taken by non-const reference so that their strings can be moved out of the
    // temporary list.
    for (CheckCase& c : name_cases(table)) cases.push_back(std::move(c));
  }
  const std::vector<CheckCase> rest = {
      // product_barcodes: a code is unique among the live rows of a store only.
      {into(kBarcode, "('bc1', 'S1', 'p1', 'un1', '8964000', 1, 1)"), ""},
      {into(kBarcode, "('bc2', 'S1', 'p2', 'un2', '8964000', 1, 1)"),
       unique("product_barcodes.store_id, product_barcodes.code")},
      {into(kBarcode, "('bc3', 'S2', 'p2', 'un2', '8964000', 1, 1)"), ""},
      {"UPDATE product_barcodes SET deleted_at = 2 WHERE id = 'bc1'", ""},
      {into(kBarcode, "('bc2', 'S1', 'p2', 'un2', '8964000', 1, 1)"), ""},

      // product_units, batches, stock_movements: factor, status and movement type.
      {into(kUnit, "('un1', 'S1', 'p1', 'Tablet', 0, 1, 1)"), check("product_units_factor_ck")},
      {into(kUnit, "('un1', 'S1', 'p1', 'Tablet', 1, 1, 1)"), ""},
      {into(kBatch, "('b1', 'S1', 'p1', 'L1', 1, 'un1', 100, 80, 1, 'expired', 1, 1)"), check("batches_status_ck")},
      {into(kBatch, "('b1', 'S1', 'p1', 'L1', 1, 'un1', 100, 80, 1, 'active', 1, 1), "
                    "('b2', 'S1', 'p1', 'L2', 1, 'un1', 100, 80, 1, 'blocked', 1, 1), "
                    "('b3', 'S1', 'p1', 'L3', 1, 'un1', 100, 80, 1, 'recalled', 1, 1)"), ""},
      {into(kMovement, "('m1', 'S1', 'b1', 'p1', 5, 'theft', 1)"), check("stock_movements_type_ck")},
      {into(kMovement, "('m1', 'S1', 'b1', 'p1', 5, 'transfer_in', 1)"), ""},
      {into(kMovement, "('m2', 'S1', 'b1', 'p1', -2, 'transfer_out', 1)"), "",
       "SELECT qty_on_hand FROM batch_balances WHERE batch_id = 'b1'", json::parse("[[3]]")},

      // sales: whole rupees and total = subtotal - discount, never negative; one invoice number per store.
      {into(kSale, "('s1', 'S1', 'INV-1', 'u1', 10000, 500, 9500, 1, 1)"), ""},
      {into(kSale, "('s2', 'S1', 'INV-2', 'u1', 10000, 500, 9600, 1, 1)"), check("sales_total_ck")},
      {into(kSale, "('s2', 'S1', 'INV-2', 'u1', 10000, 10100, -100, 1, 1)"), check("sales_total_ck")},
      {into(kSale, "('s2', 'S1', 'INV-2', 'u1', 10050, 0, 10050, 1, 1)"), check("sales_whole_rupees_ck")},
      {into(kSale, "('s2', 'S1', 'INV-1', 'u1', 100, 0, 100, 1, 1)"), unique("sales.store_id, sales.invoice_no")},
      {into(kSale, "('s2', 'S2', 'INV-1', 'u1', 100, 0, 100, 1, 1)"), ""},

      // sale_lines: a second allocation of a cart line has qty 0 but never qty_base 0.
      {into(kSaleLine, "('sl1', 'S1', 's1', 1, 'p1', 'b1', 'un1', 1, 0, 100, 100, 100, 1, 1, 1)"),
       check("sale_lines_qty_ck")},
      {into(kSaleLine, "('sl1', 'S1', 's1', 1, 'p1', 'b1', 'un1', 0, 4, 100, 100, 100, 1, 1, 1)"), ""},

      // sale_payments and customer_payments: positive whole rupees, no negative change.
      {into(kSalePayment, "('sp1', 'S1', 's1', 0, 0, 0, 1, 1)"), check("sale_payments_whole_rupees_ck")},
      {into(kSalePayment, "('sp1', 'S1', 's1', 9500, 9400, -100, 1, 1)"), check("sale_payments_whole_rupees_ck")},
      {into(kSalePayment, "('sp1', 'S1', 's1', 9500, 10000, 500, 1, 1)"), ""},
      {into(kCustomerPayment, "('cp1', 'S1', 'c1', 'acc', 0, 'u1', 1, 1)"), check("customer_payments_amount_ck")},
      {into(kCustomerPayment, "('cp1', 'S1', 'c1', 'acc', 150, 'u1', 1, 1)"), check("customer_payments_amount_ck")},
      {into(kCustomerPayment, "('cp1', 'S1', 'c1', 'acc', 100, 'u1', 1, 1)"), ""},

      // shifts: one open shift per user and store.
      {into(kShift, "('sh1', 'S1', 'u1', 1, 0, 1, 1)"), ""},
      {into(kShift, "('sh2', 'S1', 'u1', 2, 0, 2, 2)"), unique("shifts.store_id, shifts.user_id")},
      {into(kShift, "('sh2', 'S1', 'u2', 2, 0, 2, 2)"), ""},
      {"UPDATE shifts SET closed_at = 3 WHERE id = 'sh1'", ""},
      {into(kShift, "('sh3', 'S1', 'u1', 4, 0, 4, 4)"), ""},

      // held_carts: one live autosave per store, cashier and PC; PC-less autosaves never clash.
      {into(kHeldCart, "('h1', 'S1', 'u1', 'd1', '{}', 1, 1, 1)"), ""},
      {into(kHeldCart, "('h2', 'S1', 'u1', 'd1', '{}', 1, 1, 1)"),
       unique("held_carts.store_id, held_carts.cashier_id, held_carts.device_id")},
      {into(kHeldCart, "('h2', 'S1', 'u1', 'd1', '{}', 0, 1, 1), ('h3', 'S1', 'u1', 'd1', '{}', 0, 1, 1)"), ""},
      {into(kHeldCart, "('h4', 'S1', 'u1', NULL, '{}', 1, 1, 1), ('h5', 'S1', 'u1', NULL, '{}', 1, 1, 1)"), ""},
      {"UPDATE held_carts SET deleted_at = 2 WHERE id = 'h1'", ""},
      {into(kHeldCart, "('h6', 'S1', 'u1', 'd1', '{}', 1, 1, 1)"), ""},

      // missed_sales: quantities default to one and are never zero.
      {into(kMissedSale, "('ms1', 'S1', 'Panadol', 'u1', 1, 1)"), "",
       "SELECT qty, qty_base FROM missed_sales WHERE id = 'ms1'", json::parse("[[1, 1]]")},
      {"INSERT INTO missed_sales (id, store_id, name, qty, user_id, created_at, updated_at) "
       "VALUES ('ms2', 'S1', 'Brufen', 0, 'u1', 1, 1)",
       check("missed_sales_qty_ck")},

      // purchases: draft or posted.
      {into(kPurchase, "('pu1', 'S1', 'sup', 1, 'cancelled', 1, 1)"), check("purchases_status_ck")},
      {into(kPurchase, "('pu1', 'S1', 'sup', 1, 'posted', 1, 1)"), ""},

      // expense_categories: live names are unique per store whatever their case.
      {into(kExpenseCategory, "('ec1', 'S1', 'Rent', 1, 1)"), ""},
      {into(kExpenseCategory, "('ec2', 'S1', 'rent', 1, 1)"), unique("index 'expense_categories_store_name_uq'")},
      {into(kExpenseCategory, "('ec2', 'S2', 'rent', 1, 1)"), ""},
      {"UPDATE expense_categories SET deleted_at = 2 WHERE id = 'ec1'", ""},
      {into(kExpenseCategory, "('ec3', 'S1', 'rent', 1, 1)"), ""},

      // expenses: positive whole rupees.
      {into(kExpense, "('e1', 'S1', 1, 'ec3', 'rent', 0, 'acc', 'u1', 1, 1)"), check("expenses_amount_ck")},
      {into(kExpense, "('e1', 'S1', 1, 'ec3', 'rent', 150, 'acc', 'u1', 1, 1)"), check("expenses_amount_ck")},
      {into(kExpense, "('e1', 'S1', 1, 'ec3', 'rent', 100, 'acc', 'u1', 1, 1)"), ""},

      // cash_entries: whole rupees either way, counts never negative, known types.
      {into(kCashEntry, "('ce1', 'S1', 'acc', 'owner_out', 150, NULL, 'u1', 1)"), check("cash_entries_amount_ck")},
      {into(kCashEntry, "('ce1', 'S1', 'acc', 'count', 0, -100, 'u1', 1)"), check("cash_entries_counted_ck")},
      {into(kCashEntry, "('ce1', 'S1', 'acc', 'count', 0, 150, 'u1', 1)"), check("cash_entries_counted_ck")},
      {into(kCashEntry, "('ce1', 'S1', 'acc', 'theft', 100, NULL, 'u1', 1)"), check("cash_entries_type_ck")},
      {into(kCashEntry, "('ce1', 'S1', 'acc', 'owner_out', -500, NULL, 'u1', 1), "
                        "('ce2', 'S1', 'acc', 'count', 0, 0, 'u1', 1)"), ""},

      // stock_transfers: drafts have no number yet; sent numbers are unique per store.
      {into(kTransfer, "('t1', 'S1', NULL, 'S2', 'draft', 'u1', 1, 1), ('t2', 'S1', NULL, 'S2', 'draft', 'u1', 1, 1)"),
       ""},
      {into(kTransfer, "('t3', 'S1', 'TRF-1', 'S2', 'sent', 'u1', 1, 1)"), ""},
      {into(kTransfer, "('t4', 'S1', 'TRF-1', 'S2', 'sent', 'u1', 1, 1)"),
       unique("stock_transfers.store_id, stock_transfers.transfer_no")},
      {into(kTransfer, "('t4', 'S2', 'TRF-1', 'S1', 'sent', 'u1', 1, 1)"), ""},
      {into(kTransfer, "('t5', 'S1', 'TRF-2', 'S2', 'received', 'u1', 1, 1)"), check("stock_transfers_status_ck")},

      // stock_transfer_lines and receipts: positive quantities, never more received than sent,
      // one receipt per transfer and store.
      {into(kTransferLine, "('tl1', 'S1', 't3', 'p1', 'b1', 0, 1, 1, 1)"), check("stock_transfer_lines_qty_ck")},
      {into(kTransferLine, "('tl1', 'S1', 't3', 'p1', 'b1', 3, 1, 1, 1)"), ""},
      {into(kReceipt, "('r1', 'S2', 'TRR-1', 't3', 'S1', 'u5', 1, 1)"), ""},
      {into(kReceipt, "('r2', 'S2', 'TRR-2', 't3', 'S1', 'u5', 1, 1)"),
       unique("stock_transfer_receipts.store_id, stock_transfer_receipts.transfer_id")},
      {into(kReceiptLine, "('rl1', 'S2', 'r1', 'tl1', 'p1', 'b1', 3, 4, 1, 1, 1)"),
       check("stock_transfer_receipt_lines_qty_ck")},
      {into(kReceiptLine, "('rl1', 'S2', 'r1', 'tl1', 'p1', 'b1', 3, 3, 1, 1, 1)"), ""},

      // fiscal_submissions: one per document.
      {into(kSubmission, "('sale:s1', 'S1', 'fbr', 'sale', 's1', 'queued', 1, 1)"), ""},
      {into(kSubmission, "('sale:s1:again', 'S1', 'fbr', 'sale', 's1', 'queued', 1, 1)"),
       unique("fiscal_submissions.doc_type, fiscal_submissions.doc_id")},
      {into(kSubmission, "('sale_return:s1', 'S1', 'fbr', 'sale_return', 's1', 'queued', 1, 1)"), ""},
  };
  // Appended at the end to keep the written order; rest is const, so its cases are copied.
  cases.insert(cases.end(), rest.begin(), rest.end());
  return cases;
}

TEST(SchemaChecks, ConstraintsAcceptAndRefuseTheirEdgeCases) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  // All cases share this one connection, so a case that goes wrong can make later ones fail too;
  // the first failure reported is the one to look at.
  for (const CheckCase& c : all_cases()) {
    SCOPED_TRACE(c.sql);
    // An accepted statement gives an empty error. For a refusal, db_error turns SQLite's bare
    // sentence into the form step_error returns, and the whole text must match.
    EXPECT_EQ(testing::step_error(*conn, c.sql), c.refused.empty() ? "" : testing::db_error(c.refused));
    // Read at once, before the next case can change the rows: the sequence case sees next_value 2,
    // which shows that the repeated insert left the counter alone.
    if (!c.query.empty()) {
      EXPECT_EQ(testing::rows(*conn, c.query), c.rows);
    }
  }
}

}  // namespace
}  // namespace qiv
