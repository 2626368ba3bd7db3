// One running program per data directory: an flock on a lock file decides, and a Unix socket
// beside it carries a second start's arguments to the running instance, which brings its
// window forward. A stale socket never blocks a start; both files are close-on-exec so a
// restarted image takes them afresh.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/platform/result.h"

namespace qiv {

class SingleInstance {
 public:
  using SecondStart = std::function<void(std::vector<std::string> args)>;

  // The primary instance, or nullptr when another instance runs (the arguments were handed
  // over and this process should exit 0).
  static Result<std::unique_ptr<SingleInstance>, std::string> acquire(
      const std::filesystem::path& data_dir, const std::vector<std::string>& args);
  ~SingleInstance();

  // Starts listening for second starts; the callback runs on a background thread.
  void listen(SecondStart on_second_start);

  // Folder of the lock and socket: $XDG_RUNTIME_DIR, else a private folder under /tmp.
  static std::filesystem::path runtime_dir();
  static std::string key_for(const std::filesystem::path& data_dir);

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
};

}  // namespace qiv
