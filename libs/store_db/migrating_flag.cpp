/*
 * Raises a shared flag only when work is pending and a flag was given.
 */
#include "libs/store_db/migrating_flag.h"

namespace qiv {

MigratingGuard set_migrating(const std::shared_ptr<std::atomic<bool>>& flag, bool pending) {
  if (!pending || !flag) return MigratingGuard();
  flag->exchange(true, std::memory_order_seq_cst);
  return MigratingGuard(flag);
}

}  // namespace qiv
