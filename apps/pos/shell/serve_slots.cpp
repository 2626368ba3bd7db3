#include "apps/pos/shell/serve_slots.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace qiv {
namespace {

// Not one byte has come on `socket` since it connected, read or not. The socket may have
// closed since its place was taken (a deadline closes it before its connection leaves): it
// then counts as silent, and the number naming another socket only changes the order in
// which the places give way.
bool never_sent(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return true;
  return size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received ||
         info.tcpi_bytes_received == 0;
}

}  // namespace

std::list<ServeSlots::Place>::iterator ServeSlots::gives_way_first() {
  auto first = [this](auto&& gives_way) { return std::find_if(places_.begin(), places_.end(), gives_way); };
  auto silent = first([](const Place& p) { return p.stage == Stage::Waiting && never_sent(p.socket); });
  if (silent != places_.end()) return silent;
  auto waiting = first([](const Place& p) { return p.stage == Stage::Waiting; });
  if (waiting != places_.end()) return waiting;
  return first([](const Place& p) { return p.stage == Stage::Answering; });
}

bool ServeSlots::admit(const std::shared_ptr<Occupant>& occupant, int socket) {
  std::shared_ptr<Occupant> gives_way;  // dropped only once the lock is released
  {
    std::lock_guard lock(mutex_);
    if (places_.size() >= capacity_) {
      auto victim = gives_way_first();
      if (victim == places_.end()) return false;
      gives_way = victim->occupant.lock();
      places_.erase(victim);
    }
    places_.push_back(Place{occupant.get(), occupant, Stage::Waiting, socket});
  }
  // One that is already going away closes on its own.
  if (gives_way) gives_way->lost_place();
  return true;
}

bool ServeSlots::move(const Occupant& occupant, Stage stage) {
  std::lock_guard lock(mutex_);
  auto place = std::find_if(places_.begin(), places_.end(), [&](const Place& p) { return p.key == &occupant; });
  if (place == places_.end()) return false;
  if (place->stage != Stage::Page) place->stage = stage;
  return true;
}

void ServeSlots::leave(const Occupant& occupant) {
  std::lock_guard lock(mutex_);
  std::erase_if(places_, [&](const Place& p) { return p.key == &occupant; });
}

}  // namespace qiv
