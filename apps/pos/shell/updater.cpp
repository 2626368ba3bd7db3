/*
 * Runs the update sequence behind the page's updater calls: look for an offer, download and verify
 * its installer, then rename it over the executable. The handlers pass these steps to one Updater,
 * which runs them on its worker and answers through the reply. A check stores the offer, a
 * download turns that offer into a staged file, and an install consumes the staged file, so they
 * must succeed in that order. The offer, staged file and progress counters share one mutex, which
 * is not held during network transfers.
 */
#include "apps/pos/shell/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "apps/pos/shell/task_runtime.h"
#include "apps/pos/shell/update_download.h"
#include "apps/pos/shell/update_manifest.h"
#include "apps/pos/shell/update_signature.h"
#include "libs/core/common/log.h"
#include "libs/platform/unique_fd.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

constexpr std::size_t kManifestLimit = 1 << 20;

// A downloaded installer beside the executable, not yet in place. Removed unless installed.
class StagedFile {
 public:
  static Result<std::unique_ptr<StagedFile>, std::string> create(const std::filesystem::path& install_path) {
    if (install_path.empty()) return err(std::string("cannot install the update: the program's own file is unknown"));
    // The temporary file sits in the executable's own folder because rename cannot cross file
    // systems. For /opt/app/pos the template is /opt/app/.pos.update-XXXXXX, and mkostemp writes
    // the final name into the same string.
    std::string name = (install_path.parent_path() / ("." + install_path.filename().string() + ".update-XXXXXX")).string();
    // Owner-only and not executable until the signature has been checked.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      return err("cannot install the update: the program folder " + install_path.parent_path().string() +
                 " cannot be written (" + std::strerror(errno) + ")");
    }
    ::fchmod(fd, 0600);
    return std::unique_ptr<StagedFile>(new StagedFile(name, fd));
  }
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    // After a successful rename the temporary name is gone; in every other case the file is
    // removed here, which is how abandoned and refused downloads disappear.
    if (!installed_) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int fd() const { return fd_; }

  // fsync, make executable, rename over `install_path`, fsync the folder.
  Result<void, std::string> install_over(const std::filesystem::path& install_path) {
    const std::string what = "cannot install the update: ";
    // The content is flushed before the rename, so that a power cut cannot leave the program's
    // name on unwritten data. The mode is set before it too, so the install path does not briefly
    // hold a file that cannot be run.
    if (::fsync(fd_) != 0) return err(what + "cannot write it out (" + std::strerror(errno) + ")");
    if (::fchmod(fd_, 0755) != 0) return err(what + "cannot make it executable (" + std::strerror(errno) + ")");
    if (::rename(path_.c_str(), install_path.c_str()) != 0) {
      return err(what + "cannot replace " + install_path.string() + " (" + std::strerror(errno) + ")");
    }
    installed_ = true;
    sync_folder(install_path.parent_path());
    return {};
  }

 private:
  StagedFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
  bool installed_ = false;
};

struct Progress {
  bool started = false;
  std::optional<std::int64_t> content_length;
  std::int64_t received = 0;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {
    fetch_.ca_file = config_.ca_file;
    fetch_.user_agent = "Quorvex/" + config_.current_version;
  }

  // Runs `op` on the updater's thread, one operation at a time; a second one is refused.
  void run(const char* name, ReplyFn reply, Result<nlohmann::ordered_json, std::string> (Updater::*op)()) {
    {
      // Testing and setting busy_ under one lock keeps two callers from both finding the updater
      // idle.
      std::lock_guard lock(mutex_);
      if (busy_) return reply(CommandAnswer{false, "an update operation is already running"});
      busy_ = true;
    }
    worker_.submit([this, name, op, reply = std::move(reply)] {
      auto result = (this->*op)();
      {
        std::lock_guard lock(mutex_);
        // Cleared before the reply goes out, so a page that starts the next step on receiving the
        // answer is not refused.
        busy_ = false;
      }
      if (!result.ok()) {
        log_error(log_target::kApp, std::string(name) + " failed: " + result.error());
        return reply(CommandAnswer{false, result.error()});
      }
      reply(CommandAnswer{true, std::move(result.value())});
    });
  }

  // Called directly and not through run(), so it can answer while a download is busy. The counters
  // stay after the download ends, until the next one resets them.
  nlohmann::ordered_json progress() {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json out;
    out["contentLength"] = progress_.content_length ? nlohmann::ordered_json(*progress_.content_length) : nullptr;
    out["received"] = progress_.received;
    out["started"] = progress_.started;
    return out;
  }

  Result<nlohmann::ordered_json, std::string> check() {
    auto text = fetch_update_text(config_.endpoint, fetch_, kManifestLimit);
    if (!text.ok()) return err(text.error());
    auto manifest = parse_update_manifest(text.value());
    if (!manifest.ok()) return err(manifest.error());
    auto order = compare_versions(manifest.value().version, config_.current_version);
    if (!order) return err("the running version " + config_.current_version + " is not a version");
    std::lock_guard lock(mutex_);
    // With 1.4.0 running, a feed at 1.4.0 or 1.3.9 ends here. Any earlier offer and its staged
    // file are dropped, so a later install is refused.
    if (*order <= 0) {
      offered_.reset();
      staged_.reset();
      return nlohmann::ordered_json(nullptr);
    }
    // Checking again for the same version keeps a finished download. If 1.5.0 is staged and the
    // feed now has 1.6.0, the file goes, so staged_ never belongs to a version other than the one
    // in offered_.
    if (!offered_ || offered_->version != manifest.value().version) staged_.reset();
    offered_ = manifest.value();
    nlohmann::ordered_json out;
    out["body"] = offered_->notes;
    out["currentVersion"] = config_.current_version;
    out["date"] = offered_->pub_date;
    out["version"] = offered_->version;
    log_info(log_target::kApp, "update " + offered_->version + " offered by the feed");
    return out;
  }

  // Works on a copy of the offer, taken under the lock. The previous staged file is dropped at the
  // start, so a failed download leaves nothing to install.
  Result<nlohmann::ordered_json, std::string> download() {
    std::optional<UpdateManifest> offer;
    {
      std::lock_guard lock(mutex_);
      offer = offered_;
      staged_.reset();
      progress_ = Progress{};
    }
    if (!offer) return err(std::string("no update to download: check for updates first"));
    auto key = parse_minisign_public_key(config_.pubkey);
    if (!key.ok()) return err(key.error());
    auto signature = parse_minisign_signature(offer->signature);
    if (!signature.ok()) return err(signature.error());

    // Owned by this function until verification succeeds; each early return below deletes the
    // file.
    auto staged = StagedFile::create(config_.install_path);
    if (!staged.ok()) return err(staged.error());
    DownloadObserver observer;
    // The callbacks lock the mutex themselves. It is not recursive, so it must not be held around
    // download_update.
    observer.started = [this](std::optional<std::int64_t> length) {
      std::lock_guard lock(mutex_);
      progress_.started = true;
      progress_.content_length = length;
    };
    observer.progress = [this](std::size_t chunk) {
      std::lock_guard lock(mutex_);
      progress_.received += static_cast<std::int64_t>(chunk);
    };
    auto fetched = download_update(offer->url, fetch_, staged.value()->fd(), observer);
    if (!fetched.ok()) return err(fetched.error());
    auto verified = verify_minisign_file(staged.value()->fd(), signature.value(), key.value());
    if (!verified.ok()) return err("update " + offer->version + " refused: " + verified.error());

    std::lock_guard lock(mutex_);
    // The one place where staged_ is filled, after the signature check; install() relies on this
    // and does not verify again.
    staged_ = std::move(staged.value());
    log_info(log_target::kApp, "update " + offer->version + " downloaded and its signature checked");
    return nlohmann::ordered_json(nullptr);
  }

  Result<nlohmann::ordered_json, std::string> install() {
    std::lock_guard lock(mutex_);
    if (staged_ == nullptr) return err(std::string("no downloaded update to install"));
    auto done = staged_->install_over(config_.install_path);
    // Dropped on success and on failure alike, so a failed install needs a new download. This also
    // closes the write descriptor; Linux refuses to execute a file that is still open for writing.
    staged_.reset();
    if (!done.ok()) return err(done.error());
    // offered_ is set whenever staged_ is: a download needs an offer, and check() clears the file
    // along with the offer.
    log_info(log_target::kApp, "update " + offered_->version + " installed; it runs after the restart");
    return nlohmann::ordered_json(nullptr);
  }

  // Calls both steps directly, since going through run() would be refused while busy_ is set. The
  // single busy period also keeps another check from changing the offer in between.
  Result<nlohmann::ordered_json, std::string> download_and_install() {
    auto downloaded = download();
    if (!downloaded.ok()) return downloaded;
    return install();
  }

 private:
  const UpdaterConfig config_;
  // Filled in the constructor and only read afterwards, so it needs no lock.
  UpdateFetchOptions fetch_;
  std::mutex mutex_;  // guards everything below
  bool busy_ = false;
  // A check that fails leaves the previous offer in place.
  std::optional<UpdateManifest> offered_;
  std::unique_ptr<StagedFile> staged_;
  Progress progress_;
  ThreadPool worker_{1, 1};  // last: joined before the rest goes
};

// A missing key and a value that is not a string both give an empty string, which updater_config
// treats as not set.
std::string text_of(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<UpdaterConfig> updater_config(const nlohmann::json& test_settings,
                                            const std::filesystem::path& install_path) {
  if (!build::kWithUpdater) return std::nullopt;
  UpdaterConfig config;
  config.current_version = build::kVersion;
  config.install_path = install_path;
  // The test object replaces the build settings as a whole: one with an endpoint but no pubkey
  // gives no updater, not the build's key. The contains() tests come first because operator[] on a
  // const object requires the key to exist.
  if (test_settings.is_object() && test_settings.contains("updater") && test_settings["updater"].is_object()) {
    const nlohmann::json& t = test_settings["updater"];
    config.endpoint = text_of(t, "endpoint");
    config.pubkey = text_of(t, "pubkey");
    config.ca_file = text_of(t, "caFile");
  } else {
    config.endpoint = build::kUpdateEndpoint;
    config.pubkey = build::kUpdatePubkey;
  }
  if (config.endpoint.empty() || config.pubkey.empty()) return std::nullopt;
  return config;
}

void register_updater(ShellPlugins& plugins, const std::optional<UpdaterConfig>& config) {
  if (!config) return;
  // The handlers share ownership, so the Updater and its worker live as long as any handler does.
  auto updater = std::make_shared<Updater>(*config);
  plugins.add("updater:check", [updater](ShellHost&, const nlohmann::json&, ReplyFn reply) {
    updater->run("updater:check", std::move(reply), &Updater::check);
  });
  plugins.add("updater:download", [updater](ShellHost&, const nlohmann::json&, ReplyFn reply) {
    updater->run("updater:download", std::move(reply), &Updater::download);
  });
  plugins.add("updater:install", [updater](ShellHost&, const nlohmann::json&, ReplyFn reply) {
    updater->run("updater:install", std::move(reply), &Updater::install);
  });
  plugins.add("updater:download_and_install", [updater](ShellHost&, const nlohmann::json&, ReplyFn reply) {
    updater->run("updater:download_and_install", std::move(reply), &Updater::download_and_install);
  });
  plugins.add("updater:progress", [updater](ShellHost&, const nlohmann::json&, ReplyFn reply) {
    reply(CommandAnswer{true, updater->progress()});
  });
}

}  // namespace qiv
