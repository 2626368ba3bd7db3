// The JSON library's compact text of a value, written at the end of a string that is already
// being built, so a long value is never first made as a text of its own and then copied.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qiv {

// The bytes value.dump(-1, ' ', false, handler) answers, appended to `out`. With the strict
// handler a text that is not UTF-8 throws the library's type_error, as dump() does, leaving
// `out` partly written.
template <class Json>
void append_json_dump(std::string& out, const Json& value,
                      typename Json::error_handler_t handler = Json::error_handler_t::strict) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ', handler);
  writer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
}

}  // namespace qiv
