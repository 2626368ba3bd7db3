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
    view.link = c->link;
  } else if (auto* u = std::get_if<LanUnpaired>(&lan.mode)) {
    view.unpaired = lan_not_paired(u->reason);
  }
  return view;
}

LanMode replace_lan_mode(LanState& lan, LanMode mode) {
  std::lock_guard lock(lan.mutex);
  std::swap(lan.mode, mode);
  return mode;
}

}  // namespace qiv
