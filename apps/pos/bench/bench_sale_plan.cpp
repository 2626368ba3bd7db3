/*
 * Builds the write plan of one counter sale from a list of product numbers. spread_products picks
 * the numbers, bench_sale_time gives a timestamp, and counter_sale_plan turns them, with the
 * caller's sale and device ids, into ordered steps. No state is kept between calls, so the same
 * arguments give the same plan and row ids differ only if the sale ids do.
 */
#include "apps/pos/bench/bench_sale_plan.h"

#include <nlohmann/json.hpp>

#include "apps/pos/bench/bench_store.h"

namespace qiv::bench {

using nlohmann::json;

// 2203 shares no factor with 20,000, so the numbers of one call do not repeat while count is at
// most 20,000. Seed 1 with count 3 gives 7919, 10122 and 12325. A negative seed could give
// negative numbers, which are outside the range of product_id.
std::vector<int> spread_products(std::int64_t seed, int count) {
  std::vector<int> products;
  for (int k = 0; k < count; ++k) products.push_back(static_cast<int>((seed * 7919 + k * 2203) % kProductCount));
  return products;
}

std::int64_t bench_sale_time(std::int64_t seq) { return 1767225600000 + 400LL * 86400000 + seq * 1000; }

std::vector<PlanStep> counter_sale_plan(const std::string& sale_id, const std::string& device_id, std::int64_t when,
                                        const std::vector<int>& products) {
  // Must match the seeded pack price: for product 7919, 7919 % 400 is 319, so the price is 100 *
  // 339 = 33900.
  const auto price_of = [](int n) { return static_cast<std::int64_t>(100 * (20 + n % 400)); };
  // Summed before any step is built because the sale row comes first and holds the total. An empty
  // list gives a total of 0 and just the sale and audit rows.
  std::int64_t total = 0;
  for (const int n : products) total += price_of(n);
  std::vector<PlanStep> steps;
  steps.push_back({"INSERT INTO sales (id, store_id, invoice_no, customer_id, cashier_id, shift_id, subtotal, discount, "
                   "tax, total, device_id, created_at, updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, 0, 0, ?6, ?7, "
                   "?8, ?8)",
                   json::array({sale_id, kStoreId, "INV-" + sale_id, "u-cashier", "shift-1", total, device_id, when}),
                   1});
  for (std::size_t k = 0; k < products.size(); ++k) {
    const int n = products[k];
    const std::int64_t price = price_of(n);
    // One unit without discount or tax, so ?8 is pack price, amount and line total at once. The
    // unit cost is cut to a whole number: 33900 * 85 / 1000 gives 2881.
    steps.push_back({"INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, "
                     "qty_base, pack_price, amount, discount, tax, line_total, unit_cost_base, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 1, ?8, ?8, 0, 0, ?8, ?9, ?10, ?10)",
                     json::array({sale_id + "-l" + std::to_string(k), kStoreId, sale_id, k + 1, product_id(n),
                                  batch_id(n), unit_id(n), price, price * 85 / 1000, when}),
                     1});
  }
  for (std::size_t k = 0; k < products.size(); ++k) {
    const int n = products[k];
    steps.push_back({"INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, "
                     "user_id, created_at) VALUES (?1, ?2, ?3, ?4, -1, 'sale', 'sale', ?5, ?6, ?7)",
                     json::array({sale_id + "-m" + std::to_string(k), kStoreId, batch_id(n), product_id(n), sale_id,
                                  "u-cashier", when}),
                     1});
  }
  steps.push_back({"INSERT INTO audit_log (id, store_id, user_id, action, entity, entity_id, details, device_id, "
                   "created_at) VALUES (?1, ?2, ?3, 'sales.completed', 'sales', ?4, ?5, ?6, ?7)",
                   json::array({sale_id + "-a", kStoreId, "u-cashier", sale_id, json({{"total", total}}).dump(),
                                device_id, when}),
                   1});
  return steps;
}

}  // namespace qiv::bench
