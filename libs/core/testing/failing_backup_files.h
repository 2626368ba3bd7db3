// The BackupFiles of the tests: the system's files, except that the Nth call of a chosen
// operation fails with a chosen errno (ENOSPC, EIO, ...) before touching anything. It also
// counts the calls of each operation and the bytes read. Test support only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "libs/core/common/backup_files.h"

namespace qiv::testing {

class FailingBackupFiles final : public BackupFiles {
 public:
  enum class Op { Open, Read, Create, Write, Fsync, Rename, Remove, Copy, SyncFolder, FreeSpace, OpenAppend };
  static constexpr std::size_t kOps = 11;

  // The `nth` call (counted from 1, from now) of `op` fails with `error`.
  void fail(Op op, int nth, int error);
  std::size_t calls(Op op) const { return calls_[static_cast<std::size_t>(op)]; }
  std::uint64_t bytes_read() const { return bytes_read_; }

  Result<Opened, int> open(const std::filesystem::path& file) override;
  Result<std::size_t, int> read(int fd, std::uint8_t* into, std::size_t size) override;
  Result<UniqueFd, int> create(const std::filesystem::path& file) override;
  Result<Appending, int> open_append(const std::filesystem::path& file) override;
  Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) override;
  Result<void, int> fsync(int fd) override;
  Result<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void, int> remove(const std::filesystem::path& file) override;
  Result<void, int> copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void, int> sync_folder(const std::filesystem::path& folder) override;
  Result<std::uint64_t, int> free_space(const std::filesystem::path& folder) override;

 private:
  // Counts the call; the errno when this is the call chosen to fail.
  std::optional<int> step(Op op);

  struct Fault {
    Op op;
    std::size_t at;  // the call number that fails
    int error;
  };
  std::array<std::size_t, kOps> calls_{};
  std::optional<Fault> fault_;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace qiv::testing
