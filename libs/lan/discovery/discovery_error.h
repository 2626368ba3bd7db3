// discovery_error: a failure of the mDNS responder (it cannot be started, the browse cannot be
// started, the service cannot be registered) as the LanError every discovery operation answers:
// IO_ERROR "network discovery: <the responder's text>".
#pragma once

#include <string_view>

#include "libs/lan/lan_error.h"

namespace qiv {

LanError discovery_error(std::string_view failure);

}  // namespace qiv
