/*
 * Orders version texts by their numbers: version_less_than turns both texts into lists through
 * version_numbers, which reads each piece with piece_number, and compares the lists. Malformed
 * text is not an error, since a bad piece counts as 0.
 */
#include "libs/core/hub/version_order.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace qiv {
namespace {

bool is_separator(char c) { return c == '.' || c == '-' || c == '+'; }

std::uint64_t piece_number(std::string_view piece) {
  if (piece.empty()) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, because unsigned arithmetic would wrap silently: with digit 5
    // value may be up to 1844674407370955161, with digit 6 one less.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// One number per piece: n separators give n + 1 pieces, empty ones included.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  // Runs one step past the last character so the final piece is stored too; an empty text gives
  // the single number 0.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      numbers.push_back(piece_number(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return numbers;
}

}  // namespace

bool version_less_than(std::string_view a, std::string_view b) {
  const std::vector<std::uint64_t> left = version_numbers(a);
  const std::vector<std::uint64_t> right = version_numbers(b);
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace qiv
