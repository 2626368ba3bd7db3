// ConnectionTable: the LAN server's live connections, counted in all and per peer address so
// that one host cannot take every descriptor of the main PC, and listed so that a stopping
// server can close each one wherever it stands.
//
// A connection is unauthenticated until it carries a request whose credentials the hub
// accepts; from then on it stays authenticated for its life. Unauthenticated connections (a
// handshake, pings, pairing, anyone's) have a share of the slots of their own, so they never
// crowd out the counters' authenticated ones. Every new connection starts unauthenticated, so
// when the share or the total is full it takes the place of an unauthenticated connection that
// is not waiting on the hub: one of an address that holds no authenticated connection if there
// is one, of the address holding the most unauthenticated ones, the oldest of those. So a host
// on the shop's network that holds connections only churns its own and never locks a counter
// or a new PC out, and a counter's heartbeat connection (pings carry no credentials) goes only
// when no address holds more unauthenticated connections than the counter's one, never while
// the counter holds an authenticated connection. Only the per-address cap refuses outright.
//
// The accept loop admits; each connection task holds its slot for its life, attaches its stream
// once it has one and reports what it carries, all from the connection's own strand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace qiv {

class ConnectionTable {
 public:
  struct Caps {
    std::size_t total = 0;
    std::size_t per_peer = 0;
    std::size_t unauthenticated = 0;
  };

  explicit ConnectionTable(Caps caps) : caps_(caps) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // One connection's place in the table, given back when dropped.
  class Slot {
   public:
    Slot() = default;
    Slot(ConnectionTable* table, std::uint64_t id, std::string peer)
        : table_(table), id_(id), peer_(std::move(peer)) {}
    Slot(Slot&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)), id_(other.id_), peer_(std::move(other.peer_)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot();

    const std::string& peer() const { return peer_; }
    // Lists the connection's stream for closing until the slot is dropped; false when the
    // connection already lost its place to a newer one (it then ends at once).
    bool attach(boost::beast::tcp_stream* stream);
    // While it waits on the hub a connection keeps its place: credentials being checked and a
    // pairing being recorded are never cut. False when the connection already lost its place
    // (it then ends without calling the hub).
    bool begin_hub_wait();
    void end_hub_wait();
    // The connection carried a request whose credentials the hub accepted.
    void mark_authenticated();

   private:
    ConnectionTable* table_ = nullptr;
    std::uint64_t id_ = 0;
    std::string peer_;
  };

  // A slot for a new connection from `peer`, whose handlers run on `executor` (its strand):
  // none when that peer's cap is reached, or when the table is full of connections that
  // cannot give their place (authenticated, or waiting on the hub).
  std::optional<Slot> admit(std::string_view peer, const boost::asio::any_io_executor& executor);

  // Closes every attached stream. Only while no thread runs the connections' handlers.
  void close_all();

 private:
  struct Entry {
    std::string peer;
    boost::asio::any_io_executor executor;
    boost::beast::tcp_stream* stream = nullptr;
    bool authenticated = false;
    bool waiting_on_hub = false;
    bool evicted = false;  // closed to make room; no longer counted
  };
  struct PeerCount {
    std::size_t total = 0;
    std::size_t unauthenticated = 0;
  };

  // Under mutex_: the connection to close so that a new one fits, if any may go.
  std::map<std::uint64_t, Entry>::iterator pick_evictable();
  // Under mutex_: stops counting the entry and has its strand close it.
  void evict(std::map<std::uint64_t, Entry>::iterator victim);
  // Under mutex_: takes the entry out of the counts.
  void uncount(const Entry& entry);
  // On the evicted connection's strand.
  void close_evicted(std::uint64_t id);

  const Caps caps_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;                                  // under mutex_; ids only grow
  std::size_t total_ = 0;                                      // under mutex_
  std::size_t unauthenticated_ = 0;                            // under mutex_
  std::map<std::string, PeerCount, std::less<>> per_peer_;     // under mutex_; no zero totals
  std::map<std::uint64_t, Entry> entries_;                     // under mutex_; oldest first
};

}  // namespace qiv
