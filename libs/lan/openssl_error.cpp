#include "libs/lan/openssl_error.h"

#include <openssl/err.h>

namespace qiv {

std::string take_openssl_error(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  std::string text;
  if (code != 0) {
    const char* library = ERR_lib_error_string(code);
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) {
      // "asn1 encoding routines: too long": the reason alone is often too terse to place.
      text = library != nullptr ? std::string(library) + ": " + reason : std::string(reason);
    } else {
      char buffer[256];
      ERR_error_string_n(code, buffer, sizeof buffer);
      text = buffer;
    }
  }
  ERR_clear_error();
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace qiv
