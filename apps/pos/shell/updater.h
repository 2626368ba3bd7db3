// The updater plug-in. It exists only when this build names an update feed and the minisign
// key that signs its installers; otherwise nothing is registered, every updater call then
// fails with "plugin updater not found", and the page says that automatic updates are not
// set up. Setup registers it first. The calls:
//   updater:check                 → {version, currentVersion, date, body} when the feed offers
//                                   a newer version, else null; remembers the offer
//   updater:download              → downloads the offered installer beside the executable and
//                                   checks its signature; null
//   updater:install               → puts the downloaded installer in place of the executable; null
//   updater:download_and_install  → both; null
//   updater:progress              → {contentLength, received, started} of the current or last
//                                   download (contentLength null when the feed sent none)
// The long calls run on the updater's own thread and answer when done; the page polls
// updater:progress meanwhile. The restart afterwards is the process plug-in's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

struct UpdaterConfig {
  std::string endpoint;         // HTTPS address of the manifest
  std::string pubkey;           // minisign public key (base64 of the key file, or its key line)
  std::string ca_file;          // a test build's CA for its stand-in feed; empty: the system's
  std::string current_version;  // the running version
  std::filesystem::path install_path;  // the executable an update replaces
};

// This build's updater: from a test build's test_settings["updater"] {endpoint, pubkey,
// caFile} when present, else from the build settings. Nullopt (no updater) when the build
// leaves the updater out or the endpoint or the key is empty.
std::optional<UpdaterConfig> updater_config(const nlohmann::json& test_settings,
                                            const std::filesystem::path& install_path);

// Registers the calls above when `config` is set; nothing otherwise.
void register_updater(ShellPlugins& plugins, const std::optional<UpdaterConfig>& config);

}  // namespace qiv
