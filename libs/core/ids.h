// Ids as text: a UUID in its hyphenated lower-case form, as ids are stored and sent. Any code
// above libs/platform may call it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qiv {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": 36 characters, lower-case hex digits.
std::string uuid_to_string(const std::array<std::uint8_t, 16>& uuid);

}  // namespace qiv
