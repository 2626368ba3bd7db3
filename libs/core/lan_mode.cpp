/*
 * Reads and replaces this PC's LAN role under one mutex. Each reader copies out what its caller
 * needs, so slower work happens after the lock is released. The role is a variant, so every answer
 * follows from which alternative it holds at that moment.
 */
#include "libs/core/lan_mode.h"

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
    // The copied shared_ptr keeps the link alive for the caller even if the mode is replaced
    // meanwhile.
    view.link = c->link;
  } else if (auto* u = std::get_if<LanUnpaired>(&lan.mode)) {
    view.unpaired = lan_not_paired(u->reason);
  }
  return view;
}

Result<LanStatus, AppError> lan_status_snapshot(LanState& lan, const AddressLister& addresses) {
  LanStatusMain main;
  {
    std::lock_guard lock(lan.mutex);
    if (std::holds_alternative<LanSingle>(lan.mode)) return LanStatus(LanStatusSingle{});
    if (const auto* unpaired = std::get_if<LanUnpaired>(&lan.mode)) {
      return LanStatus(LanStatusUnpaired{unpaired->reason});
    }
    const auto* m = std::get_if<LanMain>(&lan.mode);
    // Only a paired counter gets here with null.
    if (m == nullptr) return err(AppError::not_available("lan_status"));
    main.listening = m->hub != nullptr;
    if (m->hub) main.port = m->hub->port();
    main.error = m->error;
  }
  if (main.listening) main.addresses = addresses();
  return LanStatus(std::move(main));
}

std::int64_t counter_clock_offset(LanState& lan) {
  std::lock_guard lock(lan.mutex);
  // Only a paired counter's link measures an offset, and this build's link does not yet.
  return 0;
}

LanMode replace_lan_mode(LanState& lan, LanMode mode) {
  std::lock_guard lock(lan.mutex);
  // The parameter now holds the old mode, so its destructor runs in the caller, after the lock
  // ends.
  std::swap(lan.mode, mode);
  return mode;
}

}  // namespace qiv
