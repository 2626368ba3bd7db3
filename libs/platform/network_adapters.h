// The addresses of this machine's network adapters, as the system lists them (getifaddrs):
// the stand-in for the adapter list a Windows PC reads. Every address of every adapter, up or
// down, loopback included, in the system's order; the LAN status picks the ones counters can
// use (libs/lan/local_addresses.h). Any thread may call it; it keeps nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/platform/result.h"

namespace qiv {

struct AdapterAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  // Network byte order; an IPv4 address fills the first four bytes.
  std::array<std::uint8_t, 16> bytes{};
};

// The system's error text when the list cannot be read.
Result<std::vector<AdapterAddress>, std::string> read_adapter_addresses();

}  // namespace qiv
