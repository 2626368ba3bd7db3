/*
 * Recognises the temporary files an interrupted backup leaves in a folder, by name alone, and
 * removes them. Since neither age nor content is looked at, removal must not run while a backup is
 * being made.
 */
#include "libs/core/backup/leftovers.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "libs/core/backup/names.h"

namespace qiv {
namespace {

constexpr std::string_view kExportPrefix = ".export-";
constexpr std::string_view kExportExtension = ".db";
constexpr std::string_view kTempExtension = ".tmp";

// ".export-<digits>.db" and the files the library keeps beside it.
bool is_export_file(std::string_view name) {
  if (!name.starts_with(kExportPrefix)) return false;
  name.remove_prefix(kExportPrefix.size());
  // At most one side suffix is stripped: ".export-17.db-wal" becomes "17.db", then "17", which
  // passes as digits.
  for (std::string_view side : {"-journal", "-wal", "-shm"}) {
    if (name.ends_with(side)) {
      name.remove_suffix(side.size());
      break;
    }
  }
  if (!name.ends_with(kExportExtension)) return false;
  name.remove_suffix(kExportExtension.size());
  // all_of is true for an empty range, so the empty test is what rejects ".export-.db".
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_backup_leftover(std::string_view name) {
  if (is_export_file(name)) return true;
  if (!name.ends_with(kTempExtension)) return false;
  name.remove_suffix(kTempExtension.size());
  return backup_kind_of_file_name(name).has_value();
}

void remove_backup_leftovers(const std::filesystem::path& folder, BackupFiles& files) {
  // Paths are gathered before removal, because deleting entries during a directory walk may or may
  // not show in the iterator.
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (is_backup_leftover(it->path().filename().native())) found.push_back(it->path());
  }
  // Nothing reads them, so a leftover that comes back after a power cut is only removed again.
  for (const auto& file : found) (void)files.remove(file);
}

}  // namespace qiv
