// The parts of a LAN request that run on the server's blocking pool: checking a request's
// credentials with the hub's authenticate, before anything of its body is read; then decoding
// the body as the route's record, the hub's operation (pair, or the route's operation for the
// counter authenticated before) and writing the answer. Nothing escapes them: an exception
// becomes the IO_ERROR answer, so the connection stays usable. Internal to the server.
#pragma once

#include <optional>
#include <string>

#include "libs/lan/counter_identity.h"
#include "libs/lan/lan_hub.h"
#include "libs/lan/lan_route.h"
#include "libs/lan/wire.h"
#include "libs/platform/result.h"

namespace qiv {

struct LanAnswer {
  int status = 200;
  std::string body;  // JSON
};

// The counter that `auth` names, or the answer that refuses the request.
Result<CounterIdentity, LanAnswer> run_authenticate(LanHub& hub, const DeviceAuth& auth,
                                                    const std::string& peer) noexcept;

// `route` is any route but ping; `who` is the counter run_authenticate accepted for the
// request, present for every route but pair. The body's text is freed once decoded.
LanAnswer run_hub_call(LanHub& hub, LanRoute route, std::string body, const std::optional<CounterIdentity>& who,
                       const std::string& peer) noexcept;

}  // namespace qiv
