/*
 * Keeps what a hub needs to answer counters, but authenticate, hello, query and call use none of
 * it yet: each ignores its arguments and returns the not-available error naming its operation.
 * Only the time request does work here, passing the stored clock to hub_now_ms.
 */
#include "libs/core/hub_handler.h"

#include <utility>

#include "libs/core/hub_errors.h"

namespace qiv {
namespace {

// Operations whose subsystem is not in this build yet answer the way commands do then.
LanError not_available(std::string_view operation) { return lan_error_body(AppError::not_available(operation)); }

}  // namespace

// The arguments come by value and are moved into the members, so the handler holds its own share
// of the database cell.
HubHandler::HubHandler(std::string app_version, std::string cert_sha256, std::shared_ptr<DbCell> db,
                       HubClock clock, std::function<void()> cloud_waker)
    : app_version_(std::move(app_version)),
      cert_sha256_(std::move(cert_sha256)),
      db_(std::move(db)),
      clock_(std::move(clock)),
      cloud_waker_(std::move(cloud_waker)) {}

// No identity ever comes from here, whatever id and secret are given.
Result<CounterIdentity, LanError> HubHandler::authenticate(std::string_view, std::string_view, std::string_view) {
  return err(not_available("authenticate"));
}

Result<HelloResponse, LanError> HubHandler::hello(const CounterIdentity&, const Hello&) {
  return err(not_available("hello"));
}

Result<nlohmann::ordered_json, LanError> HubHandler::query(const CounterIdentity&, const QueryRequest&) {
  return err(not_available("query"));
}

Result<nlohmann::ordered_json, LanError> HubHandler::call(const CounterIdentity&, const CallRequest&) {
  return err(not_available("call"));
}

std::int64_t HubHandler::now_ms() { return hub_now_ms(clock_); }

}  // namespace qiv
