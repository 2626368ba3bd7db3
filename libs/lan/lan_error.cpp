/*
 * Copies both views into owned strings, so the caller's texts need not outlive the error.
 */
#include "libs/lan/lan_error.h"

namespace qiv {

LanError lan_error(std::string_view code, std::string_view message) {
  return {std::string(code), std::string(message)};
}

}  // namespace qiv
