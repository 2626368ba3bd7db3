// The program: single instance, the context, setup, then the window host when a display
// opens (or the serve host with --serve / without a display), until the close completes.
#pragma once

#include <nlohmann/json.hpp>

namespace qiv {

// `test_settings` is empty in a shipped build; a test build passes what its harness set.
int run_app(int argc, char** argv, nlohmann::json test_settings);

}  // namespace qiv
