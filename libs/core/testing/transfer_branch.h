// One branch of a business for the transfer sync tests: a TransferPc linked to the cloud
// stand-in with a login of its own (known to the stand-in, sealed in its cloud.json), its own
// database mutex and cloud client. Passes run at a time the test gives. Test support only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/records/cloud.h"
#include "libs/core/testing/transfer_pc.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv::testing {

inline constexpr const char* kTransfersPath = "/functions/v1/transfers";

// A login of the store's own, so that two branches never share one.
DeviceCredentials branch_login(const std::string& store_id);

class LinkedBranch {
 public:
  // Opens the store and links it; call under ASSERT_NO_FATAL_FAILURE.
  void open(const std::string& store_id, const stand_in::CloudStandIn& cloud, const std::string& anon_key);

  TransferPc& pc() { return pc_; }
  DbState& state() { return pc_.state(); }
  std::mutex& mutex() { return mutex_; }
  CloudClient& client() { return *client_; }
  const DeviceCredentials& login() const { return login_; }

  // One cloud pass (push, then the transfer cycle) at `now`.
  bool pass(std::int64_t now);

 private:
  TransferPc pc_;
  std::mutex mutex_;
  DeviceCredentials login_;
  std::unique_ptr<CloudClient> client_;
};

// The cloud's state of a transfer from store-1 to store-2 with the number TransferPc gives it,
// as a scripted answer carries it.
nlohmann::json state_answer(const std::string& transfer_id, const std::string& status);

// The "op" of each transfer request the stand-in received, in order.
std::vector<std::string> transfer_ops(const stand_in::CloudStandIn& cloud);

}  // namespace qiv::testing
