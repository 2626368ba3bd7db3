#include "libs/store_db/reader_query.h"

#include <sqlite3.h>

#include "libs/store_db/authorizer_guard.h"
#include "libs/store_db/authorizer_names.h"
#include "libs/store_db/bridge_statement.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

// A pragma reads or sets the connection it runs on, and the pragma functions (pragma_cache_size
// and the like) prepare their pragma only when they run: any text that names one goes to the
// writer, where the page's pragmas have always run.
bool names_a_pragma(std::string_view sql) {
  constexpr std::string_view kWord = "pragma";
  for (std::size_t i = 0; i + kWord.size() <= sql.size(); ++i) {
    std::size_t j = 0;
    while (j < kWord.size() && (sql[i + j] | 0x20) == kWord[j]) ++j;
    if (j == kWord.size()) return true;
  }
  return false;
}

// What these report belongs to the connection's own statements, and the page's writes are the
// writer's: on a reader they would answer for the reader.
bool reports_own_writes(const char* function) {
  return same_name_folded(function, "changes") || same_name_folded(function, "total_changes") ||
         same_name_folded(function, "last_insert_rowid");
}

bool refused_at_run(const StoreDbError& error) {
  return error.kind == StoreDbError::Kind::Refused || error.kind == StoreDbError::Kind::ReadOnly;
}

}  // namespace

int reader_authorizer(int action, const char* name1, const char* name2, const char* database, const char*) {
  switch (action) {
    // Full-text search asks the file's change counter before it trusts what it cached; that
    // reads, and sets nothing.
    case SQLITE_PRAGMA: return same_name_folded(name1, "data_version") && name2 == nullptr ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ: return same_name_folded(database, "temp") ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION:
      return is_refused_function(name2) || reports_own_writes(name2) ? SQLITE_DENY : SQLITE_OK;
    default: return SQLITE_DENY;
  }
}

Result<std::optional<std::string>, StoreDbError> query_json_text_on_reader(StoreConnection& reader, std::string_view sql,
                                                                           const nlohmann::json& params,
                                                                           QueryMethod method) {
  if (names_a_pragma(sql)) return std::optional<std::string>();
  // A parameter that cannot be bound is the writer's to refuse, in its words.
  if (!check_sql_params(params).ok()) return std::optional<std::string>();
  AuthorizerGuard guard(reader, reader_authorizer);
  sqlite3* db = reader.handle();
  auto prepared = prepare_bridge_statement(db, sql, params, /*read_only=*/true);
  if (!prepared.ok()) return std::optional<std::string>();
  auto text = statement_json_text(db, prepared.value().get(), method);
  if (text.ok()) return std::optional<std::string>(std::move(text).value());
  // A statement a virtual table prepares as it runs met the rule: the writer runs it whole.
  if (refused_at_run(text.error())) return std::optional<std::string>();
  return err(std::move(text).error());
}

}  // namespace qiv
