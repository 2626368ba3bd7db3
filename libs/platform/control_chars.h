// Text from outside the program (the page, a peer, a file name) made safe to write into one
// line of a line-based file such as the log: every control character and every character
// that a viewer may take for a line break becomes a visible escape, so the text can neither
// end its line early and start a forged one, nor hide what follows it with a carriage return
// or a terminal's escape sequence. The log writes every message through it; any lib may use
// it for its own one-line texts. Any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// Line feed, carriage return and tab as "\n", "\r", "\t"; the other C0 controls, DEL, the C1
// controls (U+0080–U+009F, next line U+0085 among them) and the line and paragraph separators
// (U+2028, U+2029) as "\uXXXX" (upper-case hex). Every other character, and every ill-formed
// byte (which no reader takes for a line break), is kept as it is.
std::string escape_control_chars(std::string_view text);

}  // namespace qiv
