/*
 * Fills buffers from getrandom, repeating until complete; the fixed-size forms return nullopt
 * rather than a partly filled array.
 */
#include "libs/platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace qiv {

bool fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // May deliver fewer bytes than asked or be interrupted by a signal. On failure errno still
    // holds the reason for the caller.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::array<std::uint8_t, 16>> random_bytes_16() {
  std::array<std::uint8_t, 16> b{};
  if (!fill_random(b)) return std::nullopt;
  return b;
}

std::optional<std::array<std::uint8_t, 32>> random_bytes_32() {
  std::array<std::uint8_t, 32> b{};
  if (!fill_random(b)) return std::nullopt;
  return b;
}

}  // namespace qiv
