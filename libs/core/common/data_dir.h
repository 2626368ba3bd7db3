// The data directory and the names in it. One helper per name: no other code spells a path
// inside the data directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "libs/platform/env_lookup.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::string_view kAppIdentifier = "com.kelvo.pharmacypos";

// QIV_DATA_DIR when set; else $XDG_DATA_HOME (if absolute) or ~/.local/share, joined with the
// identifier. The error text says why it cannot be resolved (no HOME).
Result<std::filesystem::path, std::string> resolve_data_dir(const EnvLookup& env = process_env);

// Creates the folder and each missing parent with mode 0700, each synced into its parent
// (make_private_dirs); an existing folder is left as it is. The error text names the folder
// and the reason.
Result<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

std::filesystem::path database_path(const std::filesystem::path& data_dir);
// pharmacy.db.set-aside-<ms>: where a store's stray files are moved before a new database is
// made in their place; each keeps its own suffix (-wal, -shm, -journal) after the name.
std::filesystem::path set_aside_database_path(const std::filesystem::path& data_dir, std::int64_t ms);
std::filesystem::path keystore_path(const std::filesystem::path& data_dir);
std::filesystem::path catalog_path(const std::filesystem::path& data_dir);
std::filesystem::path tax_rules_path(const std::filesystem::path& data_dir);
std::filesystem::path cloud_file_path(const std::filesystem::path& data_dir);
std::filesystem::path counter_file_path(const std::filesystem::path& data_dir);
std::filesystem::path lan_hub_path(const std::filesystem::path& data_dir);
std::filesystem::path fiscal_token_path(const std::filesystem::path& data_dir);
std::filesystem::path fiscal_status_path(const std::filesystem::path& data_dir);
std::filesystem::path backups_dir(const std::filesystem::path& data_dir);
std::filesystem::path logs_dir(const std::filesystem::path& data_dir);
std::filesystem::path autostart_choice_path(const std::filesystem::path& data_dir);
// Where the window's web view keeps its page storage and cache.
std::filesystem::path webview_dir(const std::filesystem::path& data_dir);

}  // namespace qiv
