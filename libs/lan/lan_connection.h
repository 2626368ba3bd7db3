// One accepted connection of the LAN server, from the TLS handshake to its close: HTTP/1.1
// keep-alive, one request at a time, each request through the LAN protocol's routes and
// limits, its credentials checked by the hub before any of its body is read, and, once
// decoded, to the hub on the blocking pool. Every wait has its deadline (LanServerLimits), a
// short one until the connection has carried an authenticated request; a failed handshake, a
// late or malformed request head and a peer that goes away end the connection without an
// answer. The server's accept loop spawns it on a strand of the worker run time and never
// awaits it.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "libs/lan/connection_table.h"
#include "libs/lan/lan_server_shared.h"

namespace qiv {

boost::asio::awaitable<void> serve_lan_connection(std::shared_ptr<LanServerShared> shared,
                                                  boost::asio::ip::tcp::socket socket, ConnectionTable::Slot slot);

}  // namespace qiv
