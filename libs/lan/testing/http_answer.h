// One HTTP answer as a test client read it. Test support.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiv::lan_testing {

struct HttpAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;
  bool keep_alive = false;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// What a client saw when it waited for the server to close: whether it closed (an end of
// stream or a reset, as opposed to the wait's bound passing) and the bytes that came first.
struct CloseSeen {
  bool closed = false;
  std::string bytes_before;
};

}  // namespace qiv::lan_testing
