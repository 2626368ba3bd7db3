/*
 * Publishes one service through Avahi and keeps it published as the daemon's state changes. The
 * heap-held State is the context pointer of both callbacks, so it must not move or die before the
 * responder does. Until `settled` is set, advertise_main registers the service itself and the
 * callbacks return at once; afterwards on_client_state registers and withdraws it on the event
 * thread. Failures follow the same split: a returned error during set-up, on_trouble later.
 */
#include "libs/lan/discovery/main_advertisement.h"

#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include "libs/lan/discovery/avahi_responder.h"
#include "libs/lan/discovery/discovery_error.h"

namespace qiv {

using discovery_detail::AvahiResponder;

struct MainAdvertisement::State {
  std::string name;
  std::string store_name;
  std::string main_name;
  std::string version;
  std::uint16_t port = 0;
  AdvertisementTrouble on_trouble;
  // Declared after the texts and on_trouble, so it is destroyed before them and its callbacks
  // never outlive what they read.
  std::unique_ptr<AvahiResponder> responder;
  AvahiEntryGroup* group = nullptr;
  // Events that arrive while advertise_main is still setting up are its own to handle.
  bool settled = false;

  void trouble(const std::string& failure) const {
    if (on_trouble) on_trouble(failure);
  }
};

namespace {

using State = MainAdvertisement::State;

void on_group_state(AvahiEntryGroup*, AvahiEntryGroupState state, void* context) {
  auto* s = static_cast<State*>(context);
  if (!s->settled) return;
  if (state == AVAHI_ENTRY_GROUP_COLLISION) {
    s->trouble("another service on the network has the name " + s->name);
  } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
    s->trouble(s->responder->last_error());
  }
}

// Adds the service to the (empty) entry group and commits it; Avahi's error code, or 0.
int register_service(State& s, AvahiClient* client) {
  // Only the first registration makes the group; after a reset the same group is filled again.
  if (s.group == nullptr) {
    s.group = avahi_entry_group_new(client, on_group_state, &s);
    if (s.group == nullptr) return avahi_client_errno(client);
  }
  // Avahi copies the strings, so the temporaries may die with this statement. The final nullptr
  // ends the variable argument list.
  AvahiStringList* txt = avahi_string_list_new(("store=" + s.store_name).c_str(), ("main=" + s.main_name).c_str(),
                                               ("v=" + s.version).c_str(), ("sid=" + s.name).c_str(), nullptr);
  int rc = avahi_entry_group_add_service_strlst(s.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                s.name.c_str(), kMainPcServiceType, kMainPcServiceDomain, nullptr,
                                                s.port, txt);
  // Freed before rc is looked at, so both outcomes release the list.
  avahi_string_list_free(txt);
  if (rc < 0) return rc;
  return avahi_entry_group_commit(s.group);
}

// While the responder settles its host name (at start, or after a collision on it) the
// registration waits; once it runs again, the service goes back with the new name.
void on_client_state(AvahiClient* client, AvahiClientState state, void* context) {
  auto* s = static_cast<State*>(context);
  if (!s->settled) return;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      // A group that still holds the service is left alone, otherwise the service would be added
      // to it a second time.
      if (s->group == nullptr || avahi_entry_group_is_empty(s->group)) {
        int rc = register_service(*s, client);
        if (rc < 0) s->trouble(avahi_strerror(rc));
      }
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // A reset withdraws the service but keeps the group, now empty, which is what lets the next
      // RUNNING state register it again.
      if (s->group != nullptr) avahi_entry_group_reset(s->group);
      break;
    case AVAHI_CLIENT_FAILURE:
      s->trouble(avahi_strerror(avahi_client_errno(client)));
      break;
    case AVAHI_CLIENT_CONNECTING:
      break;
  }
}

}  // namespace

MainAdvertisement::MainAdvertisement(std::unique_ptr<State> state) : state_(std::move(state)) {}

MainAdvertisement::~MainAdvertisement() {
  {
    // The lock has to be released before the responder is dropped: stopping joins the event
    // thread, which needs this lock to finish its loop. Clearing `settled` first silences
    // callbacks set off by the reset, and the group is freed while its client still exists.
    AvahiResponder::Lock lock(*state_->responder);
    state_->settled = false;
    if (state_->group != nullptr) {
      avahi_entry_group_reset(state_->group);
      avahi_entry_group_free(state_->group);
      state_->group = nullptr;
    }
  }
  state_->responder.reset();
}

const std::string& MainAdvertisement::service_name() const { return state_->name; }

Result<std::unique_ptr<MainAdvertisement>, LanError> advertise_main(std::string_view store_id,
                                                                    std::string_view store_name,
                                                                    std::string_view main_name,
                                                                    std::string_view version, std::uint16_t port,
                                                                    AdvertisementTrouble on_trouble) {
  auto state = std::make_unique<MainAdvertisement::State>();
  state->name = store_id;
  state->store_name = store_name;
  state->main_name = main_name;
  state->version = version;
  state->port = port;
  state->on_trouble = std::move(on_trouble);

  auto responder = AvahiResponder::start(on_client_state, state.get());
  if (!responder) return err(std::move(responder).error());
  state->responder = std::move(responder).value();
  AvahiClient* client = state->responder->client();
  // A client that is already running reported so inside start(), where on_client_state ignored it
  // as unsettled, so the registration is made here. In another state it is left to
  // on_client_state.
  if (avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING) {
    int rc = register_service(*state, client);
    if (rc < 0) return err(discovery_error(avahi_strerror(rc)));
  }
  // Set before the thread starts, so no lock is needed and the first event is not ignored. Set
  // after run(), a RUNNING event could be lost and the service never registered.
  state->settled = true;
  if (auto run = state->responder->run(); !run) return err(std::move(run).error());
  return std::unique_ptr<MainAdvertisement>(new MainAdvertisement(std::move(state)));
}

}  // namespace qiv
