// Starting the main PC's LAN hub: after startup has opened a store, and again on lan_retry_hub.
// The start leaves a counter, an unpaired PC and a hub that already serves alone; without an
// open store it makes the PC stand-alone; otherwise it serves counters on the port and records
// the outcome in the LAN mode before it returns: main with the running hub, or main with the
// failure's sentence (logged at Error) until a retry succeeds.
//
// The LAN mutex is taken only to read and to replace the mode, never across the database work,
// the TLS identity or the server's start, so two starts may race: the first to record its hub
// wins and the other drops what it built (its server stops, its advertisement is withdrawn)
// after releasing the mutex. Callers hold neither the LAN mutex nor the database mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include "apps/pos/app_state.h"
#include "apps/pos/command_services.h"
#include "apps/pos/running_hub.h"
#include "libs/core/common/app_error.h"
#include "libs/platform/result.h"

namespace qiv {

// What the main PC announces on the shop's network once its hub listens.
struct HubAnnouncement {
  std::string store_id;
  std::string store_name;
  std::string main_name;
  std::string version;
  std::uint16_t port = 0;  // the bound port
};

// Announces the hub; a null advertisement announces nothing. A failure is logged and the hub
// serves on without it.
using HubAdvertiser =
    std::function<Result<std::unique_ptr<HubAdvertisement>, AppError>(const HubAnnouncement& announcement)>;

// The program's announcement on the shop's network.
Result<std::unique_ptr<HubAdvertisement>, AppError> advertise_on_network(const HubAnnouncement& announcement);

struct HubStartOptions {
  // Every address of the PC, so counters reach it; tests serve on loopback only.
  boost::asio::ip::address bind_address = boost::asio::ip::address_v4::any();
  HubAdvertiser advertise = advertise_on_network;
};

// The options of this program: a test build's settings may name the bind address
// (`lanBindAddress`); a shipped build's settings are empty. Without services, the defaults.
HubStartOptions hub_start_options(const CommandServices* services);

void start_hub(AppState& state, std::uint16_t port, const HubStartOptions& options = {});

}  // namespace qiv
