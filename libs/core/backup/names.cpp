/*
 * Builds backup file names from a kind and an instant, and reads the kind back from a name. Both
 * directions share the same file words and extension, so changing a word stops existing files of
 * that kind from being recognised.
 */
#include "libs/core/backup/names.h"

#include <cstdio>

#include "libs/core/common/clock.h"

namespace qiv {

std::string_view backup_kind_file_word(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return "daily";
    case BackupKind::Monthly: return "monthly";
    case BackupKind::Manual: return "manual";
    case BackupKind::Close: return "close";
    case BackupKind::PreUpdate: return "pre-update";
    case BackupKind::PreRestore: return "pre-restore";
  }
  return "";
}

std::string_view backup_kind_log_name(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return "Daily";
    case BackupKind::Monthly: return "Monthly";
    case BackupKind::Manual: return "Manual";
    case BackupKind::Close: return "Close";
    case BackupKind::PreUpdate: return "PreUpdate";
    case BackupKind::PreRestore: return "PreRestore";
  }
  return "";
}

std::string backup_file_name(BackupKind kind, std::int64_t created_at_ms) {
  std::string name(backup_kind_file_word(kind));
  CivilDate date = civil_date_from_ms(created_at_ms);
  char stamp[32];
  switch (kind) {
    case BackupKind::Daily:
      // Zero padding makes byte order match date order, and each backup of one UTC day gets the
      // same name.
      std::snprintf(stamp, sizeof stamp, "-%04d-%02u-%02u", static_cast<int>(date.year), date.month, date.day);
      name += stamp;
      break;
    case BackupKind::Monthly:
      std::snprintf(stamp, sizeof stamp, "-%04d-%02u", static_cast<int>(date.year), date.month);
      name += stamp;
      break;
    default:
      name += "-" + utc_compact_stamp(created_at_ms);
      break;
  }
  name += ".";
  name += kBackupExtension;
  return name;
}

std::optional<BackupKind> backup_kind_of_file_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // The npos test comes first because npos + 1 wraps to 0 and would compare the whole name.
  // "daily-2024-05-01.qivbak.tmp" ends in "tmp", so it gives no kind.
  if (dot == std::string_view::npos || name.substr(dot + 1) != kBackupExtension) return std::nullopt;
  for (BackupKind kind : kBackupKinds) {
    std::string prefix(backup_kind_file_word(kind));
    prefix += "-";
    // No word with its dash begins another, so one kind at most can match. What follows is not
    // checked: "manual-copy.qivbak" counts as Manual.
    if (name.starts_with(prefix)) return kind;
  }
  return std::nullopt;
}

}  // namespace qiv
