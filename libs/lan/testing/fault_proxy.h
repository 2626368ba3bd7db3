// FaultProxy: a proxy between a counter-like client and the LAN server that loses what a real
// shop network loses. It ends TLS with the server's own test identity (so a pinned client
// accepts it), reads each HTTP request whole and, per request: passes it on, passes it on
// late, drops it (the server never sees it), passes it on and drops the answer (the server did
// the work; the client sees its connection closed), or resets the client's connection. An
// Expect: 100-continue is answered by the proxy itself. Beside the per-request faults it can
// close its port to new connections, reset every open connection, drop the answers of large
// requests only (a ping passes, an authenticated request does not) and follow the server to
// another port. Runs on a thread of its own. Test support.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "libs/lan/testing/test_identity.h"
#include "libs/platform/result.h"

namespace qiv::lan_testing {

enum class ProxyFault { Pass, Delay, DropRequest, DropAnswer, Reset };

class FaultProxy {
 public:
  // Listens on 127.0.0.1 (any free port) and forwards to 127.0.0.1:server_port.
  static Result<std::unique_ptr<FaultProxy>, std::string> start(const TestIdentity& identity,
                                                               std::uint16_t server_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  std::uint16_t port() const;
  // How every later request is treated (Pass at first); `delay` is Delay's wait.
  void set(ProxyFault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // How the next request alone is treated; calls queue up, one per request.
  void next(ProxyFault fault);
  // While `refuse` holds the listening port is closed, so a new connection is refused; lifting
  // it opens the same port again (the error says why it could not). Open connections go on.
  Result<void, std::string> refuse_new_connections(bool refuse);
  // Resets every open client connection at once; their server sides close with them.
  void reset_open_connections();
  // A request of more than `bytes` (its head and body as they came) that would pass is passed
  // on and its answer dropped; none lifts the rule.
  void drop_answers_over(std::optional<std::size_t> bytes);
  // Connections to the server made from now on go to 127.0.0.1:`server_port`; a connection
  // already made keeps its server until it closes.
  void set_upstream(std::uint16_t server_port);
  // Requests written to the server so far.
  std::size_t requests_forwarded() const;
  // Client connections accepted so far, and the most that were open at once.
  std::size_t connections_accepted() const;
  std::size_t most_connections_open() const;

 private:
  struct Impl;
  explicit FaultProxy(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace qiv::lan_testing
