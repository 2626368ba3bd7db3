/*
 * Puts a fixed prefix before the failure text, under code IO_ERROR.
 */
#include "libs/lan/discovery/discovery_error.h"

#include <string>

namespace qiv {

LanError discovery_error(std::string_view failure) {
  return lan_error("IO_ERROR", "network discovery: " + std::string(failure));
}

}  // namespace qiv
