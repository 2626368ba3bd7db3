// A LanError (libs/lan/lan_error.h) that a counter received from its main PC, as an AppError:
// app_error_from_lan keeps the main PC's code when it is sane.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/lan/lan_error.h"

namespace qiv {

inline constexpr std::string_view kLanRemoteError = "LAN_REMOTE_ERROR";
inline constexpr std::size_t kMaxLanCodeLength = 48;
inline constexpr std::size_t kMaxInternedLanCodes = 256;

// The main PC's code is kept when it has 1 to 48 characters of A-Z, 0-9 and "_" and is, or
// still fits, in the process-wide set of kept codes (at most 256, never shrinking); any other
// code becomes LAN_REMOTE_ERROR. The message is always kept. Safe from any thread.
AppError app_error_from_lan(LanError error);

}  // namespace qiv
