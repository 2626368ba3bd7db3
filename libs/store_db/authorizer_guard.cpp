/*
 * Passes SQLite's authorizer calls to a plain function whose address travels as the callback's
 * context pointer.
 */
#include "libs/store_db/authorizer_guard.h"

#include <sqlite3.h>

namespace qiv {
namespace {

int ask_rule(void* rule, int action, const char* name1, const char* name2, const char* database,
             const char* accessor) {
  return (*static_cast<AuthorizerRule*>(rule))(action, name1, name2, database, accessor);
}

}  // namespace

AuthorizerGuard::AuthorizerGuard(StoreConnection& conn, AuthorizerRule rule) : conn_(conn), rule_(rule) {
  sqlite3_set_authorizer(conn_.handle(), ask_rule, &rule_);
}

// Clears the callback instead of restoring an earlier one, so guards on one connection cannot
// nest.
AuthorizerGuard::~AuthorizerGuard() { sqlite3_set_authorizer(conn_.handle(), nullptr, nullptr); }

}  // namespace qiv
