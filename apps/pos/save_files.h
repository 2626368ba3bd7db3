// The file steps of saving a file for the user: save_file's write and the serve host's claim
// of a free name in Downloads. They go through this one small interface so that a test can
// fail any single step with a chosen errno (running as root rules out doing that with file
// modes) and name its own Downloads folder. Each step answers the errno of its failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "libs/platform/result.h"
#include "libs/platform/unique_fd.h"

namespace qiv {

class SaveFiles {
 public:
  virtual ~SaveFiles() = default;

  // The user's Downloads folder as the desktop names it (XDG_DOWNLOAD_DIR of user-dirs.dirs);
  // none when it names none. The folder need not exist.
  virtual std::optional<std::filesystem::path> downloads_folder() = 0;
  // The permission bits of the file at `path`; none when nothing is there.
  virtual Result<std::optional<mode_t>, int> mode_of(const std::filesystem::path& path) = 0;
  // Creates `file`, which must not exist yet (O_EXCL, no symbolic link followed), for
  // writing, with exactly `mode` whatever the creation mask.
  virtual Result<UniqueFd, int> create_new(const std::filesystem::path& file, mode_t mode) = 0;
  // Writes every byte.
  virtual Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<void, int> fsync(int fd) = 0;
  virtual Result<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Result<void, int> remove(const std::filesystem::path& file) = 0;
  // Best effort: by then the file's bytes are written, and a folder that cannot be synced
  // undoes nothing.
  virtual void sync_folder(const std::filesystem::path& folder) = 0;
};

// The operating system's files, and GLib's idea of the Downloads folder.
SaveFiles& system_save_files();

// Replaces `target` (or creates it) with `bytes` through a temporary file of a new name in
// the same folder: written with `mode`, forced to disk, then renamed over the target, so the
// target is at every moment the old file or the whole new one. On any failure the temporary
// file is removed and the old target is as it was.
Result<void, int> replace_file_with(SaveFiles& files, const std::filesystem::path& target,
                                    std::span<const std::uint8_t> bytes, mode_t mode);

}  // namespace qiv
