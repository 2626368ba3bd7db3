// Where the seals and the secret hashing draw their random bytes: the kernel's generator in
// the program; known-answer tests pass a fixed source so a blob can be compared byte for byte.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

#include "libs/platform/random_bytes.h"

namespace qiv {

// Fills the span completely, or answers false (errno then says why).
using RandomSource = bool (*)(std::span<std::uint8_t>);

inline constexpr RandomSource kSystemRandom = &fill_random;

// The generator's message, for a source that just answered false.
inline std::string random_failure_text() {
  return "the system random generator failed: " +
         std::error_code(errno, std::system_category()).message();
}

}  // namespace qiv
