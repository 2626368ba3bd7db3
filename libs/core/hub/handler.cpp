/*
 * Serves counters on the main PC: checks their credentials, compares versions in the handshake and
 * runs their read-only queries. authenticate, hello and query each lock the DbCell mutex
 * themselves, so their caller must not hold it, and they answer LAN_NOT_READY while no database is
 * open. The CounterIdentity that authenticate answers is what hello and query take as given;
 * neither looks at the credentials again. Checks that need no database are made before the lock.
 */
#include "libs/core/hub/handler.h"

#include <utility>

#include "libs/core/common/log.h"
#include "libs/core/hub/device_secret.h"
#include "libs/core/hub/errors.h"
#include "libs/core/hub/main_pc_name.h"
#include "libs/core/hub/version_order.h"
#include "libs/core/store/migrations_fingerprint.h"
#include "libs/lan/statement_guard.h"
#include "libs/platform/constant_time.h"
#include "libs/store_db/counter_authorizer.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// A counter's last-seen stamp is written at most once in this time.
constexpr std::int64_t kLastSeenInterval = 60'000;

// A removed counter still yields a row, with its flag set, so that authenticate can tell
// LAN_REVOKED from LAN_NOT_PAIRED. The store id in the condition makes a device of another store
// look unknown.
constexpr std::string_view kCredentialsSql =
    "SELECT d.name, d.deleted_at IS NOT NULL OR c.revoked_at IS NOT NULL, c.secret_sha256\n"
    "             FROM device_credentials c JOIN devices d ON d.id = c.device_id WHERE c.device_id = ?1 AND "
    "d.store_id = ?2";
constexpr std::string_view kLastSeenSql =
    "UPDATE device_credentials SET last_seen_at = ?1, last_address = ?2 WHERE device_id = ?3";
// The last condition leaves the row and its updated_at alone when the version is unchanged, so a
// repeated handshake changes nothing.
constexpr std::string_view kCounterVersionSql =
    "UPDATE devices SET app_version = ?1, updated_at = ?2 WHERE id = ?3 AND app_version <> ?1";

struct Credentials {
  std::string name;
  bool removed = false;  // the device deleted or its credentials revoked
  std::string secret_sha256;
};

// One answer for a failed lookup, an unknown device and a wrong secret, so the caller cannot tell
// from it whether a device id exists.
LanError not_paired() {
  return lan_error("LAN_NOT_PAIRED", "This counter is not paired with the main PC. Pair it again.");
}

LanError version_mismatch(std::string message) { return lan_error("LAN_VERSION_MISMATCH", std::move(message)); }

}  // namespace

HubHandler::HubHandler(std::string app_version, std::string cert_sha256, std::shared_ptr<DbCell> db,
                       HubClock clock, std::function<void()> cloud_waker, CloudCommandBodies cloud)
    : app_version_(std::move(app_version)),
      cert_sha256_(std::move(cert_sha256)),
      db_(std::move(db)),
      clock_(std::move(clock)),
      cloud_waker_(std::move(cloud_waker)),
      cloud_(std::move(cloud)) {}

Result<CounterIdentity, LanError> HubHandler::authenticate(std::string_view device_id, std::string_view device_secret,
                                                           std::string_view peer_ip) {
  // Held until the return, because note_seen uses the same connection and does not take this mutex
  // itself.
  std::lock_guard db_lock(db_->mutex);
  DbState& state = db_->state;
  if (!database_open(state)) return err(lan_not_ready_error());

  // The store id and the connection are dereferenced from here on, so the database_open check has
  // to stay above.
  const ServiceParam key[] = {std::string(device_id), *state.store_id};
  auto found = query_one<Credentials>(
      *state.connection, kCredentialsSql, key, [](const ServiceRow& row) -> Result<Credentials, StoreDbError> {
        auto name = row.text(0);
        if (!name.ok()) return err(std::move(name).error());
        auto removed = row.flag(1);
        if (!removed.ok()) return err(std::move(removed).error());
        auto secret = row.text(2);
        if (!secret.ok()) return err(std::move(secret).error());
        return Credentials{std::move(name).value(), removed.value(), std::move(secret).value()};
      });
  // A lookup that fails cannot vouch for anyone: the counter is told to pair again.
  if (!found.ok() || !found.value().found()) return err(not_paired());
  const Credentials& row = found.value().value();

  // The secret is checked before anything else about the row is told, so only its holder
  // learns that the counter was removed.
  if (!constant_time_equals(device_secret_sha256(device_secret), row.secret_sha256)) {
    log_warn(log_target::kLan, "wrong device secret for " + std::string(device_id) + " from " + std::string(peer_ip));
    return err(not_paired());
  }
  if (row.removed) return err(lan_error("LAN_REVOKED", "The owner removed this counter. Pair it again to use it."));

  // Reached only with the right secret and a device that is not removed, so a refused attempt does
  // not move the last-seen stamp.
  note_seen(state, device_id, peer_ip);
  return CounterIdentity{std::string(device_id), row.name};
}

// The in-memory map decides whether to write, so most calls need no UPDATE. A device stamped at
// 1,000,000 is skipped at 1,059,999 and written again at 1,060,000. One not yet in the map counts
// as stamped at 0, so its first call in a run writes for any clock value from 60,000 up. The map
// is set before the UPDATE runs, so a failed write is not tried again until the interval has
// passed.
void HubHandler::note_seen(DbState& state, std::string_view device_id, std::string_view peer_ip) {
  const std::int64_t now = hub_now_ms(clock_);
  std::lock_guard seen_lock(last_seen_mutex_);
  auto last = last_seen_.find(device_id);
  if (now - (last == last_seen_.end() ? 0 : last->second) < kLastSeenInterval) return;
  if (last == last_seen_.end()) {
    last_seen_.emplace(std::string(device_id), now);
  } else {
    last->second = now;
  }
  const ServiceParam seen[] = {now, std::string(peer_ip), std::string(device_id)};
  // Only a record for the counters screen: a failure never refuses the counter.
  (void)execute_with_params(*state.connection, kLastSeenSql, seen);
}

Result<HelloResponse, LanError> HubHandler::hello(const CounterIdentity& identity, const Hello& request) {
  // Any difference in version refuses the counter; version_less_than only picks which PC the
  // message says to update.
  if (request.app_version != app_version_) {
    if (version_less_than(request.app_version, app_version_)) {
      return err(version_mismatch("This counter runs version " + request.app_version + "; the main PC runs " +
                                  app_version_ + ". Update this counter."));
    }
    return err(version_mismatch("The main PC runs an older version (" + app_version_ + ") than this counter (" +
                                request.app_version + "). Update the main PC first."));
  }
  // The version strings are equal by now, so the message can name one version for both PCs.
  if (request.migrations_sha256 != migrations_fingerprint()) {
    return err(version_mismatch("This counter's database version differs from the main PC's (" + app_version_ +
                                "). Reinstall the same version on both."));
  }

  // Locked only after the version checks, so a mismatch is told even while the database is still
  // closed.
  std::lock_guard db_lock(db_->mutex);
  DbState& state = db_->state;
  if (!database_open(state)) return err(lan_not_ready_error());
  const std::int64_t now = hub_now_ms(clock_);
  const ServiceParam version[] = {request.app_version, now, identity.device_id};
  // What the counters screen shows; a failure never refuses the counter.
  (void)execute_with_params(*state.connection, kCounterVersionSql, version);
  auto main_name = read_main_pc_name(*state.connection, *state.store_id);
  // A failed read and a missing row both fall back to the default name: the name is for display
  // and must not fail the handshake.
  std::string name = main_name.ok() && main_name.value() ? *main_name.value() : std::string(kMainPcDefaultName);
  return HelloResponse{now, app_version_, *state.store_id, identity.device_id, identity.device_name, std::move(name)};
}

Result<nlohmann::ordered_json, LanError> HubHandler::query(const CounterIdentity& identity,
                                                           const QueryRequest& request) {
  // Comes before the method check, so a refused statement is logged even when the method is
  // unknown too.
  if (auto guarded = check_counter_statement(request.sql); !guarded.ok()) {
    return err(report_refused_statement(identity, "query", guarded.error()));
  }
  const std::optional<QueryMethod> method = parse_query_method(request.method);
  if (!method) return err(lan_error("LAN_BAD_REQUEST", "unknown query method"));

  std::lock_guard db_lock(db_->mutex);
  DbState& state = db_->state;
  // Only the connection is needed here; unlike hello, a query does not use the store id.
  if (!state.connection) return err(lan_not_ready_error());
  auto rows = query_json_for_counter(*state.connection, request.sql, request.params, *method);
  if (!rows.ok()) return err(counter_statement_error(identity, rows.error()));
  return std::move(rows).value();
}

std::int64_t HubHandler::now_ms() { return hub_now_ms(clock_); }

}  // namespace qiv
