/*
 * Asks each source in turn and stops at the first valid UTF-8 answer; a malformed value counts as
 * missing.
 */
#include "libs/lan/pc_name.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

bool is_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // The decoder moves pos forward itself.
    if (!decode_utf8_strict(text, pos)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> pc_name_process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied, since a later environment change may invalidate getenv's pointer.
  return std::string(value);
}

std::optional<std::string> system_host_name() {
  // Zero-filled, with the last byte withheld from gethostname, so the name is terminated even if
  // cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

std::string pc_name(const PcNameSource& source) {
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    std::optional<std::string> value = source.env(variable);
    if (value && is_utf8(*value)) return *value;
  }
  std::optional<std::string> host = source.host_name();
  if (host && is_utf8(*host)) return *host;
  return {};
}

}  // namespace qiv
