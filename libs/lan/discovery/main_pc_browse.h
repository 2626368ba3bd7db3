// Looking for main PCs on the shop's network. Each call starts a responder of its own, browses
// the main PCs' service type, blocks the calling thread for up to its duration, then stops
// browsing and shuts the responder down (failures of either ignored). Several may run at once.
//
// discover_main_pcs: every main PC found, for the lan_discover command (3 s).
// browse_main_pcs: the main PC of one store; ends as soon as it is found.
// rediscover_main: the counter link's way to find its main PC again.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "libs/lan/discovery/found_main_pc.h"
#include "libs/lan/lan_error.h"
#include "libs/platform/result.h"

namespace qiv {

// The main PCs found within `duration`, in the order found (main_pc_listing.h). A responder or
// browse that cannot be started: discovery_error.
Result<std::vector<FoundMainPc>, LanError> discover_main_pcs(std::chrono::milliseconds duration);

// The address of the main PC whose store id is `store_id`, as soon as it is found: one address,
// or none when `duration` passes without it. A responder or browse that cannot be started:
// discovery_error.
Result<std::vector<std::string>, LanError> browse_main_pcs(std::string_view store_id,
                                                           std::chrono::milliseconds duration);

// browse_main_pcs for 3 s, any error being the empty list.
std::vector<std::string> rediscover_main(std::string_view store_id);

}  // namespace qiv
