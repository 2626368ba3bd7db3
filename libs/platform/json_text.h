// Reading JSON text that comes from outside the program: a request body or page call of
// either host, a command's text argument, a file or message another program may have
// written. Any caller may use it; it holds no state.
//
// The text must be one JSON value, optionally surrounded by white space, whose arrays and
// objects nest at most kJsonNestingLimit levels (the outermost value is level 1). A first
// pass over the text counts the nesting and stops at the limit, so no value tree is built for
// a text that is refused: values are copied and written out by recursion, and one nested
// deeper would run the stack out. A raw NUL byte is refused wherever it stands (JSON never
// allows one, and the parser would take it for the end of the text). A key repeated within
// an object is taken as the parser takes it: the last one counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qiv {

inline constexpr std::size_t kJsonNestingLimit = 127;

// The value of `text`; none when it is not one JSON value within the limits above.
std::optional<nlohmann::json> json_text_to_value(std::string_view text);

}  // namespace qiv
