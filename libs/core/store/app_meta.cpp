/*
 * Reads and writes app_meta text by key, and derives from it the cloud push interval and the wait
 * before the next manual backup. Both derivations fetch the text with get_app_meta and parse it
 * with app_meta_i64. A failure in either step becomes an empty optional, which means the default
 * interval in one case and no wait in the other. Nothing is cached here, so each call reads the
 * table again.
 */
#include "libs/core/store/app_meta.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// SQLite accepts ON CONFLICT(key) only while key is the primary key or has a unique index.
constexpr std::string_view kUpsertSql =
    "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDeleteSql = "DELETE FROM app_meta WHERE key = ?1";

}  // namespace

std::optional<std::string> get_app_meta(DbState& db, std::string_view key) {
  if (!db.connection) return std::nullopt;
  auto row = query_app_meta_text(*db.connection, key);
  if (!row.ok() || !row.value().found()) return std::nullopt;
  return row.value().value();
}

Result<void, AppError> set_app_meta(DbState& db, std::string_view key, std::optional<std::string> value) {
  if (!db.connection) return err(AppError::database_locked());
  Result<std::int64_t, StoreDbError> done = [&] {
    if (value) {
      std::array<ServiceParam, 2> params{std::string(key), std::move(*value)};
      return execute_with_params(*db.connection, kUpsertSql, params);
    }
    std::array<ServiceParam, 1> params{std::string(key)};
    return execute_with_params(*db.connection, kDeleteSql, params);
  }();
  if (!done.ok()) return err(AppError::from(done.error()));
  return {};
}

std::optional<std::int64_t> app_meta_i64(std::string_view text) {
  // from_chars takes a minus but not a plus, and stops quietly at the first non-digit.
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // Without this check "+-5" would pass as -5, since from_chars takes the remaining minus.
    if (digits.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "12a" parses as 12 but leaves end at the 'a'; empty text and overflow set ec.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::int64_t sync_interval_ms(DbState& db) {
  std::optional<std::string> text = get_app_meta(db, kCloudSyncIntervalSecsKey);
  std::optional<std::int64_t> secs = text ? app_meta_i64(*text) : std::nullopt;
  // The list also bounds the product below: at most 172800 * 1000 = 172800000, far from overflow.
  if (!secs || std::ranges::find(kAllowedSyncIntervalSecs, *secs) == kAllowedSyncIntervalSecs.end()) {
    return kDefaultSyncIntervalMs;
  }
  return *secs * 1000;
}

std::optional<std::int64_t> next_manual_cloud_backup(DbState& db, std::int64_t now_ms) {
  std::optional<std::string> text = get_app_meta(db, kCloudLastManualBackupAtKey);
  std::optional<std::int64_t> stamp = text ? app_meta_i64(*text) : std::nullopt;
  if (!stamp) return std::nullopt;
  // A 300 s interval gives 300000 ms; 86400 s is cut to 3600000.
  const std::int64_t spacing = std::min(sync_interval_ms(db), kLongestManualBackupSpacingMs);
  // A stamp near the largest time saturates rather than wrapping round to the past.
  const std::int64_t next = *stamp > std::numeric_limits<std::int64_t>::max() - spacing
                                ? std::numeric_limits<std::int64_t>::max()
                                : *stamp + spacing;
  if (next > now_ms) return next;
  return std::nullopt;
}

}  // namespace qiv
