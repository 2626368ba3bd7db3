// What the LAN client's tests share: options with an injected sleeper that records its waits
// (and may act between attempts), the address of a local port, a test identity's pin.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "libs/lan/client/lan_client_options.h"
#include "libs/lan/client/pinned_tls.h"
#include "libs/lan/testing/test_identity.h"

namespace qiv::client_testing {

class Sleeps {
 public:
  // Runs at every wait, before it is recorded; the wait itself is skipped.
  std::function<void()> between_attempts;

  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

  // Options whose waits come here, with `timeout` for every whole request.
  LanClientOptions options(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    LanClientOptions options;
    options.request_timeout = timeout;
    options.quick_request_timeout = timeout;
    options.pair_timeout = timeout;
    options.fetch_timeout = timeout;
    options.sleep = [this](std::chrono::milliseconds wait) {
      if (between_attempts) between_attempts();
      std::lock_guard lock(mutex_);
      waits_.push_back(wait);
    };
    return options;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

inline std::string local_address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

inline Sha256 pin_of(const lan_testing::TestIdentity& identity) { return *parse_sha256_hex(identity.cert_sha256); }

}  // namespace qiv::client_testing
