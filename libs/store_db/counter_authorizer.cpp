#include "libs/store_db/counter_authorizer.h"

#include <sqlite3.h>

#include <array>

#include "libs/store_db/authorizer_names.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

template <std::size_t N>
bool in_list(const char* name, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (same_name_folded(name, entry)) return true;
  }
  return false;
}

// outbox_counts moves only with the outbox, and product_stock only with the balances and
// batches, through their triggers.
constexpr std::array<std::string_view, 13> kUnwritableTables = {
    "device_credentials",      "lan_applied_requests",         "_migrations",
    "outbox",                  "outbox_counts",                "incoming_transfers",
    "stock_transfers",         "stock_transfer_lines",         "stock_transfer_receipts",
    "stock_transfer_receipt_lines", "fiscal_submissions",      "batch_balances",
    "product_stock"};

constexpr std::array<std::string_view, 2> kUnreadableTables = {"device_credentials",
                                                               "lan_applied_requests"};

int judge_write(const char* table, const char* database, const char* accessor) {
  // Writes made by the schema's own triggers (outbox rows, balances, fiscal queue).
  if (accessor != nullptr) return SQLITE_OK;
  if (database != nullptr && std::string_view(database) != "main") return SQLITE_DENY;
  if (in_list(table, kUnwritableTables)) return SQLITE_DENY;
  if (starts_with_folded(table, "sqlite_")) return SQLITE_DENY;
  return SQLITE_OK;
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
      return same_name_folded(name1, "data_version") && name2 == nullptr ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
      return is_refused_function(name2) ? SQLITE_DENY : SQLITE_OK;
    default:
      // Schema changes, ATTACH (VACUUM INTO included), DETACH, transactions, savepoints,
      // ALTER, REINDEX, ANALYZE and any code this list does not know.
      return SQLITE_DENY;
  }
}

Result<nlohmann::ordered_json, StoreDbError> query_json_for_counter(StoreConnection& conn,
                                                                    std::string_view sql,
                                                                    const nlohmann::json& params,
                                                                    QueryMethod method) {
  AuthorizerGuard guard(conn, counter_authorizer);
  return query_json(conn, sql, params, method, true);
}

}  // namespace qiv
