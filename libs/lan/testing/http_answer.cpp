/*
 * Looks up a header by name, folding only ASCII letters.
 */
#include "libs/lan/testing/http_answer.h"

#include <algorithm>

namespace qiv::lan_testing {

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
  for (const auto& [n, v] : headers) {
    // The four-iterator form also compares lengths, so "Content" does not match "Content-Type".
    if (std::equal(n.begin(), n.end(), name.begin(), name.end(), [&](char a, char b) { return lower(a) == lower(b); })) {
      return v;
    }
  }
  return std::nullopt;
}

}  // namespace qiv::lan_testing
