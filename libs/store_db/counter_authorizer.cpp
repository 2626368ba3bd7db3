#include "libs/store_db/counter_authorizer.h"

#include <sqlite3.h>

#include <array>

#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(const char* name, std::string_view lower_prefix) {
  if (name == nullptr) return false;
  std::string_view n(name);
  if (n.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(n[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Whole-name comparison with ASCII letters folded; `lower` is already lower case.
bool same_name(const char* name, std::string_view lower) {
  return name != nullptr && std::string_view(name).size() == lower.size() &&
         starts_with_folded(name, lower);
}

template <std::size_t N>
bool in_list(const char* name, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (same_name(name, entry)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 11> kUnwritableTables = {
    "device_credentials",      "lan_applied_requests",         "_migrations",
    "outbox",                  "incoming_transfers",           "stock_transfers",
    "stock_transfer_lines",    "stock_transfer_receipts",      "stock_transfer_receipt_lines",
    "fiscal_submissions",      "batch_balances"};

constexpr std::array<std::string_view, 2> kUnreadableTables = {"device_credentials",
                                                               "lan_applied_requests"};

constexpr std::array<std::string_view, 6> kRefusedFunctions = {
    "load_extension", "readfile", "writefile", "edit", "fts3_tokenizer", "sqlcipher_export"};

int judge_write(const char* table, const char* database, const char* accessor) {
  // Writes made by the schema's own triggers (outbox rows, balances, fiscal queue).
  if (accessor != nullptr) return SQLITE_OK;
  if (database != nullptr && std::string_view(database) != "main") return SQLITE_DENY;
  if (in_list(table, kUnwritableTables)) return SQLITE_DENY;
  if (starts_with_folded(table, "sqlite_")) return SQLITE_DENY;
  return SQLITE_OK;
}

int authorizer_callback(void*, int action, const char* name1, const char* name2,
                        const char* database, const char* accessor) {
  return counter_authorizer(action, name1, name2, database, accessor);
}

}  // namespace

int counter_authorizer(int action, const char* name1, const char* name2, const char* database,
                       const char* accessor) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_READ:
      // count(*) arrives as a read of the table with an empty column name.
      return in_list(name1, kUnreadableTables) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return judge_write(name1, database, accessor);
    case SQLITE_PRAGMA:
      return same_name(name1, "data_version") && name2 == nullptr ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (in_list(name2, kRefusedFunctions)) return SQLITE_DENY;
      // "sqlcipher" is nine characters: every longer name with that prefix.
      if (name2 != nullptr && std::string_view(name2).size() > 8 && starts_with_folded(name2, "sqlcipher")) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      // Schema changes, ATTACH (VACUUM INTO included), DETACH, transactions, savepoints,
      // ALTER, REINDEX, ANALYZE and any code this list does not know.
      return SQLITE_DENY;
  }
}

CounterAuthorizerGuard::CounterAuthorizerGuard(StoreConnection& conn) : conn_(conn) {
  sqlite3_set_authorizer(conn_.handle(), authorizer_callback, nullptr);
}

CounterAuthorizerGuard::~CounterAuthorizerGuard() {
  sqlite3_set_authorizer(conn_.handle(), nullptr, nullptr);
}

Result<nlohmann::ordered_json, StoreDbError> query_json_for_counter(StoreConnection& conn,
                                                                    std::string_view sql,
                                                                    const nlohmann::json& params,
                                                                    QueryMethod method) {
  CounterAuthorizerGuard guard(conn);
  return query_json(conn, sql, params, method, true);
}

}  // namespace qiv
