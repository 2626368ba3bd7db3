// The plan step that marks every sent, cloud-local, not yet attempted stock transfer as having
// had a registration attempt (at its send time, or `now_ms` without one). The transfer sync
// runs it, and every incoming database file gets it before it replaces the live one.
#pragma once

#include <cstdint>

#include "libs/store_db/plan_step.h"

namespace qiv {

PlanStep mark_all_register_attempted_step(std::int64_t now_ms);

}  // namespace qiv
