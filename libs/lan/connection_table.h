// ConnectionTable: the LAN server's live connections, counted in all and per peer address so
// that one host cannot take every descriptor of the main PC, and listed so that a stopping
// server can close each one wherever it stands. The accept loop admits; each connection task
// holds its slot for its life and attaches its stream once it has one.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/core/tcp_stream.hpp>

namespace qiv {

class ConnectionTable {
 public:
  ConnectionTable(std::size_t max_total, std::size_t max_per_peer)
      : max_total_(max_total), max_per_peer_(max_per_peer) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // One connection's place in the table, given back when dropped.
  class Slot {
   public:
    Slot() = default;
    Slot(ConnectionTable* table, std::string peer) : table_(table), peer_(std::move(peer)) {}
    Slot(Slot&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)),
          peer_(std::move(other.peer_)),
          stream_(std::exchange(other.stream_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot();

    const std::string& peer() const { return peer_; }
    // Lists the connection's stream for close_all until the slot is dropped.
    void attach(boost::beast::tcp_stream* stream);

   private:
    ConnectionTable* table_ = nullptr;
    std::string peer_;
    boost::beast::tcp_stream* stream_ = nullptr;
  };

  // A slot for a new connection from `peer`, or none when the total or that peer's cap is
  // reached.
  std::optional<Slot> admit(std::string_view peer);

  // Closes every attached stream. Only while no thread runs the connections' handlers.
  void close_all();

 private:
  const std::size_t max_total_;
  const std::size_t max_per_peer_;
  std::mutex mutex_;
  std::size_t total_ = 0;                                       // under mutex_
  std::map<std::string, std::size_t, std::less<>> per_peer_;    // under mutex_; no zero counts
  std::set<boost::beast::tcp_stream*> streams_;                 // under mutex_
};

}  // namespace qiv
