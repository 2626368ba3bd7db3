/*
 * Replaces a file's content in one step, over a small set of system calls that answer errno
 * values. The replacement creates a randomly named file beside the target, fills, syncs and closes
 * it, renames it over the target, then syncs the folder. Up to the rename the target is untouched,
 * so a failure only has the temporary file to clear away.
 */
#include "apps/pos/save_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <array>
#include <cerrno>
#include <string>

#include "libs/platform/hex_text.h"
#include "libs/platform/random_bytes.h"

namespace qiv {
namespace {

class SystemSaveFiles final : public SaveFiles {
 public:
  std::optional<std::filesystem::path> downloads_folder() override {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // An empty name counts as none, since a file name joined to it would land in the current
    // directory.
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    return std::filesystem::path(folder);
  }

  Result<std::optional<mode_t>, int> mode_of(const std::filesystem::path& path) override {
    struct stat st {};
    // The mask drops the file type bits: a regular file's 0100644 becomes 0644. stat follows
    // symbolic links, so a link answers its target's mode.
    if (::stat(path.c_str(), &st) == 0) return std::optional<mode_t>(st.st_mode & 07777);
    if (errno == ENOENT) return std::optional<mode_t>();
    return err(errno);
  }

  Result<UniqueFd, int> create_new(const std::filesystem::path& file, mode_t mode) override {
    // Opened for the owner alone, so nobody else can open the file before fchmod sets the wanted
    // mode.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return err(errno);
    // The creation mask never widens a mode; fchmod sets it exactly.
    if (::fchmod(fd.get(), mode) != 0) {
      // Kept before unlink, which may overwrite errno.
      int e = errno;
      ::unlink(file.c_str());
      return err(e);
    }
    return fd;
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

  // The qualifier is needed: a bare sync_folder here would find this member and call itself.
  void sync_folder(const std::filesystem::path& folder) override { qiv::sync_folder(folder); }
};

// ".saving-<16 hex>.tmp": hidden, and short whatever the target's name, so it never runs
// into the longest name the folder allows.
Result<std::filesystem::path, int> temp_name_in(const std::filesystem::path& folder) {
  std::array<std::uint8_t, 8> random{};
  if (!fill_random(random)) return err(EIO);
  return folder / (".saving-" + hex_lower(random.data(), random.size()) + ".tmp");
}

Result<void, int> fill_and_sync(SaveFiles& files, UniqueFd fd, std::span<const std::uint8_t> bytes) {
  if (auto w = files.write(fd.get(), bytes); !w.ok()) return w;
  if (auto s = files.fsync(fd.get()); !s.ok()) return s;
  // Closed explicitly because close can report a late write error, which must stop the save before
  // the rename.
  if (!fd.close()) return err(errno);
  return {};
}

}  // namespace

SaveFiles& system_save_files() {
  // Stateless: every call goes straight to the operating system.
  static SystemSaveFiles files;
  return files;
}

Result<void, int> replace_file_with(SaveFiles& files, const std::filesystem::path& target,
                                    std::span<const std::uint8_t> bytes, mode_t mode) {
  // The temporary file shares the target's folder because rename cannot cross file systems.
  const std::filesystem::path folder = target.parent_path();
  std::filesystem::path temp;
  std::optional<UniqueFd> fd;
  // A name already taken (a leftover of another run, or another save at this moment) is
  // simply passed over.
  for (int attempt = 0; !fd; ++attempt) {
    auto name = temp_name_in(folder);
    if (!name.ok()) return err(name.error());
    auto created = files.create_new(name.value(), mode);
    if (created.ok()) {
      temp = std::move(name).value();
      fd.emplace(std::move(created).value());
    } else if (created.error() != EEXIST || attempt == 16) {
      return err(created.error());
    }
  }
  auto written = fill_and_sync(files, std::move(*fd), bytes);
  if (written.ok()) written = files.rename(temp, target);
  // Covers a failed write, sync, close or rename alike; the removal's own result is ignored so the
  // caller gets the first error.
  if (!written.ok()) {
    (void)files.remove(temp);
    return written;
  }
  files.sync_folder(folder);
  return {};
}

}  // namespace qiv
