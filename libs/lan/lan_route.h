// The six routes of the LAN protocol as the server dispatches them. Internal to the server.
#pragma once

#include <optional>
#include <string_view>

namespace qiv {

enum class LanRoute { Pair, Hello, Query, Batch, Call, Ping };

// The route whose path is the request target's path (the part before any "?"); none for
// every other path.
std::optional<LanRoute> lan_route_of(std::string_view target);

}  // namespace qiv
