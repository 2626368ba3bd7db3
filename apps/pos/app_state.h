// AppState: the one piece of shared native state. Commands, workers, the close-time backup,
// the LAN hub and the counter link all reach the same instance; it is built once by setup and
// lives until the process ends. All atomics are sequentially consistent.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "libs/core/hub/lan_mode.h"
#include "libs/core/store/db_state.h"

namespace qiv {

class CloudClient;    // hosted-backend client
class FiscalGateway;  // tax-authority gateway, relaying through the cloud client

struct AppState {
  std::shared_ptr<DbCell> db;
  std::shared_ptr<std::atomic<bool>> cloud_wake;
  std::shared_ptr<std::atomic<bool>> migrating;  // the same object as db->state.migrating
  std::shared_ptr<CloudClient> cloud;            // present together with `fiscal`, or neither
  std::shared_ptr<FiscalGateway> fiscal;
  std::shared_ptr<LanState> lan;
  // Set while a restore from the cloud runs: a second one would rebuild the same file under it.
  std::atomic<bool> cloud_restore_running{false};
};

std::shared_ptr<AppState> new_app_state(DbState db_state, std::shared_ptr<CloudClient> cloud,
                                        std::shared_ptr<FiscalGateway> fiscal);

}  // namespace qiv
