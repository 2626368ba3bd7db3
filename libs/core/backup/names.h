// The names of backups: the kinds in the order retention walks them, the word each kind's
// file name begins with, the name log lines give it, and the file name of a backup made at a
// given instant (in UTC). The wire words are records/backup.h's. Any backup code may call it;
// it touches no file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/records/backup_listing.h"  // BackupKind

namespace qiv {

inline constexpr std::array<BackupKind, 6> kBackupKinds = {
    BackupKind::Daily, BackupKind::Monthly, BackupKind::Manual,
    BackupKind::Close, BackupKind::PreUpdate, BackupKind::PreRestore};

inline constexpr std::string_view kBackupExtension = "qivbak";

// "daily", "monthly", "manual", "close", "pre-update", "pre-restore".
std::string_view backup_kind_file_word(BackupKind kind);
// "Daily", "Monthly", "Manual", "Close", "PreUpdate", "PreRestore".
std::string_view backup_kind_log_name(BackupKind kind);

// daily-YYYY-MM-DD.qivbak, monthly-YYYY-MM.qivbak, else <word>-YYYYMMDD-HHMMSS.qivbak, from
// the instant's UTC date and time (milliseconds dropped).
std::string backup_file_name(BackupKind kind, std::int64_t created_at_ms);

// The kind of a file that counts as a backup: its extension (after the last ".") is exactly
// "qivbak" and its name begins with a kind's file word and "-", tried in kind order. Any other
// name gives none.
std::optional<BackupKind> backup_kind_of_file_name(std::string_view name);

}  // namespace qiv
