// This PC's own addresses as the main PC shows them to the owner (the LAN status, the "Add a
// counter" window): the IPv4 addresses a counter on the shop's network can type. Loopback,
// link-local (169.254.x.x) and 0.0.0.0 are left out, as are IPv6 addresses; the rest are
// dotted quads in numeric order, each once. Any thread may call these; they hold no lock.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "libs/platform/network_adapters.h"

namespace qiv {

// The rule over a given adapter list.
std::vector<std::string> usable_ipv4_addresses(std::span<const AdapterAddress> adapters);

// The rule over the system's list; [] when the list cannot be read.
std::vector<std::string> local_addresses();

}  // namespace qiv
