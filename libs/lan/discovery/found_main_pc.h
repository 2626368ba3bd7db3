// FoundMainPc: one main PC found on the shop's network, as a browse lists it and the
// lan_discover answer writes it (libs/core/records/lan.h). Plain data, every member text; a
// TXT value the service did not carry is the empty text.
#pragma once

#include <string>

namespace qiv {

struct FoundMainPc {
  std::string store_name;
  std::string main_name;
  std::string address;  // the service's first address, ":" and its port; IPv6 in brackets
  std::string version;
  std::string store_id;
};

}  // namespace qiv
