// HTTPS transfers of the updater: the feed's manifest into memory, the installer streamed
// into an open file. Certificates and host names are always checked; only HTTPS is spoken,
// redirects included. Used by the updater only; blocks, so never call it on the GTK thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "libs/platform/result.h"

namespace qiv {

struct UpdateFetchOptions {
  std::string ca_file;  // an extra trusted CA file instead of the system's (test builds only)
  std::string user_agent;
};

// The body of a 200 answer at `url`, at most `limit` bytes.
Result<std::string, std::string> fetch_update_text(const std::string& url,
                                                   const UpdateFetchOptions& options,
                                                   std::size_t limit);

struct DownloadObserver {
  // Once, before the first bytes: the announced length, or nullopt when none was sent.
  std::function<void(std::optional<std::int64_t> content_length)> started;
  // After each chunk written.
  std::function<void(std::size_t chunk_length)> progress;
};

// Streams the body of `url` into `fd` (at its current offset).
Result<void, std::string> download_update(const std::string& url, const UpdateFetchOptions& options,
                                          int fd, const DownloadObserver& observer);

}  // namespace qiv
