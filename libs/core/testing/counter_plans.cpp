/*
 * Builds write plans in the form a counter sends them, turns the same steps into the form the
 * store database runs, and flattens a hub answer into one string for comparing. sale() makes its
 * inserts through step(), request() puts steps under a request id, and plan_steps() lets a test
 * run the same statements without the hub. Nothing is kept between calls, so equal arguments give
 * equal plans.
 */
#include "libs/core/testing/counter_plans.h"

#include <utility>

namespace qiv::testing {

using nlohmann::json;

Step step(std::string sql, json params, std::optional<std::int64_t> expect) {
  return Step{std::move(sql), std::move(params), expect};
}

// The quantity goes into both qty and qty_base, which fits the fixture's unit u1 because its
// factor is 1. The sale comes first, as the later rows refer to its id.
std::vector<Step> sale(const std::string& sale_id, std::int64_t qty) {
  // Fixed, and equal to kHubNow in hub_on_tls.h, so plans do not depend on the clock.
  const std::int64_t at = 1'767'225'600'000;
  // 1000 is also the pack_price written in the line below, so the two must change together: qty 2
  // gives 2000.
  const std::int64_t amount = 1000 * qty;
  return {
      step("INSERT INTO sales (id, store_id, invoice_no, cashier_id, subtotal, discount, tax, total, device_id, "
           "created_at, updated_at) VALUES (?1, 'store-1', ?2, 'u-cashier', ?3, 0, 0, ?3, 'dev-a', ?4, ?4)",
           json::array({sale_id, "INV-" + sale_id, amount, at})),
      step("INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, "
           "pack_price, amount, line_total, unit_cost_base, created_at, updated_at) "
           "VALUES (?1, 'store-1', ?2, 1, 'p1', 'b1', 'u1', ?3, ?3, 1000, ?4, ?4, 85, ?5, ?5)",
           json::array({sale_id + "-l1", sale_id, qty, amount, at})),
      step("INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, "
           "user_id, created_at) VALUES (?1, 'store-1', 'b1', 'p1', ?2, 'sale', 'sale', ?3, 'u-cashier', ?4)",
           json::array({sale_id + "-m1", -qty, sale_id, at})),
      step("INSERT INTO audit_log (id, store_id, user_id, action, entity, entity_id, details, device_id, created_at) "
           "VALUES (?1, 'store-1', 'u-cashier', 'sales.completed', 'sales', ?2, '{}', 'dev-a', ?3)",
           json::array({sale_id + "-a", sale_id, at})),
  };
}

BatchRequest request(std::string request_id, std::vector<Step> steps) {
  return BatchRequest{std::move(request_id), std::move(steps)};
}

std::vector<PlanStep> plan_steps(const std::vector<Step>& steps) {
  std::vector<PlanStep> plan;
  for (const Step& s : steps) {
    std::optional<std::uint64_t> expect;
    // The count becomes unsigned here, so an expectation must be zero or more; none stays none.
    if (s.expect_changes) expect = static_cast<std::uint64_t>(*s.expect_changes);
    plan.push_back(PlanStep{s.sql, s.params, expect});
  }
  return plan;
}

std::string answer(const Result<nlohmann::ordered_json, LanError>& result) {
  return result.ok() ? result.value().dump() : result.error().code + " " + result.error().message;
}

}  // namespace qiv::testing
