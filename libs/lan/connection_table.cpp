#include "libs/lan/connection_table.h"

#include <tuple>

#include <boost/asio/post.hpp>

namespace qiv {

ConnectionTable::Slot::~Slot() {
  if (table_ == nullptr) return;
  std::lock_guard lock(table_->mutex_);
  auto it = table_->entries_.find(id_);
  if (!it->second.evicted) table_->uncount(it->second);
  table_->entries_.erase(it);
}

bool ConnectionTable::Slot::attach(boost::beast::tcp_stream* stream) {
  std::lock_guard lock(table_->mutex_);
  Entry& entry = table_->entries_.at(id_);
  if (entry.evicted) return false;
  entry.stream = stream;
  return true;
}

bool ConnectionTable::Slot::begin_hub_wait() {
  std::lock_guard lock(table_->mutex_);
  Entry& entry = table_->entries_.at(id_);
  entry.waiting_on_hub = true;
  return !entry.evicted;
}

void ConnectionTable::Slot::end_hub_wait() {
  std::lock_guard lock(table_->mutex_);
  table_->entries_.at(id_).waiting_on_hub = false;
}

ConnectionTable::Marked ConnectionTable::Slot::mark_authenticated(std::string_view device_id) {
  std::lock_guard lock(table_->mutex_);
  Entry& entry = table_->entries_.at(id_);
  if (entry.evicted) return Marked::Gone;
  if (entry.authenticated) return Marked::Counted;
  auto device = table_->per_device_.find(device_id);
  if (device != table_->per_device_.end() && device->second >= table_->caps_.per_device) return Marked::DeviceFull;
  if (device == table_->per_device_.end()) device = table_->per_device_.emplace(std::string(device_id), 0).first;
  ++device->second;
  entry.device = device->first;
  entry.authenticated = true;
  --table_->unauthenticated_;
  --table_->per_peer_.at(entry.peer).unauthenticated;
  return Marked::Counted;
}

std::optional<ConnectionTable::Slot> ConnectionTable::admit(std::string_view peer,
                                                            const boost::asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  bool beyond_peer_cap = false;
  if (auto it = per_peer_.find(peer); it != per_peer_.end() && it->second.unauthenticated >= caps_.per_peer) {
    // A counter behind this address is opening another connection, or someone is piling them
    // up: only an address a paired device has shown itself at gets the benefit of the doubt.
    if (it->second.total == it->second.unauthenticated) return std::nullopt;
    beyond_peer_cap = true;
  }
  if (total_ >= caps_.total || unauthenticated_ >= caps_.unauthenticated) {
    auto victim = pick_evictable();
    if (victim == entries_.end()) return std::nullopt;
    try {
      evict(victim);
    } catch (...) {
      return std::nullopt;  // no memory to tell the victim: the new one is refused instead
    }
  }
  auto it = per_peer_.try_emplace(std::string(peer)).first;
  ++it->second.total;
  ++it->second.unauthenticated;
  ++total_;
  ++unauthenticated_;
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{std::string(peer), executor});
  return Slot(this, id, std::string(peer), beyond_peer_cap);
}

std::map<std::uint64_t, ConnectionTable::Entry>::iterator ConnectionTable::pick_evictable() {
  auto best = entries_.end();
  // Larger ranks first: an address with no authenticated connection, then the address with
  // the most unauthenticated ones; entries are visited oldest first, so a tie keeps the oldest.
  std::tuple<bool, std::size_t> best_rank{};
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const Entry& entry = it->second;
    if (entry.authenticated || entry.waiting_on_hub || entry.evicted) continue;
    const PeerCount& count = per_peer_.at(entry.peer);
    const std::tuple<bool, std::size_t> rank{count.total == count.unauthenticated, count.unauthenticated};
    if (best == entries_.end() || rank > best_rank) {
      best = it;
      best_rank = rank;
    }
  }
  return best;
}

void ConnectionTable::evict(std::map<std::uint64_t, Entry>::iterator victim) {
  Entry& entry = victim->second;
  // Posted, never run here: the stream belongs to its strand. A connection that has not
  // attached its stream yet, or is about to wait on the hub, finds itself evicted and ends.
  const std::uint64_t id = victim->first;
  boost::asio::post(entry.executor, [this, id] { close_evicted(id); });
  entry.evicted = true;
  uncount(entry);
}

void ConnectionTable::uncount(const Entry& entry) {
  --total_;
  auto count = per_peer_.find(entry.peer);
  --count->second.total;
  if (entry.authenticated) {
    auto device = per_device_.find(entry.device);
    if (--device->second == 0) per_device_.erase(device);
  } else {
    --unauthenticated_;
    --count->second.unauthenticated;
  }
  if (count->second.total == 0) per_peer_.erase(count);
}

void ConnectionTable::close_evicted(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end() && it->second.stream != nullptr) it->second.stream->close();
}

void ConnectionTable::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) {
    if (entry.stream != nullptr) entry.stream->close();
  }
}

}  // namespace qiv
