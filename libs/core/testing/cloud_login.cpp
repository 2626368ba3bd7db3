/*
 * Gives tests a ready cloud login and writes it, sealed with the state's own sealer, at the cloud
 * file's path in its data folder.
 */
#include "libs/core/testing/cloud_login.h"

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/sealed_file.h"

namespace qiv::testing {

DeviceCredentials cloud_login_for(const std::string& store_id) {
  return DeviceCredentials{"device-7", "till@example.test", "s3cret-password", store_id};
}

bool write_cloud_login(const DbState& state, const DeviceCredentials& login) {
  return write_cloud_file(state, serialize_device_credentials(login));
}

// Seals the text as given, without checking that it is a login, so a test can also store malformed
// content.
bool write_cloud_file(const DbState& state, std::string inner_json) {
  return write_sealed_file(state.vault.sealer, cloud_file_path(state.data_dir), SecretString(std::move(inner_json)))
      .ok();
}

}  // namespace qiv::testing
