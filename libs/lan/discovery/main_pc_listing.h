// The rules that turn what a browse resolved into the list of main PCs, apart from any
// responder, so they can be checked on fixed input. Used by the browse operations
// (main_pc_browse.h) and their tests.
//
// The responder resolves one service once per interface and protocol, each time with one
// address, and may resolve it again while the browse runs. The resolutions are therefore
// grouped by service name first: a service is one entry, whose address is the first of all the
// addresses seen for it in this order: IPv4 before IPv6, then by text, character by character.
// A service without addresses is left out, and so is a service whose address text an earlier
// entry already has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/lan/discovery/found_main_pc.h"

namespace qiv {

struct ServiceAddress {
  bool ipv6 = false;
  std::string text;  // numeric form, without brackets

  bool operator==(const ServiceAddress&) const = default;
};

// One resolution of a service the browse reported.
struct ServiceResolution {
  std::string service_name;
  std::vector<ServiceAddress> addresses;
  std::uint16_t port = 0;
  std::vector<std::string> txt;  // the TXT items as sent: "key=value", or a bare "key"
};

// IPv4 before IPv6, then by text.
void order_addresses(std::vector<ServiceAddress>& addresses);

// "address:port", an IPv6 address inside brackets.
std::string address_with_port(const ServiceAddress& address, std::uint16_t port);

// The value of the first TXT item named `key` ("key=value"); empty when there is none, or the
// item has no "=".
std::string txt_value(const std::vector<std::string>& txt, std::string_view key);

// The main PCs in the order their services were first resolved. A service resolved again takes
// the port and TXT of its latest resolution.
std::vector<FoundMainPc> list_main_pcs(const std::vector<ServiceResolution>& resolutions);

// The address of the first entry whose store id equals `store_id` exactly; none without one.
std::optional<std::string> store_match(const std::vector<FoundMainPc>& found, std::string_view store_id);

}  // namespace qiv
