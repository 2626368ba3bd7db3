/*
 * Finds a request target's route by exact, case-sensitive comparison with a fixed table of paths.
 */
#include "libs/lan/lan_route.h"

#include <array>
#include <utility>

#include "libs/lan/wire.h"

namespace qiv {

std::optional<LanRoute> lan_route_of(std::string_view target) {
  static constexpr std::array<std::pair<std::string_view, LanRoute>, 6> kRoutes{{
      {kRoutePair, LanRoute::Pair},
      {kRouteHello, LanRoute::Hello},
      {kRouteQuery, LanRoute::Query},
      {kRouteBatch, LanRoute::Batch},
      {kRouteCall, LanRoute::Call},
      {kRoutePing, LanRoute::Ping},
  }};
  // Without a "?" find returns npos and substr keeps the whole target; "/a?b=1" is compared as
  // "/a".
  const std::string_view path = target.substr(0, target.find('?'));
  for (const auto& [known, route] : kRoutes) {
    if (path == known) return route;
  }
  return std::nullopt;
}

}  // namespace qiv
