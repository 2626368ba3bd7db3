/*
 * Finds the per-user data directory from environment variables, creates it for its owner alone,
 * and names the files and folders kept in it. resolve_data_dir sees the environment only through
 * the lookup it is given, so it can be run on made-up values. The path functions at the end just
 * join names and never touch the disk, so the directory has to exist before anything is written to
 * what they return.
 */
#include "libs/core/data_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>


namespace qiv {

// Copies the value, since a later setenv may invalidate getenv's pointer. A variable set to
// nothing comes back as an empty string, not as none, so resolve_data_dir tests for both.
std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Result<std::filesystem::path, std::string> resolve_data_dir(const EnvLookup& env) {
  // The override is the data directory itself: no application folder is added below it.
  if (auto over = env("QIV_DATA_DIR"); over && !over->empty()) {
    return std::filesystem::path(*over);
  }
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and HOME is used instead.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else {
    auto home = env("HOME");
    if (!home || home->empty()) {
      return err(std::string("the data folder cannot be found: HOME is not set"));
    }
    base = std::filesystem::path(*home) / ".local" / "share";
  }
  return base / std::string(kAppIdentifier);
}

Result<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  // Each missing folder is made 0700 itself, so the data directory is private from the moment
  // it exists, whatever the process umask or the folders above it.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  // Collects from the deepest folder up: for /a/b/c with only /a there, the list is /a/b/c, /a/b.
  // A relative path ends at its empty parent, an absolute one at the root, which is its own
  // parent.
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::is_directory(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Backwards, so each parent exists before its child is made. EEXIST is accepted because another
  // process may have made the folder since the walk.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return err(it->string() + ": " + std::strerror(errno));
    }
  }
  // mkdir also answers EEXIST for a plain file, so the end result is tested here.
  if (!std::filesystem::is_directory(dir, ec)) return err(dir.string() + ": not a directory");
  return {};
}

std::filesystem::path database_path(const std::filesystem::path& d) { return d / "pharmacy.db"; }
std::filesystem::path set_aside_database_path(const std::filesystem::path& d, std::int64_t ms) {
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
