// HubRuntime: the main PC's running hub as the LAN mode holds it (LanMain): the LAN server
// bound to its port, the shared HubHandler behind it and the network advertisement. The LAN
// glue of the program implements it; the pairing commands, the hub service and the counters
// screen read the port and the handler through it. A seam: the running hub is the program's,
// above the core, and the LAN mode of the hub area holds it through this interface.
//
// Dropping it stops the server and withdraws the advertisement; the server first lets any hub
// call that is running finish, and a hub call takes the database mutex. So it is dropped by a
// thread that holds neither the database mutex nor the LAN mutex (see replace_lan_mode).
#pragma once

#include <cstdint>
#include <memory>

namespace qiv {

class HubHandler;  // libs/core/hub/handler.h

class HubRuntime {
 public:
  virtual ~HubRuntime() = default;

  // The port the server is bound to (the real one when port 0 was asked for).
  virtual std::uint16_t port() const = 0;
  // The handler the server calls; a share keeps it alive after the server stopped.
  virtual std::shared_ptr<HubHandler> handler() const = 0;
};

}  // namespace qiv
