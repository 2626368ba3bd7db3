/*
 * The pass returns false without locking the mutex or touching the database.
 */
#include "libs/core/cloud_sync.h"

namespace qiv {

bool cloud_sync_pass(std::mutex& db_mutex, DbState& db, CloudClient& cloud) {
  (void)db_mutex;
  (void)db;
  (void)cloud;
  return false;
}

}  // namespace qiv
