// What every task of one LAN server reaches: the hub, the TLS configuration, the options, the
// pairing limiter, the body budget, the connection table and the hub-call pool. Made by
// start_lan_server, shared by its accept loop and connection tasks, gone with the last of them.
// Internal to the server (lan_server.cpp, lan_connection.cpp).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "libs/lan/blocking_pool.h"
#include "libs/lan/body_budget.h"
#include "libs/lan/connection_table.h"
#include "libs/lan/lan_hub.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/pair_limiter.h"

namespace qiv {

struct LanServerShared {
  // Starts the pool's threads: throws std::system_error when they cannot be made.
  LanServerShared(std::shared_ptr<LanHub> hub, std::shared_ptr<boost::asio::ssl::context> tls,
                  LanServerOptions options);

  std::chrono::steady_clock::time_point now() const;
  // Never throws, whatever the sink does.
  void log(LanLogLevel level, std::string_view message) const noexcept;
  // A Warn line that a flood could repeat for every connection: written unless the same text
  // was written within the last minute. Any thread.
  void warn_at_most_once_a_minute(const std::string& message) noexcept;

  const std::shared_ptr<LanHub> hub;
  const std::shared_ptr<boost::asio::ssl::context> tls;
  const LanServerOptions options;
  const LanServerLimits& limits = options.limits;
  PairAttemptLimiter limiter;
  BodyBudget budget;
  ConnectionTable connections;
  BlockingPool pool;

 private:
  std::mutex warned_mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> warned_;  // under warned_mutex_
};

}  // namespace qiv
