// File names that the page proposes, cleaned before a file-saving command writes under them.
// Any command may call it; it touches no file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

// The first `limit` characters (Unicode scalar values) of `name`, with < > : " / \ | ? *,
// U+0000–U+001F and U+007F–U+009F each replaced by "-". Each ill-formed UTF-8 sequence
// counts as one character and becomes U+FFFD. The result may be empty.
std::string sanitize_file_name(std::string_view name, std::size_t limit);

}  // namespace qiv
