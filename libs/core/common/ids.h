// Ids as text: a UUID in its hyphenated lower-case form, as ids are stored and sent, and new
// time-ordered ids made natively. Any code above libs/platform may call it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "libs/platform/result.h"

namespace qiv {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx": 36 characters, lower-case hex digits.
std::string uuid_to_string(const std::array<std::uint8_t, 16>& uuid);

// A UUID version 7: the 48-bit epoch milliseconds, then the random bytes with the version (7)
// and variant (10) bits set.
std::array<std::uint8_t, 16> uuid_v7(std::int64_t ms, std::array<std::uint8_t, 16> random);

// A new row id from the clock and the system generator. When the generator fails the answer is
// its message: never a fixed or partly random id.
Result<std::string, std::string> new_uuid_v7();

}  // namespace qiv
