// The serve host: the page and the command dispatcher over HTTP on 127.0.0.1 only, for
// machines without a display and for every test. Commands go to POST /ipc/<command> with the
// run's random token in X-Qiv-Token; everything else is the embedded page. Connections are
// served asynchronously by a few threads, within the limits of serve_limits.h; a request's
// headers are checked (serve_request_check.h) before any of its body is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "apps/pos/dispatcher.h"
#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

class ServeHost {
 public:
  // Binds 127.0.0.1:port (0: any free port); the error text says why it could not. Calls of
  // the shell's plug-ins go to `plugins` when given, everything else to the dispatcher.
  static Result<std::unique_ptr<ServeHost>, std::string> bind(
      Dispatcher& dispatcher, std::uint16_t port, const ShellPlugins* plugins = nullptr);
  // Stops accepting and joins the host's threads.
  ~ServeHost();

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>/#token=<64 hex>"
  std::string url() const;

  // Starts the host's threads, which accept and serve connections until the host ends. An
  // error only when not one thread could be made.
  Result<void, std::string> start();

  struct Impl;

 private:
  explicit ServeHost(std::shared_ptr<Impl> impl);
  // Shared with the connections, which may outlive a call in flight.
  std::shared_ptr<Impl> impl_;
};

}  // namespace qiv
