// Facilities of the running program that command bodies use besides AppState: where the
// program is installed, and the test-build settings of this executable.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qiv {

struct CommandServices {
  // The executable's path, resolved once at start (what a restart runs and autostart names).
  std::filesystem::path install_path;
  // Settings only a test build carries (network-time sites, dialog answers, …); empty object
  // in a shipped build.
  nlohmann::json test_settings = nlohmann::json::object();
};

}  // namespace qiv
