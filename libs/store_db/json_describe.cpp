/*
 * Words a JSON value for an error message, picking the phrase by the value's stored type.
 */
#include "libs/store_db/json_describe.h"

#include <cstdio>
#include <cstdlib>

#include "libs/platform/utf8_prefix.h"

namespace qiv {
namespace {

// Tries growing precision until the text parses back to the same double: 0.1 stops at one digit,
// and 17 digits are enough for any finite double.
std::string float_text(double d) {
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s(buf);
  // A whole number gets a fraction, so 3.0 reads `3.0` and not `3`; `1e+20`, `inf` and `nan` stay
  // as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      // Dumping adds the quotes and escapes; the replace handler keeps invalid UTF-8 from
      // throwing.
      return "string " + nlohmann::json(utf8_prefix(v.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type_text(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

}  // namespace qiv
