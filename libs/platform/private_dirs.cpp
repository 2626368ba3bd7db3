#include "libs/platform/private_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "libs/platform/unique_fd.h"

namespace qiv {

Result<void, MakeDirError> make_private_dirs(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::is_directory(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else, who syncs it
      return err(MakeDirError{*it, errno});
    }
    // Best effort, as every folder sync: the folder exists either way.
    sync_folder(it->parent_path());
  }
  if (!std::filesystem::is_directory(dir, ec)) return err(MakeDirError{dir, ENOTDIR});
  return {};
}

}  // namespace qiv
