// A sale on the bench store as a counter's page sends it, for the benchmarks that run write
// plans through the hub, the counter link or run_plan: the sale row, a line and a stock movement
// for each product (one tablet each, priced from the product's number), and the audit row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/store_db/plan_step.h"

namespace qiv::bench {

// `count` products of the bench store spread over the catalogue; another seed gives others.
std::vector<int> spread_products(std::int64_t seed, int count);

// A time in the bench store's second year, one second apart for each `seq`.
std::int64_t bench_sale_time(std::int64_t seq);

// The plan: 2 + 2 * products.size() steps, each expecting one changed row; every id begins
// with `sale_id`, and the cashier and shift are the bench store's own.
std::vector<PlanStep> counter_sale_plan(const std::string& sale_id, const std::string& device_id, std::int64_t when,
                                        const std::vector<int>& products);

}  // namespace qiv::bench
