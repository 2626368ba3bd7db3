/*
 * Runs two kinds of blocking libcurl transfer over one common setup. open_handle() sets the rules
 * both share, then each public function adds its own write callback and a sink on its stack. The
 * callbacks stop a transfer by returning 0 and leave the reason in the sink, which is therefore
 * looked at before curl's own result code.
 */
#include "apps/pos/shell/update_download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qiv {
namespace {

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

// Curl copies the option strings but keeps the pointer to `error_text`, so that buffer, of
// CURL_ERROR_SIZE bytes, must outlive the handle; the callers declare it first. Null when curl
// cannot create a handle.
CurlHandle open_handle(const std::string& url, const UpdateFetchOptions& options, char* error_text) {
  CurlHandle h(curl_easy_init());
  if (h == nullptr) return h;
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A status of 400 or above fails the transfer; otherwise the body of an error page would be
  // taken for the manifest or written out as the installer.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled transfer ends: under 1 byte/s for a minute.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  return h;
}

// `what`, then curl's own account of the failure (its error buffer, else the code's text).
std::string failure(const std::string& what, CURLcode rc, const char* error_text) {
  return what + ": " + (error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc)));
}

struct TextSink {
  std::string body;
  std::size_t limit;
  bool too_large = false;
};

// Curl's write callback: returning less than was given aborts the transfer. The size is tested
// before appending, so `body` never exceeds `limit`: with a limit of 10 and 8 bytes held, 2 more
// are taken, while 3 are refused whole.
std::size_t write_text(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  if (sink->body.size() + size * n > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, size * n);
  return size * n;
}

// Borrows the handle, the descriptor and the observer for one transfer. A `write_errno` of 0 means
// that no write has failed.
struct FileSink {
  CURL* curl;
  int fd;
  const DownloadObserver* observer;
  bool started = false;
  int write_errno = 0;
};

// Called for each chunk and once more after a successful transfer; the flag lets only the first
// call through. The length is asked for this late because it is known only once the headers have
// come, and curl reports -1 when there is none.
void announce_start(FileSink& sink) {
  if (sink.started) return;
  sink.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (sink.observer->started) {
    sink.observer->started(length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt);
  }
}

std::size_t write_file(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  announce_start(*sink);
  std::size_t total = size * n;
  // write() may take only part of a chunk, so the rest is offered again from `done`.
  for (std::size_t done = 0; done < total;) {
    ssize_t w = ::write(sink->fd, data + done, total - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno; EIO keeps the field non-zero so that
      // download_update() still sees a failure.
      sink->write_errno = w < 0 ? errno : EIO;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  // Told only after the whole chunk is written, so a chunk that failed midway is not counted.
  if (sink->observer->progress) sink->observer->progress(total);
  return total;
}

}  // namespace

Result<std::string, std::string> fetch_update_text(const std::string& url,
                                                   const UpdateFetchOptions& options,
                                                   std::size_t limit) {
  char error_text[CURL_ERROR_SIZE] = {0};
  CurlHandle h = open_handle(url, options, error_text);
  if (h == nullptr) return err(std::string("cannot start an HTTPS transfer"));
  TextSink sink{{}, limit};
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write_text);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  // Caps the whole manifest transfer at two minutes. The installer gets no such cap, as a large
  // file on a slow line may rightly take longer; only the stall limit ends it.
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 120L);
  CURLcode rc = curl_easy_perform(h.get());
  // Goes before the test of `rc`: the refused chunk also makes curl report a write error, whose
  // text would hide the real cause.
  if (sink.too_large) return err("the update feed at " + url + " is too large");
  if (rc != CURLE_OK) return err(failure("cannot reach the update feed at " + url, rc, error_text));
  return std::move(sink.body);
}

// `fd` stays the caller's: it is not closed, rewound or truncated here, and after a failure it may
// hold part of the body.
Result<void, std::string> download_update(const std::string& url, const UpdateFetchOptions& options,
                                          int fd, const DownloadObserver& observer) {
  char error_text[CURL_ERROR_SIZE] = {0};
  CurlHandle h = open_handle(url, options, error_text);
  if (h == nullptr) return err(std::string("cannot start an HTTPS transfer"));
  FileSink sink{h.get(), fd, &observer};
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(h.get());
  if (sink.write_errno != 0) {
    return err(std::string("cannot write the downloaded update: ") + std::strerror(sink.write_errno));
  }
  if (rc != CURLE_OK) return err(failure("cannot download the update from " + url, rc, error_text));
  announce_start(sink);  // an empty body still started
  return {};
}

}  // namespace qiv
