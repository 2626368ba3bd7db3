/*
 * Answers false at once, taking no lock and calling no gateway.
 */
#include "libs/core/fiscal_queue.h"

namespace qiv {

bool fiscal_queue_pass(std::mutex& db_mutex, DbState& db, FiscalGateway& gateway) {
  (void)db_mutex;
  (void)db;
  (void)gateway;
  return false;
}

}  // namespace qiv
