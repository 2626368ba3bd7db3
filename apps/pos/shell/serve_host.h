// The serve host: the page and the command dispatcher over HTTP on 127.0.0.1 only, for
// machines without a display and for every test. Commands go to POST /ipc/<command> with the
// run's random token in X-Qiv-Token; everything else is the embedded page.
#pragma once

#include <cstdint>
#include <functional>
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
  ~ServeHost();

  std::uint16_t port() const;
  const std::string& token() const;
  // "http://127.0.0.1:<port>/#token=<64 hex>"
  std::string url() const;

  // Accepts connections on background threads until the process ends.
  void start();

  struct Impl;

 private:
  explicit ServeHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Constant-time comparison of two texts (the token check).
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace qiv
