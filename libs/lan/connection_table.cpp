#include "libs/lan/connection_table.h"

namespace qiv {

ConnectionTable::Slot::~Slot() {
  if (table_ == nullptr) return;
  std::lock_guard lock(table_->mutex_);
  if (stream_ != nullptr) table_->streams_.erase(stream_);
  --table_->total_;
  auto it = table_->per_peer_.find(peer_);
  if (--it->second == 0) table_->per_peer_.erase(it);
}

void ConnectionTable::Slot::attach(boost::beast::tcp_stream* stream) {
  std::lock_guard lock(table_->mutex_);
  table_->streams_.insert(stream);
  stream_ = stream;
}

std::optional<ConnectionTable::Slot> ConnectionTable::admit(std::string_view peer) {
  std::lock_guard lock(mutex_);
  if (total_ >= max_total_) return std::nullopt;
  auto it = per_peer_.find(peer);
  if (it != per_peer_.end() && it->second >= max_per_peer_) return std::nullopt;
  if (it == per_peer_.end()) it = per_peer_.emplace(std::string(peer), 0).first;
  ++it->second;
  ++total_;
  return Slot(this, std::string(peer));
}

void ConnectionTable::close_all() {
  std::lock_guard lock(mutex_);
  for (boost::beast::tcp_stream* stream : streams_) stream->close();
}

}  // namespace qiv
