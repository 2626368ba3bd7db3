#include "libs/printing/print_raw.h"

#include <algorithm>
#include <optional>
#include <string>

#include "libs/printing/cups_owned.h"
#include "libs/printing/scheduler_connection.h"

namespace qiv {
namespace {

// The queue's own name for `printer`, or none when the scheduler has no such queue. The names
// come from a plain printer list (no network discovery, no lpoptions) and are matched by CUPS's
// own lookup, which ignores letter case as the scheduler does.
Result<std::optional<std::string>, PrintError> find_queue(http_t* http, const std::string& printer) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  IppMessage response(cupsDoRequest(http, request, "/"));
  const ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::optional<std::string>{};  // no queues at all
  if (!response || status >= IPP_STATUS_REDIRECTION_OTHER_SITE) return err(rejected_by_scheduler());

  CupsDests queues;
  for (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); a != nullptr;
       a = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
    queues.count = cupsAddDest(ippGetString(a, 0, nullptr), nullptr, queues.count, &queues.list);
  }
  const cups_dest_t* found = cupsGetDest(printer.c_str(), nullptr, queues.count, queues.list);
  if (found == nullptr) return std::optional<std::string>{};
  return std::optional<std::string>(found->name);
}

// A job whose document did not arrive whole is cancelled on a fresh connection: the one that
// failed is closed first, part-way through its request. Its own failure changes nothing: the
// caller answers the write's.
void cancel_job(const std::string& queue, int job) {
  auto conn = SchedulerConnection::open();
  if (conn.ok()) cupsCancelJob2(conn->http(), queue.c_str(), job, 0);
}

}  // namespace

Result<void, PrintError> print_raw(std::string_view printer, std::string_view document,
                                   std::span<const std::uint8_t> bytes, const ChunkWriter& writer) {
  if (bytes.empty()) return err(PrintError::nothing_to_print());

  auto conn = SchedulerConnection::open();
  if (!conn.ok()) return err(std::move(conn).error());
  const std::string name(printer);
  auto queue = find_queue(conn->http(), name);
  if (!queue.ok()) return err(std::move(queue).error());
  if (!queue->has_value()) return err(PrintError::printer_not_found(name));
  const std::string& target = **queue;
  const std::string title(document);

  const int job = cupsCreateJob(conn->http(), target.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) return err(rejected_by_scheduler());

  std::optional<PrintError> failed;
  if (cupsStartDocument(conn->http(), target.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    failed = rejected_by_scheduler();
  } else {
    http_t* http = conn->http();
    const SendChunk send = [http](std::span<const std::uint8_t> chunk) {
      return cupsWriteRequestData(http, reinterpret_cast<const char*>(chunk.data()), chunk.size()) ==
             HTTP_STATUS_CONTINUE;
    };
    for (std::size_t at = 0; at < bytes.size() && !failed; at += kRawChunkBytes) {
      const auto chunk = bytes.subspan(at, std::min(kRawChunkBytes, bytes.size() - at));
      if (!(writer ? writer(chunk, send) : send(chunk))) failed = rejected_by_scheduler();
    }
  }
  if (failed) {
    conn->close();
    cancel_job(target, job);
    return err(std::move(*failed));
  }

  if (cupsFinishDocument(conn->http(), target.c_str()) >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
    return err(rejected_by_scheduler());
  }
  return {};
}

}  // namespace qiv
