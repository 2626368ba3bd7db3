// The part of a LAN request that runs on the server's blocking pool: decoding the body as the
// route's record, then the hub's operation (pair; or authenticate and the route's operation,
// on the same thread), then writing the answer. Nothing escapes it: an exception from any of
// these becomes the IO_ERROR answer, so the connection stays usable. Internal to the server.
#pragma once

#include <optional>
#include <string>

#include "libs/lan/lan_hub.h"
#include "libs/lan/lan_route.h"
#include "libs/lan/wire.h"

namespace qiv {

struct LanAnswer {
  int status = 200;
  std::string body;  // JSON
};

// `route` is any route but ping; `auth` is present for every route but pair (the server has
// answered 401 otherwise). The body's text is freed once decoded.
LanAnswer run_hub_call(LanHub& hub, LanRoute route, std::string body, const std::optional<DeviceAuth>& auth,
                       const std::string& peer) noexcept;

}  // namespace qiv
