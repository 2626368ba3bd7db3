// JSON values and texts that hold a secret (a cloud login, a fiscal token): the compact text
// of a value written without leaving stray copies behind, and the zeroing of every string of a
// value before it is dropped. The JSON library frees its strings and grows its texts without
// zeroing them; these do what SecretString does for a plain text. Any lib may use them.
#pragma once

#include <nlohmann/json.hpp>

#include "libs/platform/secret_bytes.h"

namespace qiv {

// The bytes value.dump(-1, ' ', false, error_handler_t::replace) answers, in a buffer that
// zeroes itself; as the text grows, each room it leaves is zeroed first.
SecretString secret_json_text(const nlohmann::json& value);
SecretString secret_json_text(const nlohmann::ordered_json& value);

// Zeroes every string in the value, at any depth, and leaves it empty (keys stay as they are).
void wipe_json_strings(nlohmann::json& value) noexcept;
void wipe_json_strings(nlohmann::ordered_json& value) noexcept;

}  // namespace qiv
