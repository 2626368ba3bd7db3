// CannedServer: an HTTPS server on 127.0.0.1 that answers every request with one fixed answer
// the test sets (any status, headers and body, or a body longer than any hub sends), for the
// client's handling of answers the real server never gives. It presents a test identity and
// counts the requests it read. Runs on a thread of its own. Test support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/lan/testing/test_identity.h"
#include "libs/platform/result.h"

namespace qiv::lan_testing {

struct CannedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body = "{}";
};

class CannedServer {
 public:
  static Result<std::unique_ptr<CannedServer>, std::string> start(const TestIdentity& identity);
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::uint16_t port() const;
  void answer(CannedAnswer answer);
  std::size_t requests() const;

 private:
  struct Impl;
  explicit CannedServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace qiv::lan_testing
