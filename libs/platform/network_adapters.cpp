/*
 * Walks the system's linked list of interface addresses and copies each IPv4 or IPv6 address out
 * as raw bytes, so the result does not depend on the list once it is freed.
 */
#include "libs/platform/network_adapters.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qiv {

Result<std::vector<AdapterAddress>, std::string> read_adapter_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return err(std::generic_category().message(errno));
  std::vector<AdapterAddress> out;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    const sockaddr* address = entry->ifa_addr;
    // getifaddrs lists an interface without an address with a null pointer.
    if (address == nullptr) continue;
    AdapterAddress a;
    if (address->sa_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
      a.family = AdapterAddress::Family::V4;
      // Already in network byte order; the other twelve bytes keep the zeros they were initialised
      // with.
      std::memcpy(a.bytes.data(), &v4->sin_addr, 4);
    } else if (address->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
      a.family = AdapterAddress::Family::V6;
      std::memcpy(a.bytes.data(), &v6->sin6_addr, 16);
    } else {
      continue;  // link-layer entries carry no IP address
    }
    out.push_back(a);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace qiv
