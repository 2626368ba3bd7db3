// A counter's device secret: 32 bytes from the system generator written as 64 lower-case hex
// digits, answered to the counter once, when it pairs. The main PC never keeps the secret
// itself, only device_secret_sha256 of it, which is what a counter's later requests are
// checked against. The hub calls these; any thread may.
#pragma once

#include <string>
#include <string_view>

#include "libs/platform/result.h"

namespace qiv {

// A new secret, or the generator's failure text (random_failure_text()).
Result<std::string, std::string> new_device_secret();

// The SHA-256 of the secret's text (its bytes as they are), 64 lower-case hex digits.
std::string device_secret_sha256(std::string_view secret);

}  // namespace qiv
