/*
 * Formats 16 bytes as hyphenated hex; two digits per byte make the groups 4, 2, 2, 2 and 6 bytes.
 */
#include "libs/core/ids.h"

#include "libs/platform/hex_text.h"

namespace qiv {

std::string uuid_to_string(const std::array<std::uint8_t, 16>& uuid) {
  std::string hex = hex_lower(uuid.data(), uuid.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace qiv
