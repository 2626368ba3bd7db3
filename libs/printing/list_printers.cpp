#include "libs/printing/list_printers.h"

#include <algorithm>
#include <cstdlib>

#include "libs/printing/cups_owned.h"
#include "libs/printing/scheduler_connection.h"

namespace qiv {
namespace {

// Printers CUPS found on the network but that no queue stands for yet: print_raw finds only
// queues, so listing these would offer names that can never print.
bool only_discovered(const cups_dest_t& d) {
  const char* type = cupsGetOption("printer-type", d.num_options, d.options);
  return type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_DISCOVERED) != 0;
}

}  // namespace

Result<std::vector<std::string>, PrintError> list_printers() {
  auto conn = SchedulerConnection::open();
  if (!conn.ok()) return err(std::move(conn).error());

  CupsDests dests;
  dests.count = cupsGetDests2(conn->http(), &dests.list);
  if (dests.count == 0) {
    // A scheduler without queues answers "not found"; anything else is a failed request.
    const ipp_status_t status = cupsLastError();
    if (status != IPP_STATUS_OK && status != IPP_STATUS_ERROR_NOT_FOUND) return err(rejected_by_scheduler());
    return std::vector<std::string>{};
  }

  std::vector<std::string> names;
  for (int i = 0; i < dests.count; ++i) {
    const cups_dest_t& d = dests.list[i];
    if (d.instance == nullptr && !only_discovered(d)) names.emplace_back(d.name);
  }

  // The list's own default mark is lost as soon as lpoptions holds an instance line, so the
  // default is asked for on its own: LPDEST or PRINTER, then the user's and the system's
  // lpoptions, then the scheduler's default. A default naming no queue is no default.
  CupsDest def(cupsGetNamedDest(conn->http(), nullptr, nullptr));
  if (def) {
    auto it = std::find(names.begin(), names.end(), def->name);
    if (it != names.end()) std::rotate(names.begin(), it, it + 1);
  }
  return names;
}

}  // namespace qiv
