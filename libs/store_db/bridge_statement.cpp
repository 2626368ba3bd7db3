/*
 * Turns one SQL text and its JSON values into a bound statement, running the checks on the
 * compiled statement and its leftover text before binding anything.
 */
#include "libs/store_db/bridge_statement.h"

#include <string>

#include "libs/store_db/statement_text.h"

namespace qiv {

Result<Statement, StoreDbError> prepare_bridge_statement(sqlite3* db, std::string_view sql,
                                                         const nlohmann::json& params, bool read_only) {
  std::string_view tail;
  auto prepared = prepare_statement(db, sql, &tail);
  if (!prepared.ok()) return prepared;
  Statement stmt = std::move(prepared).value();
  if (!stmt) return err(StoreDbError::sqlite("the statement text is empty"));
  if (!is_statement_trailer(tail)) {
    return err(StoreDbError::sqlite("only one statement is accepted; text follows the first statement"));
  }
  // The read-only test below cannot catch these, since SQLite reports a plain BEGIN or COMMIT as
  // read-only.
  if (is_transaction_control(sql)) {
    return err(StoreDbError::sqlite("transaction control statements are not accepted here"));
  }
  if (read_only && sqlite3_stmt_readonly(stmt.get()) == 0) return err(StoreDbError::read_only());
  // SQLite returns the largest parameter index, not the number of placeholders: a lone ?3 needs
  // three values, and ?1 used twice needs one.
  int expected = sqlite3_bind_parameter_count(stmt.get());
  if (params.size() != static_cast<std::size_t>(expected)) {
    return err(StoreDbError::sqlite("wrong number of parameters: the statement takes " +
                                    std::to_string(expected) + ", " + std::to_string(params.size()) +
                                    " given"));
  }
  bind_json_params(stmt.get(), params);
  return stmt;
}

}  // namespace qiv
