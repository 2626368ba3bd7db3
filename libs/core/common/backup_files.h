// BackupFiles: every file step of the backups (writing and reading containers, listing, copying,
// pruning, the monthly copy) goes through this one small interface, so that a test can make
// any single step fail with a chosen errno, which running as root rules out doing with file
// modes. The restore's file swap and the tax rule book's file use it as well. Each operation
// answers the errno of its failure; callers turn it into their own error with the system's text.
//
// replace_through_temp and copy_through_temp are the durable write every caller repeats: the
// bytes go to "<target>.tmp", are forced to disk, and only then is the temporary file renamed
// over the target and the folder synced, so a power cut leaves the old file or the whole new
// one, never a half-written file under the target's name. A write is reported done only once
// the folder sync succeeded too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

#include "libs/platform/result.h"
#include "libs/platform/unique_fd.h"

namespace qiv {

class BackupFiles {
 public:
  struct Opened {
    UniqueFd fd;
    std::uint64_t size = 0;  // the file's length when it was opened
  };
  struct Appending {
    UniqueFd fd{-1};
    std::uint64_t size = 0;                   // the file's length when it was opened
    std::optional<std::uint8_t> last_byte;  // none for an empty file
    bool created = false;                     // this open made the file
  };

  virtual ~BackupFiles() = default;

  // Opens an existing file for reading.
  virtual Result<Opened, int> open(const std::filesystem::path& file) = 0;
  // Up to `size` bytes; fewer only at the end of the file (0 there). Interrupted reads are
  // retried.
  virtual Result<std::size_t, int> read(int fd, std::uint8_t* into, std::size_t size) = 0;
  // Creates the file, or truncates an existing one, for writing, with mode 0600.
  virtual Result<UniqueFd, int> create(const std::filesystem::path& file) = 0;
  // Opens the file for appending, read-write, creating it with mode 0600 when missing. Only the
  // last byte is read (one pread), never the whole file.
  virtual Result<Appending, int> open_append(const std::filesystem::path& file) = 0;
  // Writes every byte.
  virtual Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<void, int> fsync(int fd) = 0;
  virtual Result<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Result<void, int> remove(const std::filesystem::path& file) = 0;
  // Fills `to` (created or truncated, mode 0600) with the bytes of `from` and forces it to disk.
  virtual Result<void, int> copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Result<void, int> sync_folder(const std::filesystem::path& folder) = 0;
  // The bytes an unprivileged writer may still use on the file system that holds `folder`.
  virtual Result<std::uint64_t, int> free_space(const std::filesystem::path& folder) = 0;
};

// The operating system's files.
BackupFiles& system_backup_files();

// "<file>.tmp", beside the file.
std::filesystem::path temp_path_for(const std::filesystem::path& file);

// Reads until `size` bytes or the end of the file; answers how many were read.
Result<std::size_t, int> read_up_to(BackupFiles& files, int fd, std::uint8_t* into, std::size_t size);

// Writes the parts in order to "<target>.tmp", forces it to disk, closes it, renames it over
// `target` and syncs the folder. A failure up to the rename leaves the old target as it was and
// removes the temporary file.
Result<void, int> replace_through_temp(BackupFiles& files, const std::filesystem::path& target,
                                       std::initializer_list<std::span<const std::uint8_t>> parts);

// The same durable replace, the temporary file filled by `fill` (through files.write on the
// descriptor it is given), for contents written piece by piece; its errno ends the write
// before the rename.
using TempFiller = std::function<Result<void, int>(int fd)>;
Result<void, int> replace_through_temp(BackupFiles& files, const std::filesystem::path& target,
                                       const TempFiller& fill);

// The same durable replace, with the bytes of `source`.
Result<void, int> copy_through_temp(BackupFiles& files, const std::filesystem::path& source,
                                    const std::filesystem::path& target);

}  // namespace qiv
