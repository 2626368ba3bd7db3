// CloudClient: the hosted-backend client, built once by setup from the cloud configuration
// and shared by the application state, the fiscal gateway and the workers. Its requests come
// with the cloud sync subsystem; for now it only holds its configuration.
#pragma once

#include <utility>

#include "libs/cloud/cloud_config.h"

namespace qiv {

class CloudClient {
 public:
  explicit CloudClient(CloudConfig config) : config_(std::move(config)) {}
  CloudClient(const CloudClient&) = delete;
  CloudClient& operator=(const CloudClient&) = delete;

  const CloudConfig& config() const { return config_; }

 private:
  const CloudConfig config_;
};

}  // namespace qiv
