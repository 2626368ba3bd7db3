// The setup hook: everything the program builds once at start before the page can call a
// command. The database is not opened here; the page's `startup` command does that.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/pos/app_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The status a test build ends with when its settings ask it to stop right after a fiscal
// journal line.
inline constexpr int kExitAfterJournalLine = 86;

struct SetupOutcome {
  std::shared_ptr<AppState> state;
  bool counter_mode = false;
};

// Builds the shared state in the data directory the caller resolved: the logger and the start
// line, the vendor key, the cloud settings (read once; an address that is not https is
// refused with a Warn line), the database state (no connection) with the maker keys and this
// PC's machine identity, the cloud client and "fbr" gateway when a cloud configuration
// exists, the application state, and the counter start (which logs "counter mode"). The maker
// keys are the build's, unless a test build's settings name others
// ({"keys":{"vendor":<64 hex>,"escrow":<64 hex>}}); a shipped build's settings are always
// empty. A test build whose settings carry {"fiscal":{"exitAfterJournalLine":true}} ends with
// kExitAfterJournalLine right after each fiscal journal line. The error is a build fault found before anything was built (a malformed vendor key),
// already logged: the whole line the program prints on standard error before it ends with 1.
Result<SetupOutcome, std::string> setup_app(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& install_path,
                                            const nlohmann::json& test_settings);

// Starts the detached workers of a main or stand-alone PC: housekeeping, the cloud worker
// (always) and the fiscal worker (only with a gateway). False when a thread could not start;
// the caller then stops with "failed to spawn thread".
bool start_workers(const std::shared_ptr<AppState>& state);

}  // namespace qiv
