// Cryptographically secure random bytes from the kernel (getrandom(2)). It answers an error
// instead of aborting, so callers can report "no randomness" as a failure of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qiv {

// Fills `out` completely; false when the kernel could not supply the bytes.
bool fill_random(std::span<std::uint8_t> out);

std::optional<std::array<std::uint8_t, 16>> random_bytes_16();
std::optional<std::array<std::uint8_t, 32>> random_bytes_32();

}  // namespace qiv
