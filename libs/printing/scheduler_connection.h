// A connection of our own to the print scheduler that CUPS names (`cupsServer()`: CUPS_SERVER,
// then client.conf, else the local scheduler), with bounded waits: 5 s to connect and 30 s for
// each exchange, so a scheduler that is down or silent fails the call within seconds instead of
// holding a command forever. One connection per call, used on one thread; closed when it goes
// out of scope. For the printing layer only.
#pragma once

#include <cups/cups.h>

#include <memory>

#include "libs/core/common/print_error.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr int kSchedulerConnectMs = 5000;
inline constexpr double kSchedulerExchangeSeconds = 30.0;

class SchedulerConnection {
 public:
  // PRINT_FAILED with the scheduler's status when it cannot be reached.
  static Result<SchedulerConnection, PrintError> open();

  http_t* http() const { return http_.get(); }
  // Ends the connection now, even part-way through a request.
  void close() { http_.reset(); }

 private:
  struct Close {
    void operator()(http_t* h) const { httpClose(h); }
  };
  explicit SchedulerConnection(http_t* h) : http_(h) {}

  std::unique_ptr<http_t, Close> http_;
};

// PRINT_FAILED carrying the status of this thread's last scheduler call (`cupsLastError()`),
// the number the error sentence shows.
PrintError rejected_by_scheduler();

}  // namespace qiv
