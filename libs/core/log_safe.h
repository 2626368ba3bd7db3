// Text that a counter supplied (a device name, a name quoted in a refusal, a database error's
// text about its statement), made safe for one line of the hub's log: every control character
// (U+0000–U+001F, U+007F–U+009F) and the line and paragraph separators (U+2028, U+2029) are
// written as "\uXXXX" (upper-case hex), so the text can never end its line and forge another
// in app.log, which owners and the diagnostics archive read. Only the log line is escaped;
// what is answered to the counter keeps the text as it was. Any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// Every other character, and every ill-formed byte, is kept as it is.
std::string log_safe(std::string_view text);

}  // namespace qiv
