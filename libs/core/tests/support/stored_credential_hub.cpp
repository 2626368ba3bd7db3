/*
 * Hashes the presented secret and compares its hex text with the hash stored for the device,
 * reading the row under the database cell's mutex.
 */
#include "libs/core/tests/support/stored_credential_hub.h"

#include <sodium.h>

#include <mutex>

#include "libs/platform/hex_text.h"
#include "libs/store_db/query_json.h"

namespace qiv::testing {

std::string sha256_text_hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex_lower(digest, sizeof digest);
}

Result<CounterIdentity, LanError> StoredCredentialHub::authenticate(std::string_view id, std::string_view secret,
                                                                    std::string_view) {
  std::lock_guard lock(db_->mutex);
  // Exactly one row must come back. An unknown id, a revoked credential or a deleted device gives
  // none, and two live credentials for one device are turned down as well. These cases, a failed
  // query and a wrong secret share the one answer below.
  auto row = query_json_unguarded(*db_->state.connection,
                                  "SELECT c.secret_sha256, d.name FROM device_credentials c "
                                  "JOIN devices d ON d.id = c.device_id "
                                  "WHERE c.device_id = ?1 AND c.revoked_at IS NULL AND d.deleted_at IS NULL",
                                  nlohmann::json::array({std::string(id)}), QueryMethod::All);
  if (row.ok() && row.value().size() == 1 && row.value()[0][0] == sha256_text_hex(std::string(secret))) {
    return CounterIdentity{std::string(id), row.value()[0][1].get<std::string>()};
  }
  return err(lan_error("LAN_NOT_PAIRED", "This counter is not paired with the main PC. Pair it again."));
}

}  // namespace qiv::testing
