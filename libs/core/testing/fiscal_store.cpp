/*
 * Extends the hub tests' store with fiscal settings and writes sales documents straight into its
 * tables. open() has to come first, and then rows go in parent first: products and sales before
 * their lines, sales before payments and returns. The writers funnel into run(), which binds the
 * values and fails the test on an SQL error. Product links and payments draw their ids from one
 * shared counter.
 */
#include "libs/core/testing/fiscal_store.h"

#include <gtest/gtest.h>

#include <utility>

#include "libs/store_db/service_queries.h"

namespace qiv::testing {
namespace {

// An empty string that is present stays text; only a missing one becomes the default-built
// parameter.
ServiceParam text_or_null(const std::optional<std::string>& value) {
  return value ? ServiceParam(*value) : ServiceParam();
}

}  // namespace

void FiscalStore::open() {
  ASSERT_NO_FATAL_FAILURE(hub_.open());
  // Must come before the device updates below: without these rows they would change nothing and
  // report no error.
  hub_.register_front_desk_and_till_a();
  // The default times in FiscalSale (1000) and FiscalReturn (1001) are measured against this
  // start, so default documents fall at or after go-live.
  exec("UPDATE store SET fiscal_authority = 'fbr', fiscal_go_live_at = " + std::to_string(kGoLiveAt) +
       " WHERE id = 'store-1'");
  exec("UPDATE devices SET fiscal_pos_id = 'POS-MAIN' WHERE id = 'main-1'");
  exec("UPDATE devices SET fiscal_pos_id = 'POS-A' WHERE id = 'dev-a'");
  exec("INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) VALUES "
       "('acc-cash', 'store-1', 'Cash', 'cash', 1, 1), ('acc-card', 'store-1', 'Card', 'card', 1, 1), "
       "('acc-bank', 'store-1', 'Bank', 'bank', 1, 1), ('acc-wallet', 'store-1', 'Wallet', 'wallet', 1, 1)");
}

void FiscalStore::run(std::string_view sql, std::vector<ServiceParam> params) {
  auto r = execute_with_params(conn(), sql, params);
  // A fatal failure ends run() only; the writer that called it goes on to its next statement
  // unless it checks.
  ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << sql;
}

std::int64_t FiscalStore::outbox_rows() {
  nlohmann::json n = scalar("SELECT count(*) FROM outbox");
  // -1 marks a count that could not be read, so it cannot pass for an empty outbox.
  return n.is_number_integer() ? n.get<std::int64_t>() : -1;
}

void FiscalStore::add_product(const FiscalProduct& p) {
  // The source follows from master_id: "m1" gives "master", while none and "" both give "custom",
  // though "" is still stored as text.
  run("INSERT INTO products (id, store_id, name, strength, tax_bps, pct_code, source, master_id, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 1)",
      {p.id, p.store_id, p.name, p.strength, p.tax_bps, p.pct_code,
       std::string(p.master_id && !p.master_id->empty() ? "master" : "custom"), text_or_null(p.master_id)});
  for (const std::string& name : p.generics) {
    // Built from store and name, so two products naming the same generic get the same id; the
    // second insert is then ignored and both link to one row.
    const std::string generic_id = "g-" + p.store_id + "-" + name;
    run("INSERT OR IGNORE INTO generics (id, store_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)",
        {generic_id, p.store_id, name});
    run("INSERT INTO product_generics (id, store_id, product_id, generic_id, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, 1, 1)",
        {"pg-" + std::to_string(++next_id_), p.store_id, p.id, generic_id});
  }
}

void FiscalStore::add_sale(const FiscalSale& s) {
  // With total 100 and discount 20 the subtotal is 120; tax is stored but takes no part in that
  // sum. One created_at fills both time columns.
  run("INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, discount, tax, total, device_id, "
      "created_at, updated_at) VALUES (?1, 'store-1', ?2, 'u-cashier', ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
      {s.id, s.invoice_no, s.total + s.discount, s.discount, s.tax, s.total, text_or_null(s.device_id),
       s.created_at});
}

void FiscalStore::add_sale_line(std::string_view sale_id, const FiscalSaleLine& l) {
  // One value serves pack_price and amount, whatever the quantity: line_total 90 with discount 10
  // stores 100 in both. A missing tax_bps is kept apart from a rate of 0, and a deleted line gets
  // a deletion time of 5. The batch is b1 even when product_id names another product.
  run("INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, "
      "pack_price, amount, discount, tax, line_total, unit_cost_base, tax_bps, created_at, updated_at, deleted_at) "
      "VALUES (?1, 'store-1', ?2, ?3, ?4, 'b1', 'u1', ?5, ?5, ?6, ?6, ?7, ?8, ?9, 85, ?10, 1, 1, ?11)",
      {l.id, std::string(sale_id), l.line_group, l.product_id, l.qty_base, l.line_total + l.discount, l.discount,
       l.tax, l.line_total, l.tax_bps ? ServiceParam(*l.tax_bps) : ServiceParam(),
       l.deleted ? ServiceParam(std::int64_t{5}) : ServiceParam()});
}

void FiscalStore::add_payment(std::string_view sale_id, std::optional<std::string> account_id, bool deleted) {
  // The amount is 100 whatever the sale's total, so these rows serve to show which accounts were
  // used, not to balance the sale.
  run("INSERT INTO sale_payments (id, store_id, sale_id, payment_account_id, amount, created_at, updated_at, "
      "deleted_at) VALUES (?1, 'store-1', ?2, ?3, 100, 1, 1, ?4)",
      {"pay-" + std::to_string(++next_id_), std::string(sale_id), text_or_null(account_id),
       deleted ? ServiceParam(std::int64_t{5}) : ServiceParam()});
}

void FiscalStore::add_return(const FiscalReturn& r) {
  run("INSERT INTO sale_returns (id, store_id, return_no, sale_id, refund_account_id, amount, user_id, approved_by, "
      "device_id, created_at, updated_at) VALUES (?1, 'store-1', ?2, ?3, ?4, ?5, 'u-cashier', 'u-owner', ?6, ?7, ?7)",
      {r.id, r.return_no, r.sale_id, text_or_null(r.refund_account_id), r.amount, text_or_null(r.device_id),
       r.created_at});
}

void FiscalStore::add_return_line(std::string_view return_id, std::string_view id, std::string_view sale_line_id,
                                  std::int64_t qty_base, std::int64_t amount) {
  run("INSERT INTO sale_return_lines (id, store_id, sale_return_id, sale_line_id, batch_id, qty_base, amount, "
      "created_at, updated_at) VALUES (?1, 'store-1', ?2, ?3, 'b1', ?4, ?5, 1, 1)",
      {std::string(id), std::string(return_id), std::string(sale_line_id), qty_base, amount});
}

void FiscalStore::set_status(std::string_view submission_id, std::string_view status) {
  // The statement names the submission alone; add_test_sale() is the one that also sets fbr_status
  // on the sale.
  run("UPDATE fiscal_submissions SET status = ?2 WHERE id = ?1", {std::string(submission_id), std::string(status)});
}

}  // namespace qiv::testing
