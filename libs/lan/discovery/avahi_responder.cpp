/*
 * Owns an Avahi client and the threaded poll that drives it. The poll is made first, the client is
 * attached to it, and run() starts the thread last. `running_` records that last step, and both
 * Lock and the destructor act on it.
 */
#include "libs/lan/discovery/avahi_responder.h"

#include <avahi-common/error.h>

#include "libs/lan/discovery/discovery_error.h"

namespace qiv::discovery_detail {

Result<std::unique_ptr<AvahiResponder>, LanError> AvahiResponder::start(AvahiClientCallback on_state,
                                                                        void* context) {
  // An early return below destroys this half-built object, so the destructor has to accept a null
  // client_ or poll_.
  std::unique_ptr<AvahiResponder> responder(new AvahiResponder());
  responder->poll_ = avahi_threaded_poll_new();
  if (responder->poll_ == nullptr) return err(discovery_error(avahi_strerror(AVAHI_ERR_NO_MEMORY)));
  int error = 0;
  // No AVAHI_CLIENT_NO_FAIL: a missing daemon is an answer now, not a wait.
  responder->client_ =
      avahi_client_new(avahi_threaded_poll_get(responder->poll_), AvahiClientFlags(0), on_state, context, &error);
  if (responder->client_ == nullptr) return err(discovery_error(avahi_strerror(error)));
  return responder;
}

AvahiResponder::~AvahiResponder() {
  // The thread stops before the client it drives is freed, and the client goes before the poll it
  // is attached to.
  if (running_) avahi_threaded_poll_stop(poll_);
  if (client_ != nullptr) avahi_client_free(client_);
  if (poll_ != nullptr) avahi_threaded_poll_free(poll_);
}

const char* AvahiResponder::last_error() const { return avahi_strerror(avahi_client_errno(client_)); }

Result<void, LanError> AvahiResponder::run() {
  if (avahi_threaded_poll_start(poll_) < 0) {
    return err(discovery_error("the responder's event thread could not start"));
  }
  running_ = true;
  return {};
}

AvahiResponder::Lock::Lock(AvahiResponder& responder) : responder_(responder) {
  // Before run() there is no event thread to keep out. Calling run() while a Lock is held would
  // make its destructor unlock what was never locked.
  if (responder_.running_) avahi_threaded_poll_lock(responder_.poll_);
}

AvahiResponder::Lock::~Lock() {
  if (responder_.running_) avahi_threaded_poll_unlock(responder_.poll_);
}

}  // namespace qiv::discovery_detail
