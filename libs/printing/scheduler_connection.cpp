#include "libs/printing/scheduler_connection.h"

#include <sys/socket.h>

namespace qiv {

Result<SchedulerConnection, PrintError> SchedulerConnection::open() {
  http_t* h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           kSchedulerConnectMs, nullptr);
  if (h == nullptr) return err(rejected_by_scheduler());
  // Without a callback a wait that runs out fails the exchange rather than asking to go on.
  httpSetTimeout(h, kSchedulerExchangeSeconds, nullptr, nullptr);
  return SchedulerConnection(h);
}

PrintError rejected_by_scheduler() {
  return PrintError::rejected(static_cast<std::uint32_t>(cupsLastError()));
}

}  // namespace qiv
