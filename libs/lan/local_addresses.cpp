/*
 * Reduces the system's adapter list to the addresses worth showing as text. The filter takes its
 * list as an argument and reads nothing else, so its rule can be exercised with a made-up list.
 */
#include "libs/lan/local_addresses.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qiv {

std::vector<std::string> usable_ipv4_addresses(std::span<const AdapterAddress> adapters) {
  using Quad = std::array<std::uint8_t, 4>;
  std::vector<Quad> kept;
  for (const AdapterAddress& a : adapters) {
    if (a.family != AdapterAddress::Family::V4) continue;
    const Quad q{a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]};
    if (q[0] == 127) continue;                  // loopback
    if (q[0] == 169 && q[1] == 254) continue;   // link-local: no DHCP answered
    if (q == Quad{0, 0, 0, 0}) continue;
    kept.push_back(q);
  }
  // Byte-wise order of network-order bytes is numeric order.
  std::sort(kept.begin(), kept.end());
  // unique drops only neighbouring duplicates, so it relies on the sort above.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (const Quad& q : kept) {
    out.push_back(std::to_string(q[0]) + "." + std::to_string(q[1]) + "." + std::to_string(q[2]) + "." +
                  std::to_string(q[3]));
  }
  return out;
}

std::vector<std::string> local_addresses() {
  auto adapters = read_adapter_addresses();
  // A caller cannot tell a failed read from a PC without a usable address.
  if (!adapters.ok()) return {};
  return usable_ipv4_addresses(adapters.value());
}

}  // namespace qiv
