// The native reads and writes of the store database's key-value table app_meta: small per-store
// settings and bookkeeping values, all kept as text (numbers as decimal text). Called with the
// database mutex held; each call is one statement, in auto-commit mode or inside the caller's
// open transaction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The key's value. None without an open database, without the row, and when the read fails:
// a caller cannot tell a failure from a missing key.
std::optional<std::string> get_app_meta(DbState& db, std::string_view key);

// With a value the key is created or its value replaced; without one the key is deleted (a
// missing key is no failure). DATABASE_LOCKED without an open database; a failing statement
// is the store database's error, and the key keeps its old value.
Result<void, AppError> set_app_meta(DbState& db, std::string_view key, std::optional<std::string> value);

// A stored decimal integer: an optional sign, then ASCII digits only, within a signed 64-bit
// integer; none for anything else.
std::optional<std::int64_t> app_meta_i64(std::string_view text);

// The cloud's keys. A missing key means never (no push yet, no manual backup yet) or the default.
inline constexpr std::string_view kCloudSyncIntervalSecsKey = "cloud_sync_interval_secs";  // decimal seconds
inline constexpr std::string_view kCloudLastPushAtKey = "cloud_last_push_at";              // decimal epoch ms
inline constexpr std::string_view kCloudLastManualBackupAtKey = "cloud_last_manual_backup_at";  // decimal epoch ms

// The push intervals the cloud may ask for, in seconds; any other stored value reads as the default.
inline constexpr std::array<std::int64_t, 10> kAllowedSyncIntervalSecs = {30,   60,    300,   600,   1800,
                                                                          3600, 10800, 43200, 86400, 172800};
inline constexpr std::int64_t kDefaultSyncIntervalMs = 300'000;
// Manual cloud backups are spaced by the push interval, but never more than an hour apart.
inline constexpr std::int64_t kLongestManualBackupSpacingMs = 3'600'000;

// The push interval in milliseconds: the stored interval when it is one of the allowed ones,
// else (missing, unreadable, another number) the default.
std::int64_t sync_interval_ms(DbState& db);

// When "Back up now" is allowed again: the last manual backup's stamp plus the spacing, when that
// is later than `now_ms`; none when the backup is allowed now (no stamp, an unreadable one, or
// the spacing has passed; at exactly the next allowed time it is allowed). A stamp later than
// now (the clock was set back) keeps refusing until the clock passes it plus the spacing.
std::optional<std::int64_t> next_manual_cloud_backup(DbState& db, std::int64_t now_ms);

}  // namespace qiv
