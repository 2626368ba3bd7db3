// The program: the shell is built in a fixed order (single instance, opener, dialogs,
// process, setup hook, command handler, window-event hook), the application context is made
// on an 8 MiB-stack thread, then the shell runs: the window host when a display opens, the
// serve host with --serve or without a display. The process ends with _exit once the close
// completes.
#pragma once

#include <nlohmann/json.hpp>

namespace qiv {

// `test_settings` is empty in a shipped build; a test build passes what its harness set.
int run_app(int argc, char** argv, nlohmann::json test_settings);

}  // namespace qiv
