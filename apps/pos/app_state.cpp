/*
 * Builds the shared AppState from the parts its caller hands over, adding a lowered wake flag and
 * a new LAN state.
 */
#include "apps/pos/app_state.h"

namespace qiv {

std::shared_ptr<AppState> new_app_state(DbState db_state, std::shared_ptr<CloudClient> cloud,
                                        std::shared_ptr<FiscalGateway> fiscal) {
  auto state = std::make_shared<AppState>();
  // Copied before db_state is moved from below, since the move can leave this pointer null.
  state->migrating = db_state.migrating;
  state->db = std::make_shared<DbCell>();
  state->db->state = std::move(db_state);
  state->cloud_wake = std::make_shared<std::atomic<bool>>(false);
  state->cloud = std::move(cloud);
  state->fiscal = std::move(fiscal);
  state->lan = std::make_shared<LanState>();
  return state;
}

}  // namespace qiv
