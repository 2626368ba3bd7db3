/*
 * Carries out the file steps of the backups with direct POSIX calls and builds the durable replace
 * on top of them. The free helpers touch files only through the BackupFiles reference they are
 * handed, so another implementation can take the system one's place without changing their logic.
 * Bytes come from a list of parts, a filler or a source file, gather in the temporary file, and
 * reach the target by rename. A failure up to and including the rename passes through one cleanup,
 * dropping_temp; a failed folder sync comes after it and is answered as it is.
 */
#include "libs/core/common/backup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace qiv {
namespace {

// The code of a failure is taken from errno straight after the failing call, because a later
// system call could overwrite it.
class SystemBackupFiles final : public BackupFiles {
 public:
  Result<Opened, int> open(const std::filesystem::path& file) override {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return err(errno);
    struct stat st {};
    // Size and type come from the open descriptor, not from the path, so they describe the very
    // file that will be read even if the name is moved meanwhile.
    if (::fstat(fd.get(), &st) != 0) return err(errno);
    // A folder opens for reading too, but it is never a file to read.
    if (S_ISDIR(st.st_mode)) return err(EISDIR);
    return Opened{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
  }

  Result<std::size_t, int> read(int fd, std::uint8_t* into, std::size_t size) override {
    while (true) {
      // A signal that interrupts the call before any byte arrives gives EINTR, which is no failure
      // of the file, so the read is simply issued again.
      ssize_t n = ::read(fd, into, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return err(errno);
    }
  }

  Result<UniqueFd, int> create(const std::filesystem::path& file) override {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return err(errno);
    // An older file of that name may have been made with looser permissions.
    if (::fchmod(fd.get(), 0600) != 0) return err(errno);
    return fd;
  }

  Result<Appending, int> open_append(const std::filesystem::path& file) override {
    Appending opened;
    // The first attempt leaves out O_CREAT so that a missing file shows itself as ENOENT; an open
    // that creates silently could not tell a new file from an old one.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT) {
      fd = UniqueFd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      // O_EXCL lets this open succeed only if it made the file itself, which is what makes the
      // flag reliable when two writers race.
      opened.created = fd.get() >= 0;
      // Made by someone else in between: open theirs.
      if (fd.get() < 0 && errno == EEXIST) fd = UniqueFd(::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    }
    if (fd.get() < 0) return err(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return err(errno);
    opened.size = static_cast<std::uint64_t>(st.st_size);
    if (opened.size > 0) {
      std::uint8_t last = 0;
      ssize_t n = 0;
      do {
        // With a size of 10 this reads offset 9. pread leaves the descriptor's offset alone, and
        // O_APPEND sends later writes to the end anyway.
        n = ::pread(fd.get(), &last, 1, static_cast<off_t>(opened.size - 1));
      } while (n < 0 && errno == EINTR);
      if (n < 0) return err(errno);
      // A read of 0 bytes means the file shrank after fstat; last_byte then stays empty although
      // size is above zero.
      if (n == 1) opened.last_byte = last;
    }
    opened.fd = std::move(fd);
    return opened;
  }

  Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) override {
    if (!write_all(fd, bytes.data(), bytes.size())) return err(errno);
    return {};
  }

  Result<void, int> fsync(int fd) override {
    if (::fsync(fd) != 0) return err(errno);
    return {};
  }

  Result<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return err(errno);
    return {};
  }

  Result<void, int> remove(const std::filesystem::path& file) override {
    if (::unlink(file.c_str()) != 0) return err(errno);
    return {};
  }

  Result<void, int> copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
    auto source = open(from);
    if (!source.ok()) return err(source.error());
    auto target = create(to);
    if (!target.ok()) return err(target.error());
    // Copies through a 1 MiB buffer, so memory use does not grow with the size of the store.
    std::vector<std::uint8_t> chunk(1 << 20);
    while (true) {
      auto n = read(source->fd.get(), chunk.data(), chunk.size());
      if (!n.ok()) return err(n.error());
      if (n.value() == 0) break;
      // Only the n bytes just read are written; the rest of the buffer may still hold an earlier
      // chunk.
      if (!write_all(target->get(), chunk.data(), n.value())) return err(errno);
    }
    // copy_through_temp renames right after this copy without an fsync of its own, so the bytes
    // have to be forced to disk here.
    if (::fsync(target->get()) != 0) return err(errno);
    if (!target->close()) return err(errno);
    return {};
  }

  Result<void, int> sync_folder(const std::filesystem::path& folder) override {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // namespace's function.
    if (int error = qiv::sync_folder(folder); error != 0) return err(error);
    return {};
  }

  Result<std::uint64_t, int> free_space(const std::filesystem::path& folder) override {
    struct statvfs st {};
    // A bare file name has an empty parent path, which statvfs would reject, so it is taken as the
    // current folder.
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return err(errno);
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 give 4096000. The cast comes
    // first so that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }
};

// A write that failed before its rename: its temporary file, which may be as large as a whole
// store, is removed at once rather than left to fill the disk. A file that cannot be removed
// stays; the write's own errno is answered.
Result<void, int> dropping_temp(BackupFiles& files, const std::filesystem::path& temp, int error) {
  (void)files.remove(temp);
  return err(error);
}

}  // namespace

BackupFiles& system_backup_files() {
  // Stateless: every call goes straight to the operating system.
  static SystemBackupFiles files;
  return files;
}

std::filesystem::path temp_path_for(const std::filesystem::path& file) {
  std::filesystem::path temp = file;
  temp += ".tmp";
  return temp;
}

Result<std::size_t, int> read_up_to(BackupFiles& files, int fd, std::uint8_t* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // One read may answer less than asked, so the loop goes on: for size 10, reads of 4 and 6 give
    // 10, while 4 and then 0 give 4. A short count is therefore the end of the file, not an error.
    auto n = files.read(fd, into + done, size - done);
    if (!n.ok()) return err(n.error());
    if (n.value() == 0) break;
    done += n.value();
  }
  return done;
}

Result<void, int> replace_through_temp(BackupFiles& files, const std::filesystem::path& target,
                                       std::initializer_list<std::span<const std::uint8_t>> parts) {
  // The lambda selects the TempFiller overload, which calls it before returning, so capturing the
  // parts by reference is sound. An empty list produces an empty target.
  return replace_through_temp(files, target, [&](int fd) -> Result<void, int> {
    for (std::span<const std::uint8_t> part : parts) {
      if (auto w = files.write(fd, part); !w.ok()) return err(w.error());
    }
    return {};
  });
}

Result<void, int> replace_through_temp(BackupFiles& files, const std::filesystem::path& target,
                                       const TempFiller& fill) {
  const std::filesystem::path temp = temp_path_for(target);
  // Running the steps in a lambda called on the spot lets each one return early while the removal
  // of the temporary file stays in a single place below.
  auto written = [&]() -> Result<void, int> {
    auto fd = files.create(temp);
    if (!fd.ok()) return err(fd.error());
    if (auto filled = fill(fd->get()); !filled.ok()) return filled;
    if (auto s = files.fsync(fd->get()); !s.ok()) return s;
    // Closed explicitly because close can still report an error, which must stop the rename.
    if (!fd->close()) return err(errno);
    return files.rename(temp, target);
  }();
  if (!written.ok()) return dropping_temp(files, temp, written.error());
  // The file's bytes are on disk; only the folder sync makes the new name itself survive a
  // power cut, so a write is not reported done without it.
  return files.sync_folder(target.parent_path());
}

Result<void, int> copy_through_temp(BackupFiles& files, const std::filesystem::path& source,
                                    const std::filesystem::path& target) {
  const std::filesystem::path temp = temp_path_for(target);
  if (auto c = files.copy(source, temp); !c.ok()) return dropping_temp(files, temp, c.error());
  if (auto r = files.rename(temp, target); !r.ok()) return dropping_temp(files, temp, r.error());
  // The target already has its new contents here, so an error from this sync does not mean that
  // the old file is still in place.
  return files.sync_folder(target.parent_path());
}

}  // namespace qiv
