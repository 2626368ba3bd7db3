#include "libs/core/store/set_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/platform/unique_fd.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// The database file and the files the library keeps beside it, in the order they are moved.
constexpr std::array<std::string_view, 4> kSuffixes = {"", "-wal", "-shm", "-journal"};

fs::path with_suffix(fs::path path, std::string_view suffix) {
  path += std::string(suffix);
  return path;
}

// Whether anything at all carries the name, a dangling link included.
Result<bool, AppError> name_taken(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return err(AppError::io(path.filename().string() + ": " + system_text(errno)));
}

// The first stamp from `now_ms` on under which no name of the group is in use, so a group
// never shares its name with files set aside earlier.
Result<fs::path, AppError> free_set_aside_name(const fs::path& data_dir, std::int64_t now_ms) {
  for (std::int64_t stamp = now_ms;; ++stamp) {
    fs::path candidate = set_aside_database_path(data_dir, stamp);
    bool free = true;
    for (std::string_view suffix : kSuffixes) {
      auto taken = name_taken(with_suffix(candidate, suffix));
      if (!taken.ok()) return err(std::move(taken).error());
      if (taken.value()) {
        free = false;
        break;
      }
    }
    if (free) return candidate;
  }
}

}  // namespace

Result<bool, AppError> set_aside_stray_store_files(const fs::path& data_dir, std::int64_t now_ms) {
  const fs::path db = database_path(data_dir);
  struct stat st {};
  if (::stat(db.c_str(), &st) == 0) {
    if (st.st_size != 0) return false;  // a database: it is opened as it is
  } else if (errno != ENOENT) {
    return err(AppError::io(db.filename().string() + ": " + system_text(errno)));
  }

  std::vector<std::string_view> found;
  for (std::string_view suffix : kSuffixes) {
    auto taken = name_taken(with_suffix(db, suffix));
    if (!taken.ok()) return err(std::move(taken).error());
    if (taken.value()) found.push_back(suffix);
  }
  if (found.empty()) return false;

  auto aside = free_set_aside_name(data_dir, now_ms);
  if (!aside.ok()) return err(std::move(aside).error());

  std::string moved;
  Result<bool, AppError> outcome = true;
  for (std::string_view suffix : found) {
    fs::path from = with_suffix(db, suffix);
    fs::path to = with_suffix(aside.value(), suffix);
    // RENAME_NOREPLACE: a file that appeared under the name after the check is never replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      outcome = err(AppError::io("cannot set aside " + from.filename().string() + ": " + system_text(errno)));
      break;
    }
    moved += (moved.empty() ? "" : ", ") + from.filename().string() + " as " + to.filename().string();
  }
  if (!moved.empty()) {
    sync_folder(data_dir);
    log_warn(log_target::kDb, "store files found where a new database is to be made were set aside: " + moved);
  }
  return outcome;
}

}  // namespace qiv
