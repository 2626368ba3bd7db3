/*
 * Starts a LAN server with its log lines sent to the program's log, then ties the server handle
 * and a share of its handler to one object whose lifetime keeps the server running.
 */
#include "apps/pos/running_hub.h"

#include <utility>

#include "libs/core/common/log.h"

namespace qiv {

namespace {

// The server's lines, written by its own threads, into the program's log.
void write_lan_line(LanLogLevel level, std::string_view message) {
  switch (level) {
    case LanLogLevel::Error:
      log_error(log_target::kLan, message);
      return;
    case LanLogLevel::Warn:
      log_warn(log_target::kLan, message);
      return;
    case LanLogLevel::Info:
      log_info(log_target::kLan, message);
      return;
  }
}

}  // namespace

RunningHub::RunningHub(LanServerHandle server, std::shared_ptr<HubHandler> handler)
    : handler_(std::move(handler)), server_(std::move(server)) {}

RunningHub::~RunningHub() = default;

Result<std::unique_ptr<RunningHub>, std::error_code> start_running_hub(
    const boost::asio::ip::tcp::endpoint& bind_address, std::shared_ptr<boost::asio::ssl::context> tls,
    std::shared_ptr<HubHandler> handler, LanServerLimits limits) {
  LanServerOptions options;
  options.limits = limits;
  options.log = write_lan_line;
  // The handler is copied here and moved only below, because the server and the RunningHub each
  // need a share. On failure the error is returned before any RunningHub exists.
  auto server = start_lan_server(bind_address, std::move(tls), handler, std::move(options));
  if (!server.ok()) return err(server.error());
  return std::make_unique<RunningHub>(std::move(server).value(), std::move(handler));
}

}  // namespace qiv
