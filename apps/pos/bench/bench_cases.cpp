/*
 * Builds the benchmark's inputs and runs its command side. Each case starts as SQL with JSON
 * parameters, and converters turn it into what each side takes: args as JSON text for the
 * dispatcher, or SQL with native values for the raw runner. Both forms come from the same ReadCase
 * or plan, so the two sides execute the same statements. An unknown command or a parameter that
 * cannot be converted aborts the process instead of yielding a figure.
 */
#include "apps/pos/bench/bench_cases.h"

#include <cstdlib>
#include <utility>

#include "apps/pos/bench/bench_store.h"

namespace qiv::bench {
namespace {

using nlohmann::json;

const CommandSpec& command(const char* name) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) std::abort();
  return *spec;
}

std::vector<RawValue> case_values(const json& params) {
  auto values = raw_values(params);
  if (!values) std::abort();  // the cases use no other kind
  return std::move(*values);
}

}  // namespace

// Product 7321 has the id p07321, which the seed creates because 7321 is below the product count
// of 20,000.
ReadCase get_by_id_case() {
  return {"get", ReadMethod::Get, "SELECT * FROM products WHERE id = ?1", json::array({product_id(7321)})};
}

ReadCase all_products_case() {
  return {"all", ReadMethod::All,
          "SELECT id, name, strength, dosage_form, manufacturer_id, category_id, tax_bps, rx_required, "
          "reorder_level, rack_location, is_active, updated_at FROM products "
          "WHERE store_id = ?1 AND deleted_at IS NULL ORDER BY name LIMIT 500",
          json::array({kStoreId})};
}

ReadCase catalogue_search_case() {
  return {"fts", ReadMethod::All,
          "SELECT c.id, c.brand_name, c.generic_name, c.strength, c.dosage_form, c.manufacturer, c.pack_size, "
          "c.pack_unit, c.barcode, c.rx_required FROM catalog.catalog_items_fts f "
          "JOIN catalog.catalog_items c ON c.rowid = f.rowid WHERE catalog_items_fts MATCH ?1 "
          "ORDER BY rank LIMIT 50",
          json::array({"para*"})};
}

// The products, prices and times depend on seq alone, so two plans with the same seq and different
// tags write equal rows under different ids. seq must not be negative, or the product numbers
// below could be negative too.
std::vector<PlanStatement> sale_plan(std::int64_t seq, const std::string& tag) {
  const std::string sale = "sale-" + tag + "-" + std::to_string(seq);
  const std::int64_t at = 1767225600000 + 400LL * 86400000 + seq * 1000;
  // Two different products, spread over the whole table.
  const int a = static_cast<int>((seq * 7919) % kProductCount);
  // The offset of 10,001 is not a multiple of 20,000, so b cannot equal a: seq 1 gives a = 7919
  // and b = 17920.
  const int b = (a + kProductCount / 2 + 1) % kProductCount;
  // The same formula as the pack price of the seeded batches. Products 7919 and 17920 cost 33900
  // and 34000, so the total for seq 1 is 2 * 33900 + 34000 = 101800.
  const std::int64_t price_a = 100 * (20 + a % 400);
  const std::int64_t price_b = 100 * (20 + b % 400);
  const std::int64_t total = 2 * price_a + price_b;
  // Discount and tax are zero, so ?11 serves as both amount and line_total.
  const std::string line_sql =
      "INSERT INTO sale_lines (id, store_id, sale_id, line_group, product_id, batch_id, unit_id, qty, qty_base, "
      "pack_price, amount, discount, tax, line_total, unit_cost_base, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 0, ?11, ?12, ?13, ?13)";
  const std::string movement_sql =
      "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, "
      "user_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'sale', 'sale', ?6, ?7, ?8)";
  // The movements take out what the lines sell, as negative quantities. In the payment, change is
  // 1000 - total % 500 and received is the total plus that change: a total of 101800 gives change
  // 700 and received 102500.
  return {
      {"INSERT INTO sales (id, store_id, invoice_no, customer_id, cashier_id, shift_id, subtotal, discount, tax, "
       "total, device_id, created_at, updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, 0, 0, ?6, ?7, ?8, ?8)",
       json::array({sale, kStoreId, "INV-" + tag + "-" + std::to_string(seq), "u-cashier", "shift-1", total,
                    "dev-main", at})},
      {line_sql, json::array({sale + "-l1", kStoreId, sale, 1, product_id(a), batch_id(a), unit_id(a), 2, 2,
                              price_a, 2 * price_a, price_a * 85 / 1000, at})},
      {line_sql, json::array({sale + "-l2", kStoreId, sale, 2, product_id(b), batch_id(b), unit_id(b), 1, 1,
                              price_b, price_b, price_b * 85 / 1000, at})},
      {movement_sql, json::array({sale + "-m1", kStoreId, batch_id(a), product_id(a), -2, sale, "u-cashier", at})},
      {movement_sql, json::array({sale + "-m2", kStoreId, batch_id(b), product_id(b), -1, sale, "u-cashier", at})},
      {"INSERT INTO sale_payments (id, store_id, sale_id, payment_account_id, amount, received, change, "
       "reference_no, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', ?8, ?8)",
       json::array({sale + "-p1", kStoreId, sale, "acct-cash", total, total + 500 - total % 500 + 500,
                    500 - total % 500 + 500, at})},
      {"INSERT INTO audit_log (id, store_id, user_id, action, entity, entity_id, details, device_id, created_at) "
       "VALUES (?1, ?2, ?3, 'sale.complete', 'sale', ?4, ?5, ?6, ?7)",
       json::array({sale + "-a", kStoreId, "u-cashier", sale,
                    json({{"invoice", "INV-" + tag + "-" + std::to_string(seq)}, {"total", total}, {"lines", 2}})
                        .dump(),
                    "dev-main", at})},
  };
}

CommandInput read_command_input(const ReadCase& c) {
  json args = {{"sql", c.sql}, {"params", c.params}, {"method", c.method == ReadMethod::Get ? "get" : "all"}};
  return {&command("db_query"), args.dump()};
}

CommandInput plan_command_input(const std::vector<PlanStatement>& plan) {
  json steps = json::array();
  // Asks for one changed row per step, the same count that raw_plan_input sets, so both sides make
  // the same check.
  for (const PlanStatement& s : plan) steps.push_back({{"sql", s.sql}, {"params", s.params}, {"expectChanges", 1}});
  return {&command("db_batch"), json({{"steps", steps}}).dump()};
}

// A read changes no rows, so it carries no expected count.
RawStatement raw_read_input(const ReadCase& c) { return {c.sql, case_values(c.params), std::nullopt}; }

std::vector<RawStatement> raw_plan_input(const std::vector<PlanStatement>& plan) {
  std::vector<RawStatement> raw;
  for (const PlanStatement& s : plan) raw.push_back({s.sql, case_values(s.params), 1});
  return raw;
}

// Parsing the args and building the envelope happen in here, so both are part of the measured
// cost. input.spec must not be null; the two input builders ensure that by aborting on an unknown
// name. noinline keeps this a real call instead of letting it be merged into the measuring loop.
__attribute__((noinline)) std::string run_command(Dispatcher& dispatcher, const CommandInput& input) {
  json args = json::parse(input.args_text);
  return answer_envelope(dispatcher.run(*input.spec, args));
}

}  // namespace qiv::bench
