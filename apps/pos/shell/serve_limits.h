// The serve host's limits, in one place. The host listens on 127.0.0.1 for one legitimate
// client (the page), so these cost the page nothing and keep any other local caller from
// exhausting threads, descriptors or memory. Only the serve host reads them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qiv::serve_limits {

// Connections served at once. A new one beyond this takes the place of the oldest that is
// not the page's (serve_slots.h); only when all are the page's is it closed at once.
inline constexpr std::size_t kMaxConnections = 64;
// Threads that run every connection's reads, checks and writes. Commands run on the
// dispatcher's pools, never here.
inline constexpr std::size_t kIoThreads = 4;

// A request body above this is answered 413 (a large export through save_file must pass).
inline constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;
// After a request whose body was larger than this, freed memory goes back to the system.
inline constexpr std::size_t kTrimAfterBodyBytes = 1024 * 1024;

// A new connection that has sent nothing yet ranks, until it is this old, as one that has sent
// kShortestPageHead bytes: a client descheduled between its connect and its send (a loaded
// machine) keeps its place against a crowd that sends a byte or two, yet still gives way to a
// connection whose head may be the page's.
inline constexpr std::chrono::milliseconds kFirstBytesGrace{250};
// Fewer bytes than any request head the page sends (its token header alone is longer).
inline constexpr std::uint64_t kShortestPageHead = 64;

// A request's head must be whole within this: for a new connection counted from its accept,
// for one that has carried a request from the next request's first byte. The page's client
// sends a head at once, in one piece; a connection that sends nothing is closed after this.
inline constexpr std::chrono::seconds kHead{2};
// A connection that has carried a request and has none under way is closed after this.
inline constexpr std::chrono::seconds kIdle{60};
// A body that stops arriving for this long is given up.
inline constexpr std::chrono::seconds kBodyStall{10};
// A whole body, or a whole answer, however steadily it moves.
inline constexpr std::chrono::minutes kTransfer{5};
// After a refusal, what the client still sends is read and thrown away for this long, so
// that it receives the answer rather than a reset.
inline constexpr std::chrono::seconds kLinger{2};

// Accepting again after the process ran out of descriptors or memory for a connection.
inline constexpr std::chrono::milliseconds kAcceptPause{100};
// Failures to accept closer together than this are one run of trouble and are logged once:
// under pressure an accept now and then still succeeds, and must not start a new log line.
inline constexpr std::chrono::seconds kAcceptTroubleRun{30};

}  // namespace qiv::serve_limits
