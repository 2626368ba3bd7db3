// BackupListing: how services read the backup files of a `backups` folder. The diagnostics
// summary takes it as a parameter: the program passes the real listing
// (folder_backup_listing() in backup/folder.h); `no_backup_listing()` answers an empty list
// where no folder should be read. A seam: the diagnostics (store area) read the folder through
// it, while the real listing belongs to the backup area above them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qiv {

enum class BackupKind { Daily, Monthly, Manual, Close, PreUpdate, PreRestore };

// One backup file of the folder.
struct BackupEntry {
  std::string name;  // the file name
  std::filesystem::path path;
  BackupKind kind = BackupKind::Manual;
  std::int64_t created_at = 0;  // Unix epoch milliseconds
  std::uint64_t size = 0;       // bytes
};

class BackupListing {
 public:
  virtual ~BackupListing() = default;
  // The backup files of `folder`, newest first (created_at descending, then name descending);
  // a folder that is missing or cannot be listed gives an empty list, never an error.
  virtual std::vector<BackupEntry> list_backup_files(const std::filesystem::path& folder) const = 0;
};

// A listing of no backups.
class NoBackupListing final : public BackupListing {
 public:
  std::vector<BackupEntry> list_backup_files(const std::filesystem::path&) const override { return {}; }
};

inline const BackupListing& no_backup_listing() {
  static const NoBackupListing listing;
  return listing;
}

}  // namespace qiv
