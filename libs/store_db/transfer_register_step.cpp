/*
 * Builds the UPDATE as a step for a plan to run; since it matches only rows whose
 * register_attempted_at is NULL, repeating it leaves stamped rows alone.
 */
#include "libs/store_db/transfer_register_step.h"

namespace qiv {

PlanStep mark_all_register_attempted_step(std::int64_t now_ms) {
  PlanStep step;
  step.sql =
      "UPDATE stock_transfers SET register_attempted_at = COALESCE(sent_at, ?), updated_at = ?\n"
      "              WHERE status = 'sent' AND cloud_status = 'local' AND register_attempted_at IS "
      "NULL AND deleted_at IS NULL";
  // Bound in order: the COALESCE fallback, then updated_at.
  step.params = nlohmann::json::array({now_ms, now_ms});
  return step;
}

}  // namespace qiv
