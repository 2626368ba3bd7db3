/*
 * Pairs a counter with the main PC by a six-digit code held in a single in-memory slot. pair takes
 * the matching code out of the slot, lets record_counter do the database work, and puts the code
 * back if that fails. record_counter makes all its reads and draws its random values first, then
 * writes the device, its credentials and an audit entry as one plan. The slot's mutex and the
 * database mutex are taken one after the other, never nested.
 */
#include "libs/core/hub/pairing.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/ids.h"
#include "libs/core/common/log.h"
#include "libs/core/hub/device_secret.h"
#include "libs/core/hub/errors.h"
#include "libs/core/hub/handler.h"
#include "libs/core/hub/main_pc_name.h"
#include "libs/platform/constant_time.h"
#include "libs/platform/unicode_text.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

using nlohmann::json;

// 4,294 × 1,000,000: drawing again at or above it gives every code the same chance.
constexpr std::uint32_t kCodeDrawLimit = 4'294'000'000;
constexpr std::uint32_t kCodeValues = 1'000'000;
// The wrong code that withdraws the open one.
constexpr std::uint8_t kWrongCodesToWithdraw = 5;
// Both limits are themselves allowed; count_chars measures the name after it is trimmed.
constexpr std::size_t kMinNameChars = 2;
constexpr std::size_t kMaxNameChars = 40;

constexpr std::string_view kNoOpenCode = "No pairing code is open on the main PC. Click Add a counter there first.";
constexpr std::string_view kExpiredCode = "That code has expired. Make a new one on the main PC.";
constexpr std::string_view kWithdrawnCode =
    "That code is not right, and it has been withdrawn. Make a new one on the main PC.";
constexpr std::string_view kWrongCode = "That code is not right. Check the code on the main PC.";
constexpr std::string_view kBadName = "Enter a name for this counter (2 to 40 letters)";

constexpr std::string_view kCountCountersSql =
    "SELECT COUNT(*) FROM devices WHERE store_id = ?1 AND kind = 'counter' AND deleted_at IS NULL";
constexpr std::string_view kSamePcSql =
    "SELECT id FROM devices WHERE store_id = ?1 AND kind = 'counter' AND machine_id = ?2 AND deleted_at IS NULL";
// Excluding the device's own id lets a PC that is paired again keep its name. There is no
// condition on kind, so a counter cannot take the main PC's name either.
constexpr std::string_view kNameTakenSql =
    "SELECT id FROM devices WHERE store_id = ?1 AND name = ?2 AND deleted_at IS NULL AND id <> ?3";
constexpr std::string_view kMainIdSql =
    "SELECT id FROM devices WHERE store_id = ?1 AND kind = 'main' AND deleted_at IS NULL";
constexpr std::string_view kInsertDeviceSql =
    "INSERT INTO devices (id, store_id, name, kind, machine_id, app_version, created_at, updated_at) "
    "VALUES (?, ?, ?, 'counter', ?, ?, ?, ?)";
// Pairing the same PC again changes only these columns; its machine_id and created_at stay as they
// were first written.
constexpr std::string_view kUpdateDeviceSql = "UPDATE devices SET name = ?, app_version = ?, updated_at = ? WHERE id = ?";
// A device has one credentials row. Pairing again puts the new secret's hash over the old one, so
// the earlier secret stops working in authenticate, and clears any revocation.
constexpr std::string_view kUpsertCredentialsSql =
    "INSERT INTO device_credentials (device_id, secret_sha256, paired_at, revoked_at, last_seen_at, last_address) "
    "VALUES (?, ?, ?, NULL, ?, ?)\n"
    "             ON CONFLICT (device_id) DO UPDATE SET secret_sha256 = excluded.secret_sha256, "
    "paired_at = excluded.paired_at, revoked_at = NULL,\n"
    "               last_seen_at = excluded.last_seen_at, last_address = excluded.last_address";
// entity_id is the counter that was paired, while device_id is the main PC that recorded it. No
// user is known at this point, so user_id and approved_by are NULL.
constexpr std::string_view kAuditPairedSql =
    "INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, "
    "created_at) VALUES (?, ?, NULL, NULL, 'devices.paired', 'devices', ?, ?, ?, ?)";

LanError bad_code(std::string_view message) { return lan_error("LAN_BAD_CODE", message); }

LanError database_failure(const StoreDbError& error) { return lan_error_body(AppError::from(error)); }

// The first column of the statement's first row as text; none without a row.
Result<std::optional<std::string>, StoreDbError> first_text(StoreConnection& conn, std::string_view sql,
                                                            std::span<const ServiceParam> params) {
  auto row = query_one<std::string>(conn, sql, params, [](const ServiceRow& r) { return r.text(0); });
  if (!row.ok()) return err(std::move(row).error());
  if (!row.value().found()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(row).value().value());
}

PlanStep plan_step(std::string_view sql, json params) { return PlanStep{std::string(sql), std::move(params), {}}; }

}  // namespace

// Draws 32 random bits until the value is below the limit, then keeps the last six decimal digits:
// 1,234,000,567 becomes "000567", and 4,294,000,123 is drawn again. Without the limit, the 967,296
// values above it would make the codes 000000 to 967295 slightly more likely than the rest. About
// one draw in 4,440 is repeated.
Result<std::string, AppError> random_pairing_code(RandomSource draw) {
  std::uint32_t value = 0;
  do {
    std::array<std::uint8_t, sizeof value> bytes{};
    if (!draw(bytes)) return err(AppError::io(random_failure_text()));
    std::memcpy(&value, bytes.data(), bytes.size());
  } while (value >= kCodeDrawLimit);
  // Six digits and the terminating zero; the remainder is at most 999,999, so the text always
  // fits.
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(value % kCodeValues));
  return std::string(digits);
}

// Takes no lock itself: the caller must hold the database mutex.
Result<std::int64_t, AppError> count_counters(DbState& state) {
  if (!database_open(state)) return err(AppError::database_locked());
  const ServiceParam store[] = {*state.store_id};
  auto counted = query_one<std::int64_t>(*state.connection, kCountCountersSql, store,
                                         [](const ServiceRow& r) { return r.integer(0); });
  if (!counted.ok()) return err(AppError::from(counted.error()));
  // COUNT(*) yields a row even for a store with no counters, so the 0 only covers the empty result
  // that query_one's type allows.
  return counted.value().found() ? counted.value().value() : 0;
}

std::int64_t HubHandler::open_pairing_code(std::string code) {
  const std::int64_t expires_at = hub_now_ms(clock_) + kPairingCodeLifetimeMs;
  std::lock_guard lock(pairing_mutex_);
  pairing_slot_ = PairingSlot{std::move(code), expires_at, 0};
  return expires_at;
}

void HubHandler::close_pairing_code() {
  std::lock_guard lock(pairing_mutex_);
  pairing_slot_.reset();
}

// The expiry is checked before the code, so an expired code is refused even when typed correctly,
// and a wrong entry then does not count as an attempt.
Result<PairingSlot, LanError> HubHandler::take_pairing_code(std::string_view typed) {
  std::lock_guard lock(pairing_mutex_);
  if (!pairing_slot_) return err(bad_code(kNoOpenCode));
  // Still good at the millisecond of its expiry.
  if (pairing_slot_->expires_at < hub_now_ms(clock_)) {
    pairing_slot_.reset();
    return err(bad_code(kExpiredCode));
  }
  if (constant_time_equals(trim_white_space(typed), pairing_slot_->code)) {
    // Emptying the slot under the same lock as the comparison lets one request at a time use the
    // code: a second one sent meanwhile finds no open code.
    PairingSlot taken = std::move(*pairing_slot_);
    pairing_slot_.reset();
    return taken;
  }
  // Six digits can be guessed: a few wrong tries withdraw the code (the server also limits
  // attempts per address).
  if (++pairing_slot_->wrong_attempts >= kWrongCodesToWithdraw) {
    // Reached on the fifth wrong code: the first four leave the count at 1 to 4 and get
    // kWrongCode, the next raises it to 5.
    pairing_slot_.reset();
    return err(bad_code(kWithdrawnCode));
  }
  return err(bad_code(kWrongCode));
}

// The slot returns with its old expiry and wrong-attempt count, so a failed pairing gains neither
// time nor tries.
void HubHandler::give_back_pairing_code(PairingSlot taken) {
  std::lock_guard lock(pairing_mutex_);
  if (!pairing_slot_) pairing_slot_ = std::move(taken);
}

Result<PairResponse, LanError> HubHandler::pair(const PairRequest& request, std::string_view peer_ip) {
  auto taken = take_pairing_code(request.code);
  if (!taken.ok()) return err(std::move(taken).error());
  // record_counter has released the database mutex when it returns, so the slot's mutex is
  // never held together with it.
  auto paired = record_counter(request, peer_ip);
  // A refused name, a closed database or a failed write does not use up the code; the counter can
  // try again with the same one until it expires.
  if (!paired.ok()) give_back_pairing_code(std::move(taken).value());
  return paired;
}

Result<PairResponse, LanError> HubHandler::record_counter(const PairRequest& request, std::string_view peer_ip) {
  const std::string name(trim_white_space(request.device_name));
  const std::size_t name_chars = count_chars(name);
  if (name_chars < kMinNameChars || name_chars > kMaxNameChars) return err(lan_error("LAN_BAD_REQUEST", kBadName));

  // Read once, so the device, credentials and audit rows of one pairing carry the same time.
  const std::int64_t now = hub_now_ms(clock_);
  std::lock_guard db_lock(db_->mutex);
  DbState& state = db_->state;
  if (!database_open(state)) return err(lan_not_ready_error());
  StoreConnection& conn = *state.connection;
  const std::string& store_id = *state.store_id;

  // The same PC paired again keeps its device id; a removed device is not found, so a PC
  // paired after its removal gets a new one.
  std::optional<std::string> kept_id;
  // A blank machine id skips the lookup; otherwise PCs that send none could be taken for one
  // another.
  if (const std::string_view machine = trim_white_space(request.machine_id); !machine.empty()) {
    const ServiceParam same_pc[] = {store_id, std::string(machine)};
    auto found = first_text(conn, kSamePcSql, same_pc);
    if (!found.ok()) return err(database_failure(found.error()));
    kept_id = std::move(found).value();
  }
  const ServiceParam others[] = {store_id, name, kept_id.value_or("")};
  auto name_taken = first_text(conn, kNameTakenSql, others);
  if (!name_taken.ok()) return err(database_failure(name_taken.error()));
  if (name_taken.value()) {
    return err(lan_error("LAN_NAME_TAKEN", "Another PC is already called " + name + ". Choose another name."));
  }
  const ServiceParam store[] = {store_id};
  auto main_name = read_main_pc_name(conn, store_id);
  if (!main_name.ok()) return err(database_failure(main_name.error()));
  auto main_id = first_text(conn, kMainIdSql, store);
  if (!main_id.ok()) return err(database_failure(main_id.error()));
  // Read before anything is written, so that nothing can fail once the PC is paired.
  auto store_name = query_store_name(conn, store_id);
  if (!store_name.ok()) return err(database_failure(store_name.error()));

  // The secret and the ids can fail to be drawn, so they are made before the plan runs, while
  // returning an error still leaves the database unchanged.
  auto secret = new_device_secret();
  if (!secret.ok()) return err(lan_error("IO_ERROR", secret.error()));
  std::string device_id;
  if (kept_id) {
    device_id = *kept_id;
  } else {
    auto made = new_uuid_v7();
    if (!made.ok()) return err(lan_error("IO_ERROR", made.error()));
    device_id = std::move(made).value();
  }
  auto audit_id = new_uuid_v7();
  if (!audit_id.ok()) return err(lan_error("IO_ERROR", audit_id.error()));

  const bool again = kept_id.has_value();
  // nlohmann::json keeps its keys sorted: address, again, machineId, name.
  const json details = {{"address", peer_ip}, {"again", again}, {"machineId", request.machine_id}, {"name", name}};
  // Only the secret's SHA-256 is stored. The secret itself leaves in the response alone, so one
  // that is lost cannot be read back and the counter has to be paired again. Without a main device
  // row the audit entry's device_id is NULL.
  const std::vector<PlanStep> plan = {
      again ? plan_step(kUpdateDeviceSql, json::array({name, request.app_version, now, device_id}))
            : plan_step(kInsertDeviceSql, json::array({device_id, store_id, name, request.machine_id,
                                                       request.app_version, now, now})),
      plan_step(kUpsertCredentialsSql,
                json::array({device_id, device_secret_sha256(secret.value()), now, now, peer_ip})),
      plan_step(kAuditPairedSql, json::array({audit_id.value(), store_id, device_id, details.dump(),
                                              main_id.value() ? json(*main_id.value()) : json(nullptr), now})),
  };
  // The hub's own writes: no authorizer, all or nothing.
  auto written = run_plan(conn, plan);
  if (!written.ok()) return err(database_failure(written.error()));

  log_info(log_target::kLan, "counter paired: " + name + " (" + device_id + ") from " + std::string(peer_ip));
  // The pairing is already written, so a missing name is filled in rather than refused: an empty
  // store name, or the default name for the main PC.
  return PairResponse{device_id,
                      std::move(secret).value(),
                      store_id,
                      store_name.value().found() ? store_name.value().value() : std::string(),
                      main_name.value().value_or(std::string(kMainPcDefaultName)),
                      cert_sha256_};
}

}  // namespace qiv
