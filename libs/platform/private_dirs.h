// Making the private folders that durable files live in (the data folder and its backups, the
// machine key's folder, ...). Each missing folder, parents first, is made with mode 0700
// itself, whatever the umask, and the folder it was made in is synced right after: a file
// written and synced into a new folder is only found after a power cut when the folder's own
// name reached the disk too. An existing folder is left as it is.
#pragma once

#include <filesystem>

#include "libs/platform/result.h"

namespace qiv {

struct MakeDirError {
  std::filesystem::path folder;  // the folder that could not be made, or the one asked for
  int error = 0;                 // its errno; ENOTDIR when something that is no folder has the name
};

Result<void, MakeDirError> make_private_dirs(const std::filesystem::path& dir);

}  // namespace qiv
