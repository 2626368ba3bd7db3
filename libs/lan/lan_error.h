// LanError: the two-text error of the LAN hub, the LAN server and the counter client; on the
// wire it is the hub's {code, message} body. Every hub operation answers one on failure.
// Plain data with no dependency on the core, so the server and the hub interface can use it;
// a counter turns one it received into the core's error with app_error_from_lan
// (libs/core/common/lan_error.h).
#pragma once

#include <string>
#include <string_view>

namespace qiv {

struct LanError {
  std::string code;
  std::string message;
};

LanError lan_error(std::string_view code, std::string_view message);

}  // namespace qiv
