/*
 * Merges raw resolutions into one entry per service. list_main_pcs works in two passes: the first
 * gathers addresses, port and TXT by service name, the second picks each service's first address,
 * drops repeats and reads the TXT values. Nothing here keeps state between calls.
 */
#include "libs/lan/discovery/main_pc_listing.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace qiv {

namespace {

struct ServiceGroup {
  std::vector<ServiceAddress> addresses;
  std::uint16_t port = 0;
  std::vector<std::string> txt;
};

}  // namespace

void order_addresses(std::vector<ServiceAddress>& addresses) {
  std::sort(addresses.begin(), addresses.end(), [](const ServiceAddress& a, const ServiceAddress& b) {
    return std::tie(a.ipv6, a.text) < std::tie(b.ipv6, b.text);
  });
}

std::string address_with_port(const ServiceAddress& address, std::uint16_t port) {
  std::string host = address.ipv6 ? "[" + address.text + "]" : address.text;
  return host + ":" + std::to_string(port);
}

std::string txt_value(const std::vector<std::string>& txt, std::string_view key) {
  for (const std::string& item : txt) {
    std::string_view view(item);
    auto eq = view.find('=');
    // Without "=", `eq` is npos and the whole item counts as the key. The first "=" splits, so
    // "sid=x=y" has the value "x=y".
    if (view.substr(0, eq) != key) continue;
    return eq == std::string_view::npos ? std::string() : std::string(view.substr(eq + 1));
  }
  return {};
}

std::vector<FoundMainPc> list_main_pcs(const std::vector<ServiceResolution>& resolutions) {
  std::vector<std::string> order;
  std::map<std::string, ServiceGroup, std::less<>> groups;
  for (const ServiceResolution& r : resolutions) {
    auto [it, fresh] = groups.try_emplace(r.service_name);
    // The map sorts by name, so the order of first appearance is kept apart.
    if (fresh) order.push_back(r.service_name);
    ServiceGroup& group = it->second;
    for (const ServiceAddress& a : r.addresses) {
      if (std::find(group.addresses.begin(), group.addresses.end(), a) == group.addresses.end()) {
        group.addresses.push_back(a);
      }
    }
    // Addresses add up over resolutions, while port and TXT are overwritten by the latest.
    group.port = r.port;
    group.txt = r.txt;
  }

  std::vector<FoundMainPc> found;
  std::set<std::string, std::less<>> recorded;
  for (const std::string& name : order) {
    ServiceGroup& group = groups.find(name)->second;
    if (group.addresses.empty()) continue;
    order_addresses(group.addresses);
    std::string address = address_with_port(group.addresses.front(), group.port);
    // Compares the chosen address with its port, so two services on one host with different ports
    // both stay.
    if (!recorded.insert(address).second) continue;
    found.push_back({txt_value(group.txt, "store"), txt_value(group.txt, "main"), std::move(address),
                     txt_value(group.txt, "v"), txt_value(group.txt, "sid")});
  }
  return found;
}

std::optional<std::string> store_match(const std::vector<FoundMainPc>& found, std::string_view store_id) {
  for (const FoundMainPc& f : found) {
    if (f.store_id == store_id) return f.address;
  }
  return std::nullopt;
}

}  // namespace qiv
