// The time-outs, clock, sleeper and connection cap of the counter's LAN client. The defaults
// are the program's; tests lower the time-outs and inject the clock and the sleeper. Copies
// share one connection cap: the program keeps one options value for every client it makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "libs/lan/client/connection_limiter.h"

namespace qiv {

// Connections the normal agents of one process hold open at once.
inline constexpr std::size_t kLanClientConnectionCap = 16;

// This PC's wall clock in Unix milliseconds, 0 before 1970.
std::int64_t lan_wall_clock_ms();

struct LanClientOptions {
  // hello, query, batch, call (and the one-off agents of pair and the certificate fetch)
  std::chrono::milliseconds connect_timeout{2'000};
  std::chrono::milliseconds request_timeout{15'000};
  std::size_t max_idle = 4;
  // ping
  std::chrono::milliseconds quick_connect_timeout{1'500};
  std::chrono::milliseconds quick_request_timeout{1'500};
  std::chrono::milliseconds pair_timeout{15'000};
  std::chrono::milliseconds fetch_timeout{5'000};

  std::function<std::int64_t()> wall_clock_ms = lan_wall_clock_ms;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  std::shared_ptr<ConnectionLimiter> connections = std::make_shared<ConnectionLimiter>(kLanClientConnectionCap);
};

}  // namespace qiv
