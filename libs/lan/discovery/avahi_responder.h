// AvahiResponder: one connection to the machine's mDNS responder (the Avahi daemon, over the
// system bus) with the thread that delivers its events. Every discovery operation starts one of
// its own and drops it when done; internal to libs/lan/discovery.
//
// Until run() the caller may use the client freely; from then on the events arrive on the
// responder's thread, which holds the lock while it calls back, and any other thread takes
// Lock before touching the client or its objects. Dropping it stops the thread, then frees the
// client with everything made on it (browsers, resolvers, entry groups).
#pragma once

#include <memory>

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include "libs/lan/lan_error.h"
#include "libs/platform/result.h"

namespace qiv::discovery_detail {

class AvahiResponder {
 public:
  // Connects with `on_state` as the client's state callback (called once from within start
  // with the first state, later on the responder's thread). Without a reachable daemon:
  // discovery_error with Avahi's text ("Daemon not running").
  static Result<std::unique_ptr<AvahiResponder>, LanError> start(AvahiClientCallback on_state, void* context);
  ~AvahiResponder();
  AvahiResponder(const AvahiResponder&) = delete;
  AvahiResponder& operator=(const AvahiResponder&) = delete;

  AvahiClient* client() const { return client_; }
  // Avahi's text for the client's last failure.
  const char* last_error() const;
  // Starts the event thread.
  Result<void, LanError> run();

  class Lock {
   public:
    explicit Lock(AvahiResponder& responder);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    AvahiResponder& responder_;
  };

 private:
  AvahiResponder() = default;

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  bool running_ = false;
};

}  // namespace qiv::discovery_detail
