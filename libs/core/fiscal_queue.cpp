#include "libs/core/fiscal_queue.h"

namespace qiv {

bool fiscal_queue_pass(std::mutex& db_mutex, DbState& db, FiscalGateway& gateway) {
  (void)db_mutex;
  (void)db;
  (void)gateway;
  return false;
}

Result<void, AppError> fiscal_startup_recovery(DbState& db) {
  (void)db;
  return {};
}

Result<void, AppError> fiscal_restore_recovery(DbState& db, std::int64_t now_ms) {
  (void)db;
  (void)now_ms;
  return {};
}

}  // namespace qiv
