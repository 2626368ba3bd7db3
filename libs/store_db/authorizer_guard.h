// A statement authorizer installed on a connection for one span. While a guard lives, the
// database asks its rule about every action of each statement it prepares; dropping the guard
// removes the rule again, however the span ends. Installed only under the database mutex, by
// the callers of this layer that run someone else's SQL: the LAN hub for counters' statements
// (counter_authorizer.h) and the page's bridge commands (page_authorizer.h). The native
// services' own statements never run under one.
#pragma once

#include "libs/store_db/connection.h"

namespace qiv {

// The decision for one action, with the library's action code and arguments (null pointers
// for absent names): SQLITE_OK or SQLITE_DENY.
using AuthorizerRule = int (*)(int action, const char* name1, const char* name2, const char* database,
                               const char* accessor);

class AuthorizerGuard {
 public:
  AuthorizerGuard(StoreConnection& conn, AuthorizerRule rule);
  ~AuthorizerGuard();
  AuthorizerGuard(const AuthorizerGuard&) = delete;
  AuthorizerGuard& operator=(const AuthorizerGuard&) = delete;

 private:
  StoreConnection& conn_;
  AuthorizerRule rule_;  // the library holds its address while the guard lives
};

}  // namespace qiv
