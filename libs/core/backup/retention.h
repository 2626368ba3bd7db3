// Retention of the backups folder: per kind, keep the newest N files of the listing and delete
// the rest. The making of a backup calls it after each successful write; nothing else deletes
// backups. A file that cannot be deleted is left, and nothing is reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "libs/core/common/backup_files.h"
#include "libs/core/records/backup_listing.h"

namespace qiv {

// How many files of a kind are kept: daily 30, monthly 12, manual 20, close 5, pre_update 5,
// pre_restore 30.
std::size_t backups_kept(BackupKind kind);

// A pre_restore file beyond the newest 30 is deleted only once it is this old: it holds the
// data a restore replaced, which may be needed long after.
inline constexpr std::int64_t kPreRestoreMinAgeMs = 15'552'000'000;  // 180 days

// Walks the kinds in order over list_backup_files' order (newest first) and deletes each file
// beyond its kind's count, at time `now`. `keep` names the file the caller has just written:
// it is never deleted, even when a clock set back makes it sort behind older-dated files.
void prune_backups(const std::filesystem::path& folder, std::int64_t now, BackupFiles& files,
                   std::string_view keep = {});

}  // namespace qiv
