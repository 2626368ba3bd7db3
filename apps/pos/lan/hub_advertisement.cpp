/*
 * Starts the main PC's network announcement and wraps it in the type the hub keeps. A failure to
 * start goes back to the caller as an error, while a later one reaches warn_not_advertised, which
 * can only log it.
 */
#include "apps/pos/lan/hub_advertisement.h"

#include <string>

#include "libs/core/common/lan_error.h"
#include "libs/core/common/log.h"
#include "libs/lan/discovery/discovery_error.h"
#include "libs/lan/discovery/main_advertisement.h"

namespace qiv {

namespace {

// Adds no operations of its own: it owns the announcement, which lasts as long as this object
// does.
class MainPcAnnouncement final : public HubAdvertisement {
 public:
  explicit MainPcAnnouncement(std::unique_ptr<MainAdvertisement> advertisement)
      : advertisement_(std::move(advertisement)) {}

 private:
  std::unique_ptr<MainAdvertisement> advertisement_;
};

void warn_not_advertised(const std::string& failure) {
  log_warn(log_target::kLan, std::string(kNotAdvertisedWarning) + discovery_error(failure).message);
}

}  // namespace

Result<std::unique_ptr<HubAdvertisement>, AppError> advertise_hub(std::string_view store_id,
                                                                  std::string_view store_name,
                                                                  std::string_view main_name,
                                                                  std::string_view version, std::uint16_t port) {
  auto advertisement = advertise_main(store_id, store_name, main_name, version, port, warn_not_advertised);
  if (!advertisement) return err(app_error_from_lan(std::move(advertisement).error()));
  // Converted to the base pointer explicitly, so the Result is built from exactly the type it
  // holds.
  return std::unique_ptr<HubAdvertisement>(std::make_unique<MainPcAnnouncement>(std::move(advertisement).value()));
}

}  // namespace qiv
