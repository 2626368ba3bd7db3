// The SHA-256 of a text's bytes as 64 lower-case hex digits, made with the library directly: what
// the hub tests expect a stored secret hash to be. Test support only.
#pragma once

#include <string>

namespace qiv::testing {

std::string sha256_text_hex(const std::string& text);

}  // namespace qiv::testing
