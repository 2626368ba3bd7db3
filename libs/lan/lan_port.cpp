/*
 * Takes the LAN port from a setting looked up through `env`, and falls back to the default for a
 * missing or unusable value instead of reporting an error.
 */
#include <charconv>
#include <cstdlib>

#include "libs/lan/wire.h"
#include "libs/platform/unicode_text.h"

namespace qiv {

std::optional<std::string> lan_port_process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::uint16_t lan_port(LanPortEnv env) {
  std::optional<std::string> setting = env("QIV_LAN_PORT");
  if (!setting) return kDefaultLanPort;
  for (std::size_t at = 0; at < setting->size();) {
    if (!decode_utf8_strict(*setting, at)) return kDefaultLanPort;
  }
  std::string_view text = trim_white_space(*setting);
  if (text.starts_with('+')) text.remove_prefix(1);
  // Digits only: from_chars alone would also take a sign.
  if (text.empty() || text[0] < '0' || text[0] > '9') return kDefaultLanPort;
  std::uint16_t port = 0;
  // Out-of-range numbers and trailing text both fall back: 70000 does not fit 16 bits, and "80a"
  // stops before the end. "+8080" gives 8080.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return kDefaultLanPort;
  return port;
}

}  // namespace qiv
