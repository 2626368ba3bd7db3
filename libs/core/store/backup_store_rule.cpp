#include "libs/core/store/backup_store_rule.h"

#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// "No users" alone is not enough: rows can be hard-deleted through a page batch, which would
// let a set-up store take on another store's identity.
constexpr std::string_view kNeverSetUpChecks[] = {
    "SELECT 1 FROM users LIMIT 1",
    "SELECT 1 FROM store WHERE setup_completed_at IS NOT NULL LIMIT 1",
};

}  // namespace

bool store_is_adoptable(const DbState& state) {
  if (!state.connection) return false;
  for (std::string_view sql : kNeverSetUpChecks) {
    auto found = run_service_rows(*state.connection, sql, {}, true,
                                  [](const ServiceRow&) -> Result<void, StoreDbError> { return {}; });
    if (!found.ok() || found.value()) return false;
  }
  return true;
}

std::string backup_store_for(const DbState& state, std::string_view candidate) {
  if (!store_is_adoptable(state)) return state.store_id.value_or(std::string());
  return std::string(candidate);
}

}  // namespace qiv
