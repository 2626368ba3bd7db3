// How argument decoders name a JSON value they could not take (e.g. `string "true"`,
// `floating point `3.5``), so the command layer and the SQL bridge word refusals alike. A
// string is repeated cut short (utf8_prefix), a sequence or map only by its kind.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qiv {

std::string describe_json_value(const nlohmann::json& value);

// "invalid type: <value>, expected <expected>"
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

}  // namespace qiv
