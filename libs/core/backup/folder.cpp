/*
 * Reads a folder of backup files into a list sorted newest first, and copies one named backup to
 * another folder. The listing takes the kind from the file name, the size from the directory entry
 * and the date from the manifest or, failing that, the file's modification time. Copying goes in a
 * fixed order: check the name, verify the source, make the destination, copy.
 */
#include "libs/core/backup/folder.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "libs/core/backup/container.h"
#include "libs/core/backup/names.h"
#include "libs/core/common/data_dir.h"
#include "libs/platform/utf8_lossy.h"

namespace qiv {
namespace {

std::int64_t modified_ms(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  auto written = entry.last_write_time(ec);
  if (ec) return 0;
  auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  // The clamp turns a time before 1970 into 0, the same value a failed read gives, so both sort
  // behind dated files.
  return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count(), 0);
}

class FolderBackupListing final : public BackupListing {
 public:
  std::vector<BackupEntry> list_backup_files(const std::filesystem::path& folder) const override {
    // The qualified name reaches the namespace function; unqualified, the call would find this
    // method and recurse without end.
    return qiv::list_backup_files(folder);
  }
};

}  // namespace

std::vector<BackupEntry> list_backup_files(const std::filesystem::path& folder, BackupFiles& files) {
  std::vector<BackupEntry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::directory_entry& entry = *it;
    const std::string raw_name = entry.path().filename().native();
    auto kind = backup_kind_of_file_name(raw_name);
    if (!kind) continue;
    std::error_code size_ec;
    std::uintmax_t size = entry.file_size(size_ec);
    if (size_ec) continue;  // not a file, or gone since the folder was read
    BackupEntry listed;
    listed.name = utf8_lossy(raw_name);
    listed.path = entry.path();
    listed.kind = *kind;
    listed.size = size;
    auto manifest = read_backup_manifest(entry.path(), files);
    listed.created_at = manifest ? manifest->created_at : modified_ms(entry);
    entries.push_back(std::move(listed));
  }
  // Directory order is unspecified, so ties need a rule of their own. A monthly file copied byte
  // for byte from a daily carries the same created_at, and the name then puts "monthly-" ahead of
  // "daily-".
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.name > b.name;
  });
  return entries;
}

const BackupListing& folder_backup_listing() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const FolderBackupListing listing;
  return listing;
}

Result<std::string, AppError> copy_backup_to(const DbState& state, std::string_view name,
                                             const std::filesystem::path& destination, BackupFiles& files) {
  // A NUL would cut the path short on this system, so it is refused with the separators.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return err(AppError::backup_invalid());
  }
  if (name.size() < kBackupExtension.size() || !name.ends_with(kBackupExtension)) {
    return err(AppError::backup_invalid());
  }
  const std::filesystem::path source = backups_dir(state.data_dir) / std::string(name);
  // Verifying first means a damaged source creates no folder and replaces no earlier copy.
  if (auto verified = verify_backup_file(source, files); !verified.ok()) return err(std::move(verified).error());
  if (auto dir = ensure_private_dir(destination); !dir.ok()) return err(AppError::io(dir.error()));
  const std::filesystem::path target = destination / std::string(name);
  if (auto copied = copy_through_temp(files, source, target); !copied.ok()) {
    return err(AppError::io(system_text(copied.error())));
  }
  return target.string();
}

}  // namespace qiv
