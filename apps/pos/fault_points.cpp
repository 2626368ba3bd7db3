/*
 * Wraps the system's backup files so that one chosen rename ends the process. The factory reads
 * the file name from the test settings and builds the wrapper only when there is one. The wrapper
 * hands its calls straight to the system's files, and only rename looks at its arguments first.
 */
#include "apps/pos/fault_points.h"

#include <signal.h>
#include <unistd.h>

#include <string>

namespace qiv {
namespace {

// The system's files, but a rename onto a file named `target` kills the program first.
class KillBeforeRename final : public BackupFiles {
 public:
  explicit KillBeforeRename(std::string target) : target_(std::move(target)) {}

  Result<Opened, int> open(const std::filesystem::path& file) override { return system_.open(file); }
  Result<std::size_t, int> read(int fd, std::uint8_t* into, std::size_t size) override {
    return system_.read(fd, into, size);
  }
  Result<Appending, int> open_append(const std::filesystem::path& file) override { return system_.open_append(file); }
  Result<UniqueFd, int> create(const std::filesystem::path& file) override { return system_.create(file); }
  Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) override { return system_.write(fd, bytes); }
  Result<void, int> fsync(int fd) override { return system_.fsync(fd); }
  Result<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Only the last part of the destination path is compared: "keystore.json" matches
    // /data/keystore.json but not /data/keystore.json.tmp. SIGKILL cannot be caught, so no
    // destructor or cleanup runs and the source file stays under its old name.
    if (to.filename() == target_) ::kill(::getpid(), SIGKILL);
    return system_.rename(from, to);
  }
  Result<void, int> remove(const std::filesystem::path& file) override { return system_.remove(file); }
  Result<void, int> copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return system_.copy(from, to);
  }
  Result<void, int> sync_folder(const std::filesystem::path& folder) override { return system_.sync_folder(folder); }
  Result<std::uint64_t, int> free_space(const std::filesystem::path& folder) override {
    return system_.free_space(folder);
  }

 private:
  // A reference, not a copy: the wrapper does not own the system's files, which must outlive it.
  BackupFiles& system_ = system_backup_files();
  std::filesystem::path target_;
};

}  // namespace

std::shared_ptr<BackupFiles> fault_point_files(const nlohmann::json& test_settings) {
  if (!test_settings.is_object()) return nullptr;
  auto target = test_settings.find("killBeforeRenameOnto");
  // A missing key, a value that is not text and an empty name all mean no fault point. The type is
  // tested before get, which would throw on another type.
  if (target == test_settings.end() || !target->is_string() || target->get<std::string>().empty()) return nullptr;
  return std::make_shared<KillBeforeRename>(target->get<std::string>());
}

}  // namespace qiv
