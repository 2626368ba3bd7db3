/*
 * Claims a transfer for this branch and reports its completion, consulting the local database
 * first and updating it last. Both exchanges read under the database mutex, release it for the
 * request and take it again to keep the result. A cached payload or a recorded completion ends the
 * call before any request. A completion also compares the caller's summary with the local receipt
 * through same_summary, and the receipt is what gets sent.
 */
#include "libs/core/transfers/claims.h"

#include <optional>
#include <string>
#include <utility>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/records/json.h"
#include "libs/core/records/transfer.h"
#include "libs/core/transfers/inbox.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

enum class NumberKind { NonNegative, Negative, Floating };

NumberKind number_kind(const Json& n) {
  if (n.is_number_float()) return NumberKind::Floating;
  // Tested before the signed read below, because an unsigned value above the signed 64-bit maximum
  // could come out negative there. A signed 500 ends up in the same kind as an unsigned 500.
  if (n.is_number_unsigned()) return NumberKind::NonNegative;
  return n.get<std::int64_t>() < 0 ? NumberKind::Negative : NumberKind::NonNegative;
}

bool same_number(const Json& a, const Json& b) {
  const NumberKind kind = number_kind(a);
  if (kind != number_kind(b)) return false;
  switch (kind) {
    case NumberKind::Floating: return a.get<double>() == b.get<double>();
    case NumberKind::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
    case NumberKind::NonNegative: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  return false;
}

// The summary the caller sent is checked only when it says something: null, {} and any value
// that is not an object leave the local receipt to speak alone.
bool summary_to_check(const Json& summary) { return summary.is_object() && !summary.empty(); }

std::optional<DeviceCredentials> login_of(std::mutex& db_mutex, DbState& db) {
  std::lock_guard lock(db_mutex);
  return load_cloud_credentials(db);
}

}  // namespace

bool same_summary(const Json& a, const Json& b) {
  // Numbers must be handled before the type test: the JSON library gives signed and unsigned
  // integers different types, so a stored signed 500 and a parsed 500 would fail it.
  if (a.is_number() && b.is_number()) return same_number(a, b);
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each key of one object in the other proves that
    // the key sets match, so one pass is enough.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_summary(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_summary(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;  // strings, booleans, null: no number kinds involved
}

Json completion_marker(std::string_view transfer_id, std::int64_t completed_at) {
  return Json{{"completedAt", completed_at}, {"id", std::string(transfer_id)}, {"status", "received"}};
}

Result<std::string, AppError> claim_transfer(std::mutex& db_mutex, DbState& db, CloudClient& cloud,
                                             std::string_view transfer_id, std::int64_t now) {
  std::optional<DeviceCredentials> login;
  {
    std::lock_guard lock(db_mutex);
    auto cached = get_incoming_transfer_text(db, transfer_id);
    // The login is read only after this return, so a cached claim also works on a PC that has no
    // login.
    if (!cached.ok()) return err(std::move(cached).error());
    // Claimed here before: the payload a receipt may still need, offline too.
    if (cached.value()) return std::move(*cached.value());
    login = load_cloud_credentials(db);
  }
  if (!login) return err(AppError::cloud_not_linked());

  auto claimed = claim_transfer_in_cloud(cloud, *login, transfer_id);
  if (!claimed.ok()) return err(AppError::from(claimed.error()));
  {
    std::lock_guard lock(db_mutex);
    // The payload is handed out only once it is cached; a failed write answers its error instead.
    if (auto kept = cache_claimed_transfer(db, claimed.value(), now); !kept.ok()) return err(std::move(kept).error());
  }
  // Written as the cache keeps it, so that the next claim answers the same bytes.
  return record_text(claimed.value().payload);
}

Result<Json, AppError> complete_transfer(std::mutex& db_mutex, DbState& db, CloudClient& cloud,
                                         std::string_view transfer_id, const Json& summary, std::int64_t now) {
  Json local;
  {
    std::lock_guard lock(db_mutex);
    auto completed_at = transfer_completed_at(db, transfer_id);
    if (!completed_at.ok()) return err(std::move(completed_at).error());
    // Tested before the receipt is read, so a repeat succeeds whether or not a live receipt is
    // still there, and whatever summary it brings.
    if (completed_at.value()) return completion_marker(transfer_id, *completed_at.value());
    auto receipt = local_receipt_summary(db, transfer_id);
    if (!receipt.ok()) return err(std::move(receipt).error());
    local = std::move(receipt).value();
  }
  // For example, a caller's {"total": 500.0} against a local {"total": 500} is a mismatch, since
  // the number kinds differ, and the call ends before the login is even loaded.
  if (summary_to_check(summary) && !same_summary(summary, local)) return err(AppError::transfer_summary_mismatch());

  std::optional<DeviceCredentials> login = login_of(db_mutex, db);
  if (!login) return err(AppError::cloud_not_linked());

  // What the cloud records is what this PC booked, whatever the caller sent.
  auto completed = complete_transfer_in_cloud(cloud, *login, transfer_id, local);
  if (!completed.ok()) return err(AppError::from(completed.error()));
  {
    std::lock_guard lock(db_mutex);
    if (auto recorded = record_transfer_completion(db, transfer_id, now); !recorded.ok()) {
      return err(std::move(recorded).error());
    }
  }
  return transfer_state_to_value(completed.value());
}

}  // namespace qiv
