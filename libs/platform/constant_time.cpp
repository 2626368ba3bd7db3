/*
 * Gathers the differences of all byte pairs in one value and tests it only after the loop.
 */
#include "libs/platform/constant_time.h"

#include <algorithm>

namespace qiv {

bool constant_time_equals(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Past its end the shorter text counts as zeros, so only the length test above tells "a" from
    // "a" plus a NUL.
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace qiv
