#include "libs/store_db/page_authorizer.h"

#include <sqlite3.h>

#include <array>

#include "libs/store_db/authorizer_guard.h"
#include "libs/store_db/authorizer_names.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/run_plan.h"

namespace qiv {
namespace {

// A re-key encrypts the store under a key that neither the keystore nor the recovery wrap
// holds; the key pragmas and the cipher_ pragmas reach the codec's key and settings.
constexpr std::array<std::string_view, 4> kKeyPragmas = {"key", "rekey", "hexkey", "hexrekey"};

bool is_refused_pragma(const char* name, const char* value) {
  for (std::string_view entry : kKeyPragmas) {
    if (same_name_folded(name, entry)) return true;
  }
  // The no-delete guards of the append-only tables fire on a replace's delete only while
  // trigger recursion is on, and the setting holds for the one connection every command and
  // every counter shares: the page may read it, never switch it.
  if (same_name_folded(name, "recursive_triggers")) return value != nullptr;
  // writable_schema lets statements rewrite the schema table itself, past every rule below.
  return starts_with_folded(name, "cipher_") || same_name_folded(name, "writable_schema");
}

// The temporary schema lives and dies with the connection; every other schema is the store's
// file (or the attached catalogue), where a change would outlive the program.
bool is_temp_schema(const char* name) { return same_name_folded(name, "temp"); }

// A denial arrives through the library's error conversion as the counters' refusal; from the
// page it gets its own sentence. Only this call's authorizer denies anything here.
template <class T>
Result<T, StoreDbError> as_page_refusal(Result<T, StoreDbError> result) {
  if (!result.ok() && result.error().kind == StoreDbError::Kind::Refused) {
    return err(StoreDbError::page_refused(std::move(result.error().text)));
  }
  return result;
}

}  // namespace

int page_authorizer(int action, const char* name1, const char* name2, const char* database, const char*) {
  switch (action) {
    case SQLITE_PRAGMA: return is_refused_pragma(name1, name2) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_FUNCTION: return is_refused_function(name2) ? SQLITE_DENY : SQLITE_OK;
    // ATTACH also stands for VACUUM, which attaches its target (a temporary file, or the file
    // VACUUM INTO names) before copying anything.
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return SQLITE_DENY;
    // The store's schema is the migrations' alone: its triggers keep the audit trail
    // append-only and the balances in step with their movements, and a dropped or altered
    // one would stay so after every restart. The library names the schema of the object
    // (ALTER TABLE as its first name); the temporary codes come with "temp" as well.
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE: return is_temp_schema(database) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_ALTER_TABLE: return is_temp_schema(name1) ? SQLITE_OK : SQLITE_DENY;
    default: return SQLITE_OK;
  }
}

Result<std::string, StoreDbError> query_json_text_for_page(StoreConnection& conn, std::string_view sql,
                                                           const nlohmann::json& params, QueryMethod method) {
  AuthorizerGuard guard(conn, page_authorizer);
  return as_page_refusal(query_json_text(conn, sql, params, method));
}

Result<std::vector<std::uint64_t>, StoreDbError> run_plan_for_page(StoreConnection& conn,
                                                                   std::span<const PlanStep> steps) {
  AuthorizerGuard guard(conn, page_authorizer);
  return as_page_refusal(run_plan(conn, steps));
}

}  // namespace qiv
