// The main PC's LAN HTTPS server: accepts counters' connections, completes the TLS handshake,
// reads HTTP/1.1 requests one at a time per connection, applies the LAN protocol's routes and
// limits (wire.h), hands each decoded request to the hub on a blocking thread and writes the
// answer with the server-time header. It keeps no business state: only the recent pairing
// attempts, the live connections and the bodies it holds.
//
// The core's hub service starts one per running hub and keeps the handle; dropping the handle
// stops the server. Threads: "qiv-lan-server" runs the accept loop and tears the rest down when
// it ends; two "qiv-lan" workers serve connections; a pool of "qiv-lan" threads runs hub calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "libs/lan/lan_hub.h"
#include "libs/platform/result.h"

namespace qiv {

// What one connection and the server as a whole may take. The defaults sit well above what a
// counter's client does (requests finish within 15 s, at most 5 idle connections per counter,
// a heartbeat every second), so they bound what any host on the shop's network can hold
// without ever refusing a counter.
//
// A connection is unauthenticated until it carries a request whose credentials the hub
// accepts (hello, query, batch or call); pings and pairing carry none. Until then it has the
// short deadline below for whatever it must send next, and it holds no body memory.
struct LanServerLimits {
  // From the connection's start to the end of the TLS handshake.
  std::chrono::milliseconds handshake{std::chrono::seconds(10)};
  // After the handshake or an answer, until the first byte of the next request.
  std::chrono::milliseconds idle{std::chrono::seconds(300)};
  // From a request's first byte to the end of its head.
  std::chrono::milliseconds head{std::chrono::seconds(30)};
  // From the moment the credentials are accepted (a pairing's or a ping's: the end of the head)
  // to the end of the body, waiting for body memory included.
  std::chrono::milliseconds body{std::chrono::seconds(60)};
  // On an unauthenticated connection the idle, head and body waits are at most this long each:
  // for the first request after the handshake, for the next one after an answer (so a
  // heartbeat's pings keep their connection while idle holders lose theirs), for a head, and
  // for a ping's or a pairing's body. (A counter's first request on a new connection is an
  // authenticated one, so its head never needs more.)
  std::chrono::milliseconds unauthenticated_wait{std::chrono::seconds(10)};
  // Writing one answer.
  std::chrono::milliseconds write{std::chrono::seconds(60)};
  // After an answer that ends the connection with a body unread (413, a refused credential),
  // what the client still sends is thrown away for this long, so that it reads the answer, not
  // a reset.
  std::chrono::milliseconds drain{std::chrono::seconds(2)};

  // Connections open at once: in all; unauthenticated ones from one peer address; authenticated
  // ones of one paired device, whatever its address (so counters that reach the main PC through
  // one address, a NAT or a terminal server, each have their own); and unauthenticated ones in
  // all. One over its address's cap is closed right after it is accepted, before any
  // handshake, unless a paired device holds a connection from that address: then its first
  // request must carry credentials the hub accepts (ConnectionTable). One that would take its
  // device over the device's cap is closed unanswered once its credentials are accepted. One
  // over the total or the unauthenticated share takes the place of an unauthenticated
  // connection that is not waiting on the hub, or is closed the same way when there is none.
  std::size_t max_connections = 256;
  std::size_t max_connections_per_peer = 32;
  std::size_t max_connections_per_device = 32;
  std::size_t max_unauthenticated_connections = 128;

  // Request bodies held at once across all connections, reserved only by requests whose
  // credentials the hub accepted. A body that would pass it waits, reading nothing, until
  // memory frees, within its body deadline.
  std::size_t body_memory = 128 * 1024 * 1024;
  // A pairing request's body (a few hundred bytes from a real counter): held outside the
  // budget, since nothing vouches for its sender; a longer one is answered 413.
  std::size_t pair_body = 16 * 1024;

  // After a failed accept (descriptors exhausted, …) the next one waits this long.
  std::chrono::milliseconds accept_pause{100};

  // Threads that run hub calls; the hub serialises its database work on one mutex, so more
  // would only wait there.
  std::size_t hub_threads = 16;
};

enum class LanLogLevel { Error, Warn, Info };

// Where the server's log lines go; they belong under the "qiv::lan" target. Called from the
// server's threads, never while the server holds a lock.
using LanLogSink = std::function<void(LanLogLevel level, std::string_view message)>;

// The monotonic clock of the pairing limiter and of the once-a-minute warnings.
using LanMonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct LanServerOptions {
  LanServerLimits limits;
  LanLogSink log;          // empty: nothing is logged
  LanMonotonicClock clock;  // empty: std::chrono::steady_clock
};

// A running server; the only owner stops it by dropping it: no new connection is taken, every
// connection is closed wherever it stands, hub calls not yet started are dropped and those
// already running finish first (a batch commits; its answer is lost), then every thread is
// joined and the port is free. The dropper must not hold a lock that hub calls take (the
// database mutex above all), or the stop waits for ever.
class LanServerHandle {
 public:
  struct Server;

  explicit LanServerHandle(std::unique_ptr<Server> server);
  LanServerHandle(LanServerHandle&&) noexcept;
  LanServerHandle& operator=(LanServerHandle&&) noexcept;
  ~LanServerHandle();

  // The bound address; its port is the real one when 0 was asked for.
  const boost::asio::ip::tcp::endpoint& local_endpoint() const;
  std::uint16_t port() const { return local_endpoint().port(); }

 private:
  void stop() noexcept;
  std::unique_ptr<Server> server_;
};

// Binds `bind_address` (address reuse, never port sharing), then starts the threads. The TLS
// configuration (build_hub_tls_config) and the hub are shared with every connection for the
// server's whole life. A failure answers the system's error and leaves nothing running.
Result<LanServerHandle, std::error_code> start_lan_server(const boost::asio::ip::tcp::endpoint& bind_address,
                                                          std::shared_ptr<boost::asio::ssl::context> tls,
                                                          std::shared_ptr<LanHub> hub,
                                                          LanServerOptions options = {});

}  // namespace qiv
