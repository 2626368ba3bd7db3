// What every task of one LAN server reaches: the hub, the TLS configuration, the options, the
// pairing limiter, the body budget, the connection table and the hub-call pool. Made by
// start_lan_server, shared by its accept loop and connection tasks, gone with the last of them.
// Internal to the server (lan_server.cpp, lan_connection.cpp).
#pragma once

#include <chrono>
#include <memory>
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

  const std::shared_ptr<LanHub> hub;
  const std::shared_ptr<boost::asio::ssl::context> tls;
  const LanServerOptions options;
  const LanServerLimits& limits = options.limits;
  PairAttemptLimiter limiter;
  BodyBudget budget;
  ConnectionTable connections;
  BlockingPool pool;
};

}  // namespace qiv
