// What a backup cut short (a kill, a power cut, a full disk) leaves in the backups folder: the
// export's temporary database ".export-<ms>.db" (up to the store's size) with its -journal,
// -wal or -shm, and a container's temporary file "<backup file name>.tmp". Neither is ever a
// listed backup, and nothing else removes them. Housekeeping removes them at each pass.
//
// Every backup is made under the database mutex, in the one process that holds the data
// folder, and housekeeping holds that mutex for its whole pass: while it runs no backup is
// being made, so every such file it finds is a leftover.
#pragma once

#include <filesystem>
#include <string_view>

#include "libs/core/common/backup_files.h"

namespace qiv {

// Whether `name` is one of those leftovers.
bool is_backup_leftover(std::string_view name);

// Removes each leftover of the folder; a file that cannot be removed is left for the next pass.
void remove_backup_leftovers(const std::filesystem::path& folder, BackupFiles& files);

}  // namespace qiv
