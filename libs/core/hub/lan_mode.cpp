/*
 * Reads and replaces this PC's LAN mode under LanState's mutex. The link view and the status
 * snapshot copy what they need out of the variant, while counter_clock_offset asks the link with
 * the mutex still held.
 */
#include "libs/core/hub/lan_mode.h"

#include <utility>

namespace qiv {

AppError lan_not_paired(std::string_view reason) {
  return {"LAN_NOT_PAIRED",
          "This counter must be paired with the main PC again (" + std::string(reason) + ")"};
}

CounterLinkView counter_link_of(LanState& lan) {
  std::lock_guard lock(lan.mutex);
  CounterLinkView view;
  if (auto* c = std::get_if<LanCounter>(&lan.mode)) {
    view.link = c->link;
  } else if (auto* u = std::get_if<LanUnpaired>(&lan.mode)) {
    view.unpaired = lan_not_paired(u->reason);
  }
  return view;
}

Result<LanStatus, AppError> lan_status_snapshot(LanState& lan, const AddressLister& addresses) {
  LanStatusMain main;
  // The copied pointer keeps the link alive once the mutex is released, even if the mode is
  // replaced before counter_status runs.
  std::shared_ptr<CounterLink> link;
  {
    std::lock_guard lock(lan.mutex);
    if (std::holds_alternative<LanSingle>(lan.mode)) return LanStatus(LanStatusSingle{});
    if (const auto* unpaired = std::get_if<LanUnpaired>(&lan.mode)) {
      return LanStatus(LanStatusUnpaired{unpaired->reason});
    }
    if (const auto* counter = std::get_if<LanCounter>(&lan.mode)) {
      link = counter->link;
    } else {
      const auto& m = std::get<LanMain>(lan.mode);
      main.listening = m.hub != nullptr;
      if (m.hub) main.port = m.hub->port();
      main.error = m.error;
    }
  }
  if (link) return LanStatus(LanStatusCounter{counter_status(*link)});
  if (main.listening) main.addresses = addresses();
  return LanStatus(std::move(main));
}

std::int64_t counter_clock_offset(LanState& lan) {
  std::lock_guard lock(lan.mutex);
  if (const auto* counter = std::get_if<LanCounter>(&lan.mode)) return counter_clock_offset_ms(*counter->link);
  return 0;
}

// The parameter carries the new mode in and the old one out. A plain assignment would destroy the
// old mode, and with it a running hub, under the mutex.
LanMode replace_lan_mode(LanState& lan, LanMode mode) {
  std::lock_guard lock(lan.mutex);
  std::swap(lan.mode, mode);
  return mode;
}

}  // namespace qiv
