// ConnectionTable: the LAN server's live connections, counted in all, per peer address and per
// paired device, so that one host cannot take every descriptor of the main PC, and listed so
// that a stopping server can close each one wherever it stands.
//
// A connection is unauthenticated until it carries a request whose credentials the hub
// accepts; from then on it belongs to that device for its life. An address's cap counts only
// its unauthenticated connections, and a device's cap its authenticated ones: counters that
// reach the main PC through one address (a NAT, a terminal server) each have their own share,
// while anyone's connections that prove nothing are held to their address's.
//
// Every new connection starts unauthenticated and counts against its address. One beyond the
// address's cap is closed outright, unless a paired device already holds a connection from
// that address: then it is let in on condition that its first request carries credentials the
// hub accepts, since that is how a counter's new connection starts (the hub may be busy a
// while before it says so); anything else on it ends it unanswered. A connection that would
// take a device past its cap is closed when its credentials are accepted.
//
// Unauthenticated connections (a handshake, pings, pairing, anyone's) have a share of the
// slots of their own, so they never crowd out the counters' authenticated ones. When the share
// or the total is full a new connection takes the place of an unauthenticated connection that
// is not waiting on the hub: one of an address that holds no authenticated connection if there
// is one, of the address holding the most unauthenticated ones, the oldest of those. So a host
// on the shop's network that holds connections only churns its own and never locks a counter
// or a new PC out, and a counter's heartbeat connection (pings carry no credentials) goes only
// when no address holds more unauthenticated connections than the counter's one, never while
// the counter holds an authenticated connection.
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
    std::size_t per_peer = 0;    // unauthenticated connections from one address
    std::size_t per_device = 0;  // authenticated connections of one device
    std::size_t unauthenticated = 0;
  };

  // What became of a connection whose credentials the hub accepted.
  enum class Marked {
    Counted,     // it now counts against its device
    Gone,        // it had already lost its place to a newer connection
    DeviceFull,  // its device holds as many connections as it may
  };

  explicit ConnectionTable(Caps caps) : caps_(caps) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // One connection's place in the table, given back when dropped.
  class Slot {
   public:
    Slot() = default;
    Slot(ConnectionTable* table, std::uint64_t id, std::string peer, bool beyond_peer_cap)
        : table_(table), id_(id), peer_(std::move(peer)), beyond_peer_cap_(beyond_peer_cap) {}
    Slot(Slot&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)),
          id_(other.id_),
          peer_(std::move(other.peer_)),
          beyond_peer_cap_(other.beyond_peer_cap_) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot();

    const std::string& peer() const { return peer_; }
    // Let in beyond its address's cap: until its credentials are accepted it may carry nothing
    // but a request with them.
    bool beyond_peer_cap() const { return beyond_peer_cap_; }
    // Lists the connection's stream for closing until the slot is dropped; false when the
    // connection already lost its place to a newer one (it then ends at once).
    bool attach(boost::beast::tcp_stream* stream);
    // While it waits on the hub a connection keeps its place: credentials being checked and a
    // pairing being recorded are never cut. False when the connection already lost its place
    // (it then ends without calling the hub).
    bool begin_hub_wait();
    void end_hub_wait();
    // The connection carried a request whose credentials the hub accepted for `device_id`.
    // Anything but Counted leaves the table as it was, and the connection then ends.
    Marked mark_authenticated(std::string_view device_id);

   private:
    ConnectionTable* table_ = nullptr;
    std::uint64_t id_ = 0;
    std::string peer_;
    bool beyond_peer_cap_ = false;
  };

  // A slot for a new connection from `peer`, whose handlers run on `executor` (its strand):
  // none when that peer's cap is reached and no paired device holds a connection from it, or
  // when the table is full of connections that cannot give their place (authenticated, or
  // waiting on the hub).
  std::optional<Slot> admit(std::string_view peer, const boost::asio::any_io_executor& executor);

  // Closes every attached stream. Only while no thread runs the connections' handlers.
  void close_all();

 private:
  struct Entry {
    std::string peer;
    boost::asio::any_io_executor executor;
    boost::beast::tcp_stream* stream = nullptr;
    std::string device{};  // the device it is counted against once authenticated
    bool authenticated = false;
    bool waiting_on_hub = false;
    bool evicted = false;  // closed to make room; no longer counted
  };
  struct PeerCount {
    std::size_t total = 0;  // authenticated ones included: they tell a paired device is there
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
  std::map<std::string, std::size_t, std::less<>> per_device_;  // under mutex_; no zeros
  std::map<std::uint64_t, Entry> entries_;                     // under mutex_; oldest first
};

}  // namespace qiv
