#include "apps/pos/shell/serve_slots.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qiv {
namespace {

// The bytes that have come on `socket` since it connected, read or not. The socket may have
// closed since its place was taken (a deadline closes it before its connection leaves): it
// then counts as silent, and the number naming another socket only changes the order in
// which the places give way.
std::uint64_t bytes_come(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
  if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
  return info.tcpi_bytes_received;
}

}  // namespace

std::list<ServeSlots::Place>::iterator ServeSlots::gives_way_first() {
  // The waiting one that has sent the least, the oldest among equals: a whole head that has
  // come and waits to be read outweighs a crowd's first bytes, however many newer ones come.
  const auto now = std::chrono::steady_clock::now();
  auto least = places_.end();
  std::uint64_t least_rank = 0;
  for (auto p = places_.begin(); p != places_.end(); ++p) {
    if (p->stage != Stage::Waiting) continue;
    const std::uint64_t bytes = bytes_come(p->socket);
    const bool in_grace = bytes == 0 && now - p->admitted < first_bytes_grace_;
    const std::uint64_t rank = in_grace ? unsent_rank_ : bytes;
    if (least == places_.end() || rank < least_rank) {
      least = p;
      least_rank = rank;
      if (rank == 0) break;
    }
  }
  if (least != places_.end()) return least;
  return std::find_if(places_.begin(), places_.end(), [](const Place& p) { return p.stage == Stage::Answering; });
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
    places_.push_back(Place{occupant.get(), occupant, Stage::Waiting, socket, std::chrono::steady_clock::now()});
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
