// RunningHub: the program's running hub as the LAN mode holds it. It owns the LAN server bound
// to its port, a share of the HubHandler behind it, and the network advertisement that tells
// counters where the main PC is (none when the PC could not be announced).
//
// Made by start_running_hub, given its advertisement by the hub start, and moved into LanMain. Dropping it withdraws the advertisement,
// then stops the server, which waits for running hub calls; so it is dropped by a thread that
// holds neither the LAN mutex nor the database mutex (replace_lan_mode hands the old mode back
// for this).
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "libs/core/hub/handler.h"
#include "libs/core/hub/runtime.h"
#include "libs/lan/lan_server.h"
#include "libs/platform/result.h"

namespace qiv {

// What keeps the main PC announced on the network; dropping it withdraws the announcement.
class HubAdvertisement {
 public:
  virtual ~HubAdvertisement() = default;
};

class RunningHub final : public HubRuntime {
 public:
  RunningHub(LanServerHandle server, std::shared_ptr<HubHandler> handler);
  ~RunningHub() override;

  std::uint16_t port() const override { return server_.port(); }
  std::shared_ptr<HubHandler> handler() const override { return handler_; }

  // Takes the announcement of this hub, withdrawn when the hub is dropped (before the server
  // stops). Called once, before the hub is shared.
  void set_advertisement(std::unique_ptr<HubAdvertisement> advertisement) {
    advertisement_ = std::move(advertisement);
  }

 private:
  // Declared in the order they are built, so they are dropped in reverse: the advertisement
  // goes first (no counter is sent here any more), then the server stops, and the handler
  // lives on in any share still held.
  std::shared_ptr<HubHandler> handler_;
  LanServerHandle server_;
  std::unique_ptr<HubAdvertisement> advertisement_;
};

// Starts the LAN server on `bind_address` for `handler` with the TLS configuration of the main
// PC's identity, its log lines going to the program's log under "qiv::lan", and wraps it. A
// failure to bind or start answers the system's error and leaves nothing running.
Result<std::unique_ptr<RunningHub>, std::error_code> start_running_hub(
    const boost::asio::ip::tcp::endpoint& bind_address, std::shared_ptr<boost::asio::ssl::context> tls,
    std::shared_ptr<HubHandler> handler, LanServerLimits limits = {});

}  // namespace qiv
