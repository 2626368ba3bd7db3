// The serve host's connection places, and which connection gives its place up when a new
// one finds them all taken. The host keeps a fixed number of connections at most; a local
// program that holds them open must never keep the page out, so a new connection is never
// turned away while a connection that is not the page's holds a place: the oldest such one
// is closed instead.
//
// A connection becomes the page's when one of its requests carries the session token (its
// headers pass every check of a command). From then on it never gives its place up, whether
// a command is under way or it waits, kept alive, for the next one. Before that it gives way:
// first while it waits for a request's head (having sent nothing, part of a head, or only
// asked for the page's files before), then, when no such connection is left, while it is
// answered a request without the token (a file being sent, a refusal). Among those waiting,
// the one that has sent the fewest bytes (as the kernel counts them, read or not) gives way
// first, the oldest among equals: one that never sent a byte goes before one that did, and a
// crowd of newer connections that send a byte or two cannot push out the page's while its
// head, already come, waits to be read. A connection younger than a grace that has sent
// nothing yet counts as having sent a short head's bytes: its first bytes may be on their way.
//
// Thread-safe: the accepting thread admits, each connection moves and leaves on its own.
// Only the serve host uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace qiv {

class ServeSlots {
 public:
  enum class Stage {
    Waiting,    // for a request's head, never having carried the token: gives way first
    Answering,  // a request without the token is under way: gives way when no waiting one is left
    Page,       // has carried the token: never gives way
  };

  // The connection behind a place.
  class Occupant {
   public:
    // It lost its place to a newer connection and is to close. Called with no lock held, on
    // the thread that admitted the newer one: it hands the closing over to its own executor.
    virtual void lost_place() noexcept = 0;

   protected:
    ~Occupant() = default;
  };

  // A connection that has sent nothing within `first_bytes_grace` of its admission ranks as one
  // that has sent `unsent_rank` bytes.
  ServeSlots(std::size_t capacity, std::chrono::milliseconds first_bytes_grace, std::uint64_t unsent_rank)
      : capacity_(capacity), first_bytes_grace_(first_bytes_grace), unsent_rank_(unsent_rank) {}
  ServeSlots(const ServeSlots&) = delete;
  ServeSlots& operator=(const ServeSlots&) = delete;

  // Gives `occupant`, whose socket is `socket`, a place at Waiting, taking it from the
  // connection that gives way first (the oldest of its kind) when every place is taken. False
  // when every place is the page's: `occupant` is then to close.
  bool admit(const std::shared_ptr<Occupant>& occupant, int socket);
  // Moves `occupant` to `stage`; the page's stays the page's. False once it has lost its
  // place: it is then to close, whatever it was about to do.
  bool move(const Occupant& occupant, Stage stage);
  // Gives the place back; nothing when it was lost.
  void leave(const Occupant& occupant);

 private:
  struct Place {
    const Occupant* key;
    std::weak_ptr<Occupant> occupant;
    Stage stage;
    int socket;
    std::chrono::steady_clock::time_point admitted;
  };

  // The place that gives way first; end() when all are the page's.
  std::list<Place>::iterator gives_way_first();

  const std::size_t capacity_;
  const std::chrono::milliseconds first_bytes_grace_;
  const std::uint64_t unsent_rank_;
  std::mutex mutex_;
  std::list<Place> places_;  // under mutex_, oldest first
};

}  // namespace qiv
