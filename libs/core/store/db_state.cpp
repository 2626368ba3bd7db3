/*
 * Builds the starting DbState, with no connection or store id yet, and defines the connection's
 * deleter.
 */
#include "libs/core/store/db_state.h"

#include "libs/core/common/data_dir.h"
#include "libs/store_db/connection.h"

namespace qiv {

// Defined here because delete needs the complete StoreConnection, which db_state.h only
// forward-declares.
void StoreConnectionDeleter::operator()(StoreConnection* c) const { delete c; }

DbState new_service_state(std::filesystem::path data_dir, std::array<std::uint8_t, 32> vendor_key,
                          MachineId machine_identity,
                          std::optional<std::array<std::uint8_t, 32>> escrow_public_key) {
  DbState s;
  // Must come before the next line, which moves data_dir away.
  s.vault.path = keystore_path(data_dir);
  s.data_dir = std::move(data_dir);
  s.machine_identity = std::move(machine_identity);
  s.vendor_key = vendor_key;
  s.escrow_public_key = escrow_public_key;
  s.migrating = std::make_shared<std::atomic<bool>>(false);
  s.transfer_lock = std::make_shared<std::mutex>();
  return s;
}

}  // namespace qiv
