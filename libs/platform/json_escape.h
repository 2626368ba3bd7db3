// Writing texts as JSON strings the way the JSON library writes them with ensure_ascii off:
// the quote, the backslash and the control characters escaped (the five usual ones by their
// short forms, the rest as \u00xx), every other byte as it is. Shared by every writer that
// builds JSON text by hand, so that all of them answer the library's bytes.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// True when every byte is below 0x80 (so the text is well-formed UTF-8 without decoding it).
bool is_ascii(std::string_view bytes);

// The escaped bytes of `well_formed_utf8`, without quotes, at the end of `out`. The caller
// has made sure the text is UTF-8: bytes from 0x80 up are copied unchecked.
void append_json_escaped(std::string& out, std::string_view well_formed_utf8);

// The same between quotes: a whole JSON string.
inline void append_json_quoted(std::string& out, std::string_view well_formed_utf8) {
  out += '"';
  append_json_escaped(out, well_formed_utf8);
  out += '"';
}

}  // namespace qiv
