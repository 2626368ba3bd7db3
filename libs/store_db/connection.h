// StoreConnection: one open SQLCipher connection, closed when destroyed. Connection-level
// code (opening, the bridge, the readers) works on it; it knows nothing of the application.
#pragma once

#include <sqlite3.h>

namespace qiv {

class StoreConnection {
 public:
  explicit StoreConnection(sqlite3* db) : db_(db) {}
  ~StoreConnection() { sqlite3_close_v2(db_); }
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_;
};

}  // namespace qiv
