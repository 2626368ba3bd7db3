/*
 * Accepts the tick's arguments and returns at once, taking no lock.
 */
#include "libs/core/tax_rules.h"

namespace qiv {

void tax_rules_tick(std::mutex& db_mutex, DbState& db, CloudClient& cloud, std::int64_t now_ms) {
  (void)db_mutex;
  (void)db;
  (void)cloud;
  (void)now_ms;
}

}  // namespace qiv
