// Text from outside the program (the page, a peer) made safe to write into one line of a
// line-based file such as the log: every control character becomes a visible escape, so the
// text can neither end its line early and start a forged one nor hide what follows it with a
// carriage return. Any lib may use it.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// Line feed, carriage return and tab as "\n", "\r", "\t"; the other C0 controls and DEL as
// "\u00XX" (upper-case hex). Every other byte, UTF-8 sequences included, is kept as it is.
std::string escape_control_chars(std::string_view text);

}  // namespace qiv
