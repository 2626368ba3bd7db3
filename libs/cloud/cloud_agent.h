// The hosted backend's HTTPS agent and the answers it reads.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace qiv {

// One answer of the hosted backend: its HTTP status and its body read as JSON (a body that is
// not JSON is the JSON string holding its text).
struct CloudAnswer {
  std::uint16_t status = 0;
  nlohmann::json body;
};

}  // namespace qiv
