/*
 * Decides where the data directory lies and spells the names inside it. resolve_data_dir only
 * computes a path from the environment; ensure_private_dir is the step that creates folders, and
 * the path helpers merely join names, so a returned path says nothing about whether the file
 * exists.
 */
#include "libs/core/common/data_dir.h"

#include <cstdlib>
#include <cstring>

#include "libs/platform/private_dirs.h"

namespace qiv {

Result<std::filesystem::path, std::string> resolve_data_dir(const EnvLookup& env) {
  // The override is used exactly as given, without the identifier appended. A variable that is set
  // but empty counts as unset.
  if (auto over = env("QIV_DATA_DIR"); over && !over->empty()) {
    return std::filesystem::path(*over);
  }
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is passed over in favour of HOME, since it would make the data folder
  // depend on the current directory.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    auto home = env("HOME");
    if (!home || home->empty()) {
      return err(std::string("the data folder cannot be found: HOME is not set"));
    }
    base = std::filesystem::path(*home) / ".local" / "share";
  }
  // With HOME=/home/user and no other variable set, the base is /home/user/.local/share and the
  // identifier becomes the last folder.
  return base / std::string(kAppIdentifier);
}

Result<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  // Private from the moment it exists, whatever the umask; its name synced in its parent.
  auto made = make_private_dirs(dir);
  if (made.ok()) return {};
  // Names the folder that failed, which may be a missing parent and not dir itself.
  return err(made.error().folder.string() + ": " + std::strerror(made.error().error));
}

std::filesystem::path database_path(const std::filesystem::path& d) { return d / "pharmacy.db"; }
std::filesystem::path set_aside_database_path(const std::filesystem::path& d, std::int64_t ms) {
  // The milliseconds keep files set aside at different times from sharing a name.
  return d / ("pharmacy.db.set-aside-" + std::to_string(ms));
}
std::filesystem::path keystore_path(const std::filesystem::path& d) { return d / "keystore.json"; }
std::filesystem::path catalog_path(const std::filesystem::path& d) { return d / "catalog.db"; }
std::filesystem::path tax_rules_path(const std::filesystem::path& d) { return d / "tax-rules.json"; }
std::filesystem::path cloud_file_path(const std::filesystem::path& d) { return d / "cloud.json"; }
std::filesystem::path counter_file_path(const std::filesystem::path& d) { return d / "counter.json"; }
std::filesystem::path lan_hub_path(const std::filesystem::path& d) { return d / "lan-hub.json"; }
std::filesystem::path fiscal_token_path(const std::filesystem::path& d) { return d / "fiscal-token.json"; }
std::filesystem::path fiscal_status_path(const std::filesystem::path& d) { return d / "fiscal-status.json"; }
std::filesystem::path backups_dir(const std::filesystem::path& d) { return d / "backups"; }
std::filesystem::path logs_dir(const std::filesystem::path& d) { return d / "logs"; }
std::filesystem::path autostart_choice_path(const std::filesystem::path& d) { return d / "autostart.txt"; }
std::filesystem::path webview_dir(const std::filesystem::path& d) { return d / "webview"; }

}  // namespace qiv
