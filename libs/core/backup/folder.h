// The backups folder as the backup screen, retention, the hub and the diagnostics summary see
// it: the listing of its backup files, newest first, and the copy of one of them to another
// folder (a USB drive). Neither needs the database to be open; the callers hold the database
// mutex. File steps go through BackupFiles.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/records/backup_listing.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The files of `folder` that count as backups (backup_kind_of_file_name), with their kind from
// the name alone, the size from the directory entry, and createdAt from the manifest when the
// header and manifest read (neither format nor digest checked, the image not read), else the
// file's modification time (0 before 1970). Sorted by createdAt descending, then name
// descending byte by byte. Never an error: an unreadable folder is empty, an unreadable entry
// is left out, and a name that is not UTF-8 is listed with U+FFFD in place of its bad bytes.
std::vector<BackupEntry> list_backup_files(const std::filesystem::path& folder,
                                           BackupFiles& files = system_backup_files());

// The real listing, for the diagnostics summary.
const BackupListing& folder_backup_listing();

// Copies backups/<name> to <destination>/<name> and answers that path. A name that could leave
// the backups folder (a slash, a backslash or a NUL anywhere) or lacks the "qivbak" ending is
// BACKUP_INVALID before any file is touched; the source is then verified whole, as a stream
// (verify_backup_file's answer passes through), before the destination folder is made; the copy
// replaces a file of that name through "<name>.tmp" (IO_ERROR on failure).
Result<std::string, AppError> copy_backup_to(const DbState& state, std::string_view name,
                                             const std::filesystem::path& destination,
                                             BackupFiles& files = system_backup_files());

}  // namespace qiv
