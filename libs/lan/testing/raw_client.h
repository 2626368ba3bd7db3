// RawClient: a plain TCP peer for the LAN server's tests, for what no TLS client does: connect
// and say nothing, speak plain HTTP to the TLS port, or send garbage. Every wait is bounded by
// a generous deadlock bound, never used as a timing. One thread uses one client. Test support.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "libs/lan/testing/http_answer.h"
#include "libs/platform/result.h"

namespace qiv::lan_testing {

class RawClient {
 public:
  // A TCP connection to 127.0.0.1:port from `source_address` (empty: the system's choice).
  static Result<std::unique_ptr<RawClient>, std::string> connect(std::uint16_t port,
                                                                std::string_view source_address = {});

  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  Result<void, std::string> send(std::string_view bytes);
  // Reads until the server closes the connection or `bound` passes.
  CloseSeen wait_closed(std::chrono::milliseconds bound = std::chrono::seconds(60));

 private:
  explicit RawClient(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qiv::lan_testing
