#include "libs/lan/client/origin.h"

#include <cstdint>
#include <optional>

namespace qiv {
namespace {

constexpr std::string_view kEnterAddress = "Enter the main PC's address, for example 192.168.1.10";
constexpr std::string_view kPortNotNumber = "The port must be a number";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// An optional "+" and at least one digit, at most 65535; none otherwise.
std::optional<std::uint32_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked per digit, so value is at most 65535 before the next multiplication and cannot wrap,
    // however long the text. Leading zeros pass: "0080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return value;
}

}  // namespace

Result<std::string, LanError> origin_for_address(std::string_view address) {
  while (!address.empty() && is_space(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_space(address.back())) address.remove_suffix(1);
  while (address.substr(0, 8) == "https://") address.remove_prefix(8);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  if (address.empty() || address.find_first_of("/? #@") != std::string_view::npos) {
    return err(lan_error("LAN_BAD_REQUEST", kEnterAddress));
  }

  std::size_t colon = address.rfind(':');
  if (colon != std::string_view::npos) {
    // A sole colon splits host from port. With several, the last one does so only after "]":
    // "[fe80::1]:5000" has a port, while "fe80::1" and "[fe80::1]" fall through to the default
    // one.
    bool sole = address.find(':') == colon;
    if (sole || (colon > 0 && address[colon - 1] == ']')) {
      auto port = parse_port(address.substr(colon + 1));
      if (!port) return err(lan_error("LAN_BAD_REQUEST", kPortNotNumber));
      // Written as its number: libcurl refuses a "+" there, and origins are compared as text.
      return "https://" + std::string(address.substr(0, colon + 1)) + std::to_string(*port);
    }
  }
  std::string host(address);
  if (colon != std::string_view::npos && host.front() != '[') host = "[" + host + "]";
  return "https://" + host + ":" + std::string(kMainPcDefaultPort);
}

}  // namespace qiv
