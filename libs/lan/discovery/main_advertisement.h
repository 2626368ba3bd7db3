// advertise_main: the main PC's announcement on the shop's network, so counters can find it.
// The LAN hub calls it once its server listens and keeps the MainAdvertisement for as long as it
// serves; dropping it unregisters the service, then shuts its responder down (failures of
// either ignored).
//
// The service: type "_qiv-pos._tcp" in domain "local", instance name the store id, the hub's
// port, TXT `store` (store name), `main` (main PC name), `v` (application version) and `sid`
// (store id). It names the responder's own host name, for which the responder announces the
// PC's addresses and follows their changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "libs/lan/lan_error.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr const char* kMainPcServiceType = "_qiv-pos._tcp";
inline constexpr const char* kMainPcServiceDomain = "local";

// Told, on the responder's thread, of a failure after registration (a name collision, the
// responder gone), with the responder's text. It must not drop the advertisement.
using AdvertisementTrouble = std::function<void(const std::string& failure)>;

class MainAdvertisement {
 public:
  ~MainAdvertisement();
  MainAdvertisement(const MainAdvertisement&) = delete;
  MainAdvertisement& operator=(const MainAdvertisement&) = delete;

  // The registered instance name (the store id).
  const std::string& service_name() const;

  struct State;  // internal

 private:
  explicit MainAdvertisement(std::unique_ptr<State> state);
  friend Result<std::unique_ptr<MainAdvertisement>, LanError> advertise_main(
      std::string_view, std::string_view, std::string_view, std::string_view, std::uint16_t, AdvertisementTrouble);

  std::unique_ptr<State> state_;
};

// Starts a responder and registers the service. Answers once the registration is handed to the
// responder; when the responder is still settling its host name, it registers as soon as it
// has. A responder that cannot be started, or a service it refuses: discovery_error.
Result<std::unique_ptr<MainAdvertisement>, LanError> advertise_main(std::string_view store_id,
                                                                    std::string_view store_name,
                                                                    std::string_view main_name,
                                                                    std::string_view version, std::uint16_t port,
                                                                    AdvertisementTrouble on_trouble = {});

}  // namespace qiv
