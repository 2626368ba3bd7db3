/*
 * Splits an Authorization header of the form "Device first:second" into the two texts of a
 * DeviceAuth. A header that does not fit the form gives nullopt, and nothing here compares the
 * texts with known devices.
 */
#include <algorithm>

#include "libs/lan/wire.h"

namespace qiv {

namespace {

// Only the capitals A to Z in `name` are folded, so kHeaderAuthorization has to be in lower case
// to match.
bool is_authorization(std::string_view name) {
  return std::equal(name.begin(), name.end(), kHeaderAuthorization.begin(), kHeaderAuthorization.end(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

std::string_view trim_spaces_and_tabs(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<DeviceAuth> parse_device_auth(std::span<const HeaderField> headers) {
  auto header = std::find_if(headers.begin(), headers.end(),
                             [](const HeaderField& field) { return is_authorization(field.name); });
  if (header == headers.end()) return std::nullopt;
  std::string_view value = header->value;
  // A byte of 0x80 or more fails this test whether char is signed or not.
  if (!std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); })) {
    return std::nullopt;
  }
  constexpr std::string_view kPrefix = "Device ";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  // The first colon splits: "Device a : b:c" gives "a" and "b:c". A blank half becomes an empty
  // text, not a nullopt.
  std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return DeviceAuth{std::string(trim_spaces_and_tabs(value.substr(0, colon))),
                    std::string(trim_spaces_and_tabs(value.substr(colon + 1)))};
}

}  // namespace qiv
