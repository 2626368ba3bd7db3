// advertise_hub: the running hub's announcement on the shop's network (advertise_main) in the
// form RunningHub keeps it. Called by the hub start once its server listens; a failure is the
// discovery error as an AppError (IO_ERROR "network discovery: …"), which the hub start logs
// before it serves on unannounced. A failure after registration (a name collision, the
// responder gone) is logged as a warning under "qiv::lan" with the same words.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "apps/pos/running_hub.h"
#include "libs/core/common/app_error.h"
#include "libs/platform/result.h"

namespace qiv {

// The warning's words, the error's message after them.
inline constexpr std::string_view kNotAdvertisedWarning =
    "not advertised on the network (counters can still type the address): ";

Result<std::unique_ptr<HubAdvertisement>, AppError> advertise_hub(std::string_view store_id,
                                                                  std::string_view store_name,
                                                                  std::string_view main_name,
                                                                  std::string_view version, std::uint16_t port);

}  // namespace qiv
