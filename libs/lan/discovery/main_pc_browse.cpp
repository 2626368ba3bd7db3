/*
 * Runs one browse over two threads. On the responder's thread, on_browsed starts a resolver for
 * each service reported and on_resolved appends each answer to a shared BrowseEvents. The calling
 * thread sleeps on its condition variable, rebuilds the listing when answers arrive, and leaves at
 * the deadline, on a failure or on the wanted store. The public functions differ in whether they
 * name a store to stop at and in what they do with an error.
 */
#include "libs/lan/discovery/main_pc_browse.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/strlst.h>

#include "libs/lan/discovery/avahi_responder.h"
#include "libs/lan/discovery/discovery_error.h"
#include "libs/lan/discovery/main_advertisement.h"
#include "libs/lan/discovery/main_pc_listing.h"

namespace qiv {

namespace {

using discovery_detail::AvahiResponder;

// What the responder's thread hands the browsing thread.
struct BrowseEvents {
  // Guards `resolved` and `ended`, which both threads use.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ServiceResolution> resolved;
  bool ended = false;  // the browse or the responder failed: no more events will come
};

void end_events(BrowseEvents& events) {
  {
    // Setting the flag under the mutex keeps the waiting thread from missing it between testing
    // its condition and going to sleep.
    std::lock_guard lock(events.mutex);
    events.ended = true;
  }
  events.changed.notify_all();
}

std::vector<std::string> txt_items(AvahiStringList* txt) {
  std::vector<std::string> items;
  for (AvahiStringList* item = txt; item != nullptr; item = avahi_string_list_get_next(item)) {
    // The size is passed along because a TXT item is raw bytes and may hold a zero byte.
    items.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                       avahi_string_list_get_size(item));
  }
  return items;
}

void on_resolved(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char* name,
                 const char*, const char*, const char*, const AvahiAddress* address, uint16_t port,
                 AvahiStringList* txt, AvahiLookupResultFlags, void* context) {
  // A failed resolution is one event among others: the browse goes on. The resolver stays, and
  // reports the service again when it changes.
  if (event != AVAHI_RESOLVER_FOUND || address == nullptr) return;
  // The whole record is built before the mutex is taken, so the browsing thread is held up only
  // for the push.
  ServiceResolution r;
  r.service_name = name;
  char text[AVAHI_ADDRESS_STR_MAX];
  avahi_address_snprint(text, sizeof text, address);
  // The family comes from the address itself, since a service browsed over one protocol may
  // resolve to an address of the other.
  r.addresses.push_back({address->proto == AVAHI_PROTO_INET6, text});
  r.port = port;
  r.txt = txt_items(txt);
  auto& events = *static_cast<BrowseEvents*>(context);
  {
    std::lock_guard lock(events.mutex);
    events.resolved.push_back(std::move(r));
  }
  events.changed.notify_all();
}

void on_browsed(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                AvahiLookupResultFlags, void* context) {
  auto& events = *static_cast<BrowseEvents*>(context);
  switch (event) {
    case AVAHI_BROWSER_NEW:
      // Freed with the client when the browse ends; a resolver that cannot be made is a
      // service not resolved.
      avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name, type, domain,
                                 AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), on_resolved, &events);
      break;
    case AVAHI_BROWSER_FAILURE:
      end_events(events);
      break;
    // Removals are among the events ignored here, so a service that leaves during the browse stays
    // in the result.
    default:
      break;
  }
}

void on_client_state(AvahiClient*, AvahiClientState state, void* context) {
  if (state == AVAHI_CLIENT_FAILURE) end_events(*static_cast<BrowseEvents*>(context));
}

// Browses until the deadline, or, with a store id, until that store's main PC is found.
Result<std::vector<FoundMainPc>, LanError> browse(std::chrono::milliseconds duration,
                                                  std::optional<std::string_view> stop_at_store) {
  // Declared before the responder, so on every return path it outlives the thread and the
  // callbacks that hold its address.
  BrowseEvents events;
  auto started = AvahiResponder::start(on_client_state, &events);
  if (!started) return err(std::move(started).error());
  std::unique_ptr<AvahiResponder> responder = std::move(started).value();
  // Made before run(), while no event thread exists, so no Lock is taken. The pointer is only
  // tested, as the client owns the browser.
  if (avahi_service_browser_new(responder->client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kMainPcServiceType,
                                kMainPcServiceDomain, AvahiLookupFlags(0), on_browsed, &events) == nullptr) {
    return err(discovery_error(responder->last_error()));
  }
  if (auto run = responder->run(); !run) return err(std::move(run).error());

  // Fixed once, so wake-ups do not extend the browse; set-up time is not counted.
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::vector<FoundMainPc> found;
  {
    // This block ends before the responder is dropped. Stopping the thread waits for a callback in
    // progress, which may itself be waiting for this mutex.
    std::unique_lock lock(events.mutex);
    std::size_t seen = 0;
    while (!events.ended) {
      // `seen` is how many resolutions were already examined: with 2 seen, a third wakes the loop,
      // while a spurious wake-up goes back to sleep. False means the deadline passed with nothing
      // new.
      if (!events.changed.wait_until(lock, deadline, [&] { return events.ended || events.resolved.size() > seen; })) {
        break;
      }
      seen = events.resolved.size();
      if (stop_at_store && store_match(list_main_pcs(events.resolved), *stop_at_store)) break;
    }
    // Also reached after a failure in mid-browse: what was found until then is the answer, not an
    // error.
    found = list_main_pcs(events.resolved);
  }
  // Stops the event thread and frees the browser and its resolvers with the client.
  responder.reset();
  return found;
}

}  // namespace

Result<std::vector<FoundMainPc>, LanError> discover_main_pcs(std::chrono::milliseconds duration) {
  return browse(duration, std::nullopt);
}

Result<std::vector<std::string>, LanError> browse_main_pcs(std::string_view store_id,
                                                           std::chrono::milliseconds duration) {
  auto found = browse(duration, store_id);
  if (!found) return err(std::move(found).error());
  std::vector<std::string> addresses;
  // The browse stopped at the first match, so this is the best address resolved by then; it can be
  // an IPv6 one if that came first.
  if (auto match = store_match(found.value(), store_id)) addresses.push_back(std::move(*match));
  return addresses;
}

std::vector<std::string> rediscover_main(std::string_view store_id) {
  auto found = browse_main_pcs(store_id, std::chrono::seconds(3));
  return found ? std::move(found).value() : std::vector<std::string>{};
}

}  // namespace qiv
