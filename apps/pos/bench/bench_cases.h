// The four cases of the SQL-bridge benchmark, each done two ways on the same data:
//   command: the args JSON text → the dispatcher's run (decode, prepare, body) → the answer
//            envelope text, exactly what the hosts hand the page;
//   raw:     the same statements through the raw runner (raw_runner.h).
// Inputs (texts, ids) are made before the measured call; only the call itself is measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/bench/raw_runner.h"
#include "apps/pos/dispatcher.h"

namespace qiv::bench {

// One db_query the page sends.
struct ReadCase {
  const char* name;
  ReadMethod method;
  std::string sql;
  nlohmann::json params;
};

// (a) one product by id, (b) 500 products × 12 columns, (c) a catalogue full-text search.
ReadCase get_by_id_case();
ReadCase all_products_case();
ReadCase catalogue_search_case();

// One statement of a plan as the page writes it.
struct PlanStatement {
  std::string sql;
  nlohmann::json params;
};

// (d) a sale of two lines: the sale, two lines, two stock movements (the balance triggers and
// guards fire), the payment and the audit row; 7 statements, each changing one row. `seq`
// makes every id and the invoice number unique; `tag` keeps the two sides' rows apart.
std::vector<PlanStatement> sale_plan(std::int64_t seq, const std::string& tag);

// What the command side is handed: a command and its args as JSON text.
struct CommandInput {
  const CommandSpec* spec;
  std::string args_text;
};
CommandInput read_command_input(const ReadCase& c);
CommandInput plan_command_input(const std::vector<PlanStatement>& plan);

// What the raw side is handed: SQL and native values; each plan statement must change one row,
// as the command side asks.
RawStatement raw_read_input(const ReadCase& c);
std::vector<RawStatement> raw_plan_input(const std::vector<PlanStatement>& plan);

// The command side: the answer envelope text.
std::string run_command(Dispatcher& dispatcher, const CommandInput& input);

}  // namespace qiv::bench
