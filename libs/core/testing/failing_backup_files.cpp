/*
 * Passes file operations on to the system's implementation, but first counts the call and checks
 * it against one planned fault. A test plans the fault with fail(), and each override asks step()
 * before doing any work, so a failing call is counted yet leaves the disk alone. The counts run
 * for the life of the object and are not reset by fail().
 */
#include "libs/core/testing/failing_backup_files.h"

namespace qiv::testing {

// Turns a count from now into an absolute call number: after 3 writes, fail(Op::Write, 2, e)
// stores 5, so the fourth write passes and the fifth fails. A second fail() replaces the first.
void FailingBackupFiles::fail(Op op, int nth, int error) {
  fault_ = Fault{op, calls(op) + static_cast<std::size_t>(nth), error};
}

std::optional<int> FailingBackupFiles::step(Op op) {
  std::size_t n = ++calls_[static_cast<std::size_t>(op)];
  // Equality makes the fault strike once; the count has moved on by the next call of that
  // operation.
  if (fault_ && fault_->op == op && fault_->at == n) return fault_->error;
  return std::nullopt;
}

Result<BackupFiles::Opened, int> FailingBackupFiles::open(const std::filesystem::path& file) {
  if (auto e = step(Op::Open)) return err(*e);
  return system_backup_files().open(file);
}

Result<std::size_t, int> FailingBackupFiles::read(int fd, std::uint8_t* into, std::size_t size) {
  if (auto e = step(Op::Read)) return err(*e);
  auto n = system_backup_files().read(fd, into, size);
  // Adds what the read returned, which can be less than the size asked for; failed reads add
  // nothing.
  if (n.ok()) bytes_read_ += n.value();
  return n;
}

Result<UniqueFd, int> FailingBackupFiles::create(const std::filesystem::path& file) {
  if (auto e = step(Op::Create)) return err(*e);
  return system_backup_files().create(file);
}

Result<BackupFiles::Appending, int> FailingBackupFiles::open_append(const std::filesystem::path& file) {
  if (auto e = step(Op::OpenAppend)) return err(*e);
  return system_backup_files().open_append(file);
}

Result<void, int> FailingBackupFiles::write(int fd, std::span<const std::uint8_t> bytes) {
  if (auto e = step(Op::Write)) return err(*e);
  return system_backup_files().write(fd, bytes);
}

Result<void, int> FailingBackupFiles::fsync(int fd) {
  if (auto e = step(Op::Fsync)) return err(*e);
  return system_backup_files().fsync(fd);
}

Result<void, int> FailingBackupFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = step(Op::Rename)) return err(*e);
  return system_backup_files().rename(from, to);
}

Result<void, int> FailingBackupFiles::remove(const std::filesystem::path& file) {
  if (auto e = step(Op::Remove)) return err(*e);
  return system_backup_files().remove(file);
}

Result<void, int> FailingBackupFiles::copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = step(Op::Copy)) return err(*e);
  // The copy runs inside the system's object, so its own reads add nothing to bytes_read_.
  return system_backup_files().copy(from, to);
}

Result<void, int> FailingBackupFiles::sync_folder(const std::filesystem::path& folder) {
  if (auto e = step(Op::SyncFolder)) return err(*e);
  return system_backup_files().sync_folder(folder);
}

Result<std::uint64_t, int> FailingBackupFiles::free_space(const std::filesystem::path& folder) {
  if (auto e = step(Op::FreeSpace)) return err(*e);
  return system_backup_files().free_space(folder);
}

}  // namespace qiv::testing
