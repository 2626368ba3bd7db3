// cloud.json for tests, written the way the cloud link writes it (write_sealed_file: the
// envelope {"version":1,"sealed":"<lowercase hex>"} sealed with the state's machine sealer).
// Test support only.
#pragma once

#include <string>

#include "libs/core/records/cloud.h"
#include "libs/core/store/db_state.h"

namespace qiv::testing {

// A login for `store_id` with fixed device id, e-mail and password.
DeviceCredentials cloud_login_for(const std::string& store_id);

// Seals the login's compact JSON form into the state's cloud.json; false when it cannot.
bool write_cloud_login(const DbState& state, const DeviceCredentials& login);

// Seals `inner_json` as it stands (for logins that must not read).
bool write_cloud_file(const DbState& state, std::string inner_json);

}  // namespace qiv::testing
