// HubHandler: the main PC's LanHub, the object behind every route of the LAN server. It works
// on the application state's database through the same DbCell that commands lock, so a hub
// operation runs one at a time with every other user of the database mutex.
//
// Each of its own pieces of state has its own mutex. Lock order: the database mutex first, then
// the last-seen or last-prune mutex; the pairing slot's mutex is never held together with the
// database mutex, and the LAN mode's mutex is never taken here. No network call is made while
// the database mutex is held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/cloud/commands.h"
#include "libs/core/hub/pairing_slot.h"
#include "libs/core/records/lan.h"
#include "libs/core/store/db_state.h"
#include "libs/lan/lan_hub.h"

namespace qiv {

class HubHandler final : public LanHub {
 public:
  // `db` is the application state's own DbCell; `clock` is hub_clock() in the program; the
  // cloud waker raises the cloud worker's wake flag (empty: none); `cloud` are the cloud
  // commands' bodies, the build's own unless a test puts others in.
  HubHandler(std::string app_version, std::string cert_sha256, std::shared_ptr<DbCell> db, HubClock clock,
             std::function<void()> cloud_waker, CloudCommandBodies cloud = {});

  // Opens `code` for pairing in place of any open one, good until now + kPairingCodeLifetimeMs
  // (hub clock) with no wrong attempts; answers that expiry. Never under the database mutex.
  std::int64_t open_pairing_code(std::string code);
  // Empties the pairing slot: the open code, if any, stops working.
  void close_pairing_code();
  // 64 lower-case hex digits of the certificate's SHA-256.
  const std::string& cert_sha256() const { return cert_sha256_; }

  // A counter's pairing (pairing.h).
  Result<PairResponse, LanError> pair(const PairRequest& request, std::string_view peer_ip) override;
  // The counter whose secret's SHA-256 matches its credentials row in this store, compared in
  // constant time. A wrong secret, an unknown device or one of another store is LAN_NOT_PAIRED
  // (with a Warn line for a wrong secret); a removed device or revoked credentials with the
  // right secret LAN_REVOKED. Records when and from where the counter was last seen, at most
  // once a minute per device; a failure of that write is ignored.
  Result<CounterIdentity, LanError> authenticate(std::string_view device_id, std::string_view device_secret,
                                                 std::string_view peer_ip) override;
  // The handshake: the same application version and migration fingerprint as this PC, else
  // LAN_VERSION_MISMATCH telling which PC to update. Records the counter's version.
  Result<HelloResponse, LanError> hello(const CounterIdentity& identity, const Hello& request) override;
  // One read-only statement: the guard first, then the method (exactly "all", "get", "run" or
  // "values"), then the statement under the counter authorizer; the rows as db_query answers them.
  Result<nlohmann::ordered_json, LanError> query(const CounterIdentity& identity,
                                                 const QueryRequest& request) override;
  // A counter's write plan, applied at most once per request id (batch.h).
  Result<nlohmann::ordered_json, LanError> batch(const CounterIdentity& identity,
                                                 const BatchRequest& request) override;
  // One of the commands a counter may run on the main PC (is_remote_callable_command; any
  // other name is MAIN_PC_ONLY), run under the database mutex as the local command runs it and
  // answered as it answers; its errors keep their codes (call.cpp).
  Result<nlohmann::ordered_json, LanError> call(const CounterIdentity& identity,
                                                const CallRequest& request) override;
  std::int64_t now_ms() override;

 private:
  // Under the database mutex (held by the caller): deletes applied request ids older than a
  // day, at most once an hour; the time advances even when no database is open.
  void prune_applied_requests(DbState& state, std::int64_t now);

  // Under the pairing slot's mutex alone: checks the typed code against the open one and, when
  // it matches, takes the code out of the slot and answers it.
  Result<PairingSlot, LanError> take_pairing_code(std::string_view typed);
  // Puts a taken code back, unless a newer one was opened meanwhile.
  void give_back_pairing_code(PairingSlot taken);
  // What follows a matching code: the name, then the database work under its mutex.
  Result<PairResponse, LanError> record_counter(const PairRequest& request, std::string_view peer_ip);

  // Under the database mutex: stamps the device's last_seen_at and last_address unless this
  // run stamped it less than a minute ago.
  void note_seen(DbState& state, std::string_view device_id, std::string_view peer_ip);
  // Under the database mutex: the command of a call, answered as the local command answers.
  Result<nlohmann::ordered_json, AppError> run_call(DbState& state, const CounterIdentity& identity,
                                                    const CallRequest& request);

  const std::string app_version_;
  const std::string cert_sha256_;  // 64 lower-case hex digits of the certificate's SHA-256
  const std::shared_ptr<DbCell> db_;
  const HubClock clock_;

  std::mutex pairing_mutex_;
  std::optional<PairingSlot> pairing_slot_;  // under pairing_mutex_; empty at start

  std::mutex last_seen_mutex_;
  std::map<std::string, std::int64_t, std::less<>> last_seen_;  // under last_seen_mutex_: device id → clock

  std::mutex last_prune_mutex_;
  std::int64_t last_prune_ = 0;  // under last_prune_mutex_; 0, so the first batch prunes

  const std::function<void()> cloud_waker_;
  const CloudCommandBodies cloud_;
};

}  // namespace qiv
