// Facilities of the running program that command bodies use besides AppState: where the
// program is installed, where saved files go, and the test-build settings of this executable.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "apps/pos/save_location.h"
#include "libs/core/common/backup_files.h"

namespace qiv {

struct CommandServices {
  // The executable's path, resolved once at start (what a restart runs and autostart names).
  std::filesystem::path install_path;
  // Where save_file puts a file; set by the host before it takes calls. Null: nowhere (a
  // command runner without a host), and save_file fails.
  std::shared_ptr<SaveLocations> save_locations;
  // The file creation mask the program was started with, for files made for the user (the
  // program's own files are private, so it runs with 077 itself).
  mode_t user_umask = 022;
  // Settings only a test build carries (network-time sites, dialog answers, …); empty object
  // in a shipped build.
  nlohmann::json test_settings = nlohmann::json::object();
  // The files a restore works with when a test build's settings name a fault point
  // (fault_points.h); null: the system's.
  std::shared_ptr<BackupFiles> restore_files;
};

}  // namespace qiv
