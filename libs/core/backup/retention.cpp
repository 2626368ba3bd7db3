/*
 * Deletes the backups beyond each kind's count, working from one listing taken at the start and
 * relying on its newest-first order.
 */
#include "libs/core/backup/retention.h"

#include "libs/core/backup/folder.h"
#include "libs/core/backup/names.h"

namespace qiv {

std::size_t backups_kept(BackupKind kind) {
  switch (kind) {
    case BackupKind::Daily: return 30;
    case BackupKind::Monthly: return 12;
    case BackupKind::Manual: return 20;
    case BackupKind::Close: return 5;
    case BackupKind::PreUpdate: return 5;
    case BackupKind::PreRestore: return 30;
  }
  return 0;
}

void prune_backups(const std::filesystem::path& folder, std::int64_t now, BackupFiles& files,
                   std::string_view keep) {
  const std::vector<BackupEntry> listed = list_backup_files(folder, files);
  bool removed = false;
  for (BackupKind kind : kBackupKinds) {
    std::size_t seen = 0;
    for (const BackupEntry& entry : listed) {
      if (entry.kind != kind) continue;
      // Counting precedes the exemptions below, so spared files still use up places. With seven
      // close backups, the sixth and seventh go on to those tests.
      if (++seen <= backups_kept(kind)) continue;
      if (!keep.empty() && entry.path.filename().native() == keep) continue;
      if (kind == BackupKind::PreRestore && now - entry.created_at < kPreRestoreMinAgeMs) continue;
      // The removal stands left of the || so that it still runs once removed is true.
      removed = files.remove(entry.path).ok() || removed;
    }
  }
  // A pruned file that a power cut brought back would be listed again and shift what is kept.
  if (removed) (void)files.sync_folder(folder);
}

}  // namespace qiv
