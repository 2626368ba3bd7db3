// Sends an already formatted byte stream (ESC/POS) to one printer as a single raw job: one
// document that the scheduler never filters, so the device receives the bytes untouched. It
// returns once the scheduler has accepted the whole document, not when paper comes out.
//
// The printer name is first looked up among the scheduler's queues with CUPS's own rule
// (letter case ignored); only a queue's own name ever goes into a request, so a name from the
// page with "/", "#", spaces or a path is PRINTER_NOT_FOUND and never part of an address.
// Empty bytes are "nothing to print" before the scheduler is asked. A chunk the scheduler does
// not take cancels the job, so a printer never gets a cut stream that could end inside a
// raster or QR command; nothing is written again. Called by the print_raw command; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "libs/core/common/print_error.h"
#include "libs/platform/result.h"

namespace qiv {

// The document goes to the scheduler in pieces of this size.
inline constexpr std::size_t kRawChunkBytes = 64 * 1024;

// Hands one chunk of the open document to the scheduler; false when it did not take it (the
// scheduler's status says why).
using SendChunk = std::function<bool(std::span<const std::uint8_t> chunk)>;
// The step taken for each chunk: the program sends it as it is; a test wraps `send` to make a
// chunk fail part-way through a document.
using ChunkWriter = std::function<bool(std::span<const std::uint8_t> chunk, const SendChunk& send)>;

Result<void, PrintError> print_raw(std::string_view printer, std::string_view document,
                                   std::span<const std::uint8_t> bytes, const ChunkWriter& writer = {});

}  // namespace qiv
