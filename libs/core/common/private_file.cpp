/*
 * Reads and writes whole files through raw descriptors and hands failures back as text made from
 * errno. Both writers go through write_and_sync, which creates, restricts, fills and fsyncs one
 * file. replace_file runs it on the temporary file and renames only once it has succeeded;
 * write_file_in_place runs it on the target itself, so the old content is gone as soon as the file
 * is opened.
 */
#include "libs/core/common/private_file.h"

#include "libs/platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace qiv {
namespace {

Result<void, std::string> write_and_sync(const std::filesystem::path& file, std::string_view bytes) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return err(system_text(errno));
  // An older file of the same name may have been made with looser permissions.
  if (::fchmod(fd.get(), 0600) != 0) return err(system_text(errno));
  if (!write_all(fd.get(), bytes.data(), bytes.size())) return err(system_text(errno));
  if (::fsync(fd.get()) != 0) return err(system_text(errno));
  // Closed by hand because some file systems report a failed write only at close.
  if (!fd.close()) return err(system_text(errno));
  return {};
}

}  // namespace

Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Copied at once, since later calls may overwrite errno before both fields are built.
    int e = errno;
    return err(FileReadError{e == ENOENT, system_text(e)});
  }
  std::string text;
  char chunk[4096];
  while (true) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(FileReadError{false, system_text(errno)});
    }
    // Zero bytes means end of file, so an empty file gives an empty string, not an error.
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

Result<void, std::string> replace_file(const std::filesystem::path& target,
                                       const std::filesystem::path& temp, std::string_view bytes) {
  auto written = write_and_sync(temp, bytes);
  if (!written.ok()) return written;
  // rename cannot cross file systems, so both paths must lie on the same one.
  if (::rename(temp.c_str(), target.c_str()) != 0) return err(system_text(errno));
  // The rename has happened: a folder that cannot be synced does not undo it, so it is not
  // reported as a failure.
  sync_folder(target.parent_path());
  return {};
}

Result<void, std::string> write_file_in_place(const std::filesystem::path& target, std::string_view bytes) {
  return write_and_sync(target, bytes);
}

Result<bool, std::string> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so a link whose target is missing answers false.
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return err(system_text(errno));
}

std::filesystem::path with_json_extension(const std::filesystem::path& file, std::string_view extension) {
  std::filesystem::path out = file;
  // Only the last extension is swapped: "a.json" with "json.tmp" becomes "a.json.tmp".
  out.replace_extension(std::string(".") + std::string(extension));
  return out;
}

}  // namespace qiv
