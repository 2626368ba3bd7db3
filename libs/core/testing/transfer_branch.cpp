#include "libs/core/testing/transfer_branch.h"

#include <gtest/gtest.h>

#include "libs/cloud/cloud_agent.h"
#include "libs/core/cloud/sync.h"
#include "libs/core/testing/cloud_login.h"

namespace qiv::testing {

DeviceCredentials branch_login(const std::string& store_id) {
  return DeviceCredentials{"device-" + store_id, store_id + "@stand-in.test", "pw-of-" + store_id, store_id};
}

void LinkedBranch::open(const std::string& store_id, const stand_in::CloudStandIn& cloud,
                        const std::string& anon_key) {
  // A fatal failure inside pc_.open returns from that call alone; the wrapper makes this function
  // stop as well.
  ASSERT_NO_FATAL_FAILURE(pc_.open(store_id));
  login_ = branch_login(store_id);
  ASSERT_TRUE(write_cloud_login(state(), login_));
  cloud.add_login(login_.store_id, login_.email, login_.password, login_.device_id);
  client_ = std::make_unique<CloudClient>(
      CloudConfig{cloud.base_url(), anon_key},
      new_cloud_http_agent({.env = nullptr, .extra_ca_file = cloud.ca_file().string()}));
}

bool LinkedBranch::pass(std::int64_t now) {
  CloudSyncSeams seams = default_cloud_sync_seams();
  // Just the clock is replaced; the other seams keep their defaults.
  seams.now = [now] { return now; };
  return cloud_sync_pass(mutex_, state(), *client_, seams);
}

nlohmann::json state_answer(const std::string& transfer_id, const std::string& status) {
  return nlohmann::json{{"id", transfer_id},
                        {"transferNo", "TRF-2026-" + transfer_id},
                        {"fromStoreId", "store-1"},
                        {"toStoreId", "store-2"},
                        {"status", status}};
}

std::vector<std::string> transfer_ops(const stand_in::CloudStandIn& cloud) {
  std::vector<std::string> ops;
  for (const auto& r : cloud.requests()) {
    // A body without "op" adds an empty entry, so the list still has one entry per transfer
    // request.
    if (r.path == kTransfersPath) ops.push_back(nlohmann::json::parse(r.body).value("op", ""));
  }
  return ops;
}

}  // namespace qiv::testing
