// CloudClient: the hosted-backend client, built once by setup from the cloud configuration
// and shared by the application state, the fiscal gateway and the workers. It holds the
// configuration and the one HTTPS agent every thread's exchanges go through; its requests
// come with the cloud sync subsystem.
#pragma once

#include <cassert>
#include <memory>
#include <utility>

#include "libs/cloud/cloud_agent.h"
#include "libs/cloud/cloud_config.h"

namespace qiv {

class CloudClient {
 public:
  CloudClient(CloudConfig config, std::unique_ptr<CloudHttpAgent> agent)
      : config_(std::move(config)), agent_(std::move(agent)) {
    assert(agent_ != nullptr);
  }
  CloudClient(const CloudClient&) = delete;
  CloudClient& operator=(const CloudClient&) = delete;

  const CloudConfig& config() const { return config_; }
  // Safe to use from several threads at once.
  CloudHttpAgent& agent() const { return *agent_; }

 private:
  const CloudConfig config_;
  const std::unique_ptr<CloudHttpAgent> agent_;
};

}  // namespace qiv
