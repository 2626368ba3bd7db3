/*
 * Exercises the backups folder: listing what is in it and copying one backup out to another place.
 * The fixture makes a service state with its own data folder, and a helper writes valid containers
 * there under names the test chooses. The listing tests mix valid, damaged and foreign files and
 * check which appear, in what order and with what time. The copy tests check that name and
 * contents are verified before the destination is made, and that a failed copy leaves nothing
 * there. The last test runs both on a very large sparse container and measures memory and bytes
 * read.
 */
#include "libs/core/backup/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "libs/core/backup/container.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/sparse_backup.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::FailingBackupFiles;

using testing::read_file;
using testing::write_file;

void set_mtime_ms(const fs::path& p, std::int64_t ms) {
  std::int64_t s = ms / 1000;
  std::int64_t rest = ms % 1000;
  // Division rounds towards zero, but utimensat wants a nanosecond part from 0 to 999,999,999, so
  // a negative remainder borrows a second: -1 ms becomes second -1 plus 999 ms. The -5000 used
  // below divides evenly and borrows nothing.
  if (rest < 0) {
    --s;
    rest += 1000;
  }
  struct timespec times[2] = {{s, rest * 1000000}, {s, rest * 1000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class BackupFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qiv-backup-folder-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    state_ = new_service_state(root_ / "data", {}, MachineId{});
    backups_ = backups_dir(state_.data_dir);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A valid container named `name` in the backups folder, made at `created_at`.
  fs::path valid(const std::string& name, std::int64_t created_at, const std::string& image = "image bytes") {
    BackupManifest m;
    m.store_id = "store-1";
    m.created_at = created_at;
    m.kind = "daily";
    m.app_version = "0.2.4";
    std::vector<std::uint8_t> bytes(image.begin(), image.end());
    // Size and digest come from the image that was passed in, so the file stands up to a full
    // check. Nothing ties the name to created_at; a test may set them apart.
    m.db_size = bytes.size();
    m.db_sha256 = sha256_hex(bytes);
    const fs::path file = backups_ / name;
    // EXPECT is used because ASSERT returns without a value, which a function returning a path
    // does not allow.
    EXPECT_TRUE(write_backup_file(file, m, bytes).ok());
    return file;
  }

  fs::path root_;
  DbState state_;
  fs::path backups_;
};

TEST_F(BackupFolderTest, ListsBackupFilesByTheirNamesNewestFirst) {
  constexpr std::int64_t kDailyAt = 1740787200123;  // 2025-03-01 00:00:00.123
  const fs::path daily = valid("daily-2025-03-01.qivbak", kDailyAt);
  fs::copy_file(daily, backups_ / "monthly-2025-03.qivbak");  // the monthly copy keeps the daily's time
  valid("manual-20250301-120000.qivbak", 1740830400000);
  // A damaged file still counts, by its file time; one dated before 1970 reads as 0.
  write_file(backups_ / "manual-20250302-000000.qivbak", "QIVBAK\x01\x0a damaged");
  set_mtime_ms(backups_ / "manual-20250302-000000.qivbak", 1740900000456);
  write_file(backups_ / "close-20250101-000000.qivbak", "short");
  set_mtime_ms(backups_ / "close-20250101-000000.qivbak", -5000);
  // A format number the reader would refuse still gives the listing its time.
  {
    std::string bytes = read_file(valid("pre-update-20250301-000000.qivbak", 1740787100000));
    const std::string one = R"("format":1)";
    // The replacement is as long as the original text, so the length field in front of the
    // manifest still fits.
    bytes.replace(bytes.find(one), one.size(), R"("format":2)");
    write_file(backups_ / "pre-update-20250301-000000.qivbak", bytes);
  }
  // The two bytes after the second hyphen are not valid UTF-8. The listed name shows a replacement
  // character for each, while the listed path keeps the raw bytes and so still leads to the file.
  valid(std::string("pre-restore-\xff\xfe.qivbak"), 1740787000000);
  // All of these are copies of a valid backup, so only their names can keep them out: a different
  // ending, prefix or letter case, or nothing after the kind.
  for (const char* foreign : {"daily-2025-03-01.qivbak.tmp", "notes.txt", "old-daily.qivbak",
                              "Daily-2025-03-01.qivbak", "daily-2025-03-01.QIVBAK", "weekly-2025-03-01.qivbak",
                              "daily.qivbak"}) {
    fs::copy_file(daily, backups_ / foreign);
  }
  // The name would be listed if it belonged to a file, so a folder has to be ruled out by its
  // type.
  fs::create_directory(backups_ / "manual-folder.qivbak");

  struct Expected {
    std::string name;
    BackupKind kind;
    std::int64_t created_at;
  };
  // Newest first. The monthly copy and its daily share one time, and the monthly comes first. The
  // file dated five seconds before 1970 shows as 0 and is last.
  const std::vector<Expected> expected = {
      {"manual-20250302-000000.qivbak", BackupKind::Manual, 1740900000456},
      {"manual-20250301-120000.qivbak", BackupKind::Manual, 1740830400000},
      {"monthly-2025-03.qivbak", BackupKind::Monthly, kDailyAt},
      {"daily-2025-03-01.qivbak", BackupKind::Daily, kDailyAt},
      {"pre-update-20250301-000000.qivbak", BackupKind::PreUpdate, 1740787100000},
      {"pre-restore-\xef\xbf\xbd\xef\xbf\xbd.qivbak", BackupKind::PreRestore, 1740787000000},
      {"close-20250101-000000.qivbak", BackupKind::Close, 0},
  };
  std::vector<BackupEntry> listed = list_backup_files(backups_);
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(listed[i].name, expected[i].name);
    EXPECT_EQ(listed[i].kind, expected[i].kind);
    EXPECT_EQ(listed[i].created_at, expected[i].created_at);
  }
  EXPECT_EQ(listed[0].size, 16u);
  EXPECT_EQ(listed[0].path, backups_ / "manual-20250302-000000.qivbak");
  EXPECT_EQ(listed[3].size, fs::file_size(daily));
  EXPECT_EQ(listed[5].path, backups_ / "pre-restore-\xff\xfe.qivbak");

  EXPECT_TRUE(list_backup_files(root_ / "missing").empty());
  EXPECT_TRUE(list_backup_files(daily).empty());  // a file, not a folder
}

TEST_F(BackupFolderTest, CopyRefusesWhatIsNotABackupBeforeTouchingAFile) {
  valid("daily-2025-03-01.qivbak", 1740787200000);
  write_file(state_.data_dir / "keystore.json", "{}");
  fs::create_directories(backups_ / "sub");
  // A valid container, so this path is refused below for the folder in its name and not for its
  // contents.
  valid("sub/x.qivbak", 1);
  write_file(backups_ / "manual-20250301-000000.qivbak", "QIVBAK\x01\x0a damaged");
  const fs::path dest = root_ / "usb" / "backups";

  struct Row {
    std::string name;
    const char* code;
  };
  // The fifth name is shorter than the ending a backup must have. The last is built with an
  // explicit length of 10 to keep its zero byte; taken as a C string it would end after the first
  // letter.
  const std::vector<Row> rows = {
      {"..\\keystore.json", "BACKUP_INVALID"},
      {"../keystore.json", "BACKUP_INVALID"},
      {"sub/x.qivbak", "BACKUP_INVALID"},
      {"x.qivba", "BACKUP_INVALID"},
      {"ivbak", "BACKUP_INVALID"},
      {std::string("a\0b.qivbak", 10), "BACKUP_INVALID"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FailingBackupFiles files;
    auto copied = copy_backup_to(state_, row.name, dest, files);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().code, row.code);
    for (auto op : {FailingBackupFiles::Op::Open, FailingBackupFiles::Op::Copy, FailingBackupFiles::Op::Create}) {
      EXPECT_EQ(files.calls(op), 0u);
    }
  }

  // A damaged or missing source is reported before the destination is even made.
  auto damaged = copy_backup_to(state_, "manual-20250301-000000.qivbak", dest);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().code, "BACKUP_INVALID");
  auto missing = copy_backup_to(state_, "manual-20990101-000000.qivbak", dest);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "IO_ERROR");
  EXPECT_FALSE(fs::exists(root_ / "usb"));
}

TEST_F(BackupFolderTest, CopyReplacesThroughATemporaryFileAndLeavesTheSourceAlone) {
  const fs::path source = valid("manual-20250301-000000.qivbak", 1740787200000, std::string(5000, 'q'));
  const std::string original = read_file(source);
  const fs::path dest = root_ / "usb" / "backups";

  auto first = copy_backup_to(state_, "manual-20250301-000000.qivbak", dest);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value(), (dest / "manual-20250301-000000.qivbak").string());
  EXPECT_EQ(read_file(first.value()), original);
  struct stat st {};
  ASSERT_EQ(::stat(first.value().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The stale file is much shorter than the 5,000-byte image, so a copy that was skipped, or that
  // only wrote over its start, would show in the comparison.
  write_file(first.value(), "an older copy of another size");
  auto second = copy_backup_to(state_, "manual-20250301-000000.qivbak", dest);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(read_file(second.value()), original);
  EXPECT_FALSE(fs::exists(temp_path_for(dest / "manual-20250301-000000.qivbak")));

  // Into the backups folder itself: the file is its own destination and stays whole.
  auto onto_itself = copy_backup_to(state_, "manual-20250301-000000.qivbak", backups_);
  ASSERT_TRUE(onto_itself.ok()) << onto_itself.error().message;
  EXPECT_EQ(read_file(source), original);

  // A destination that cannot be made, or a copy that fails half-way: IO_ERROR, the source
  // untouched and nothing under the backup's name at the destination.
  write_file(root_ / "a-file", "x");
  auto unwritable = copy_backup_to(state_, "manual-20250301-000000.qivbak", root_ / "a-file" / "sub");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error().code, "IO_ERROR");
  const fs::path other = root_ / "other";
  // The two faults fall on either side of a finished temporary file: the copy fails while it is
  // being made, the rename when only the final name is lacking.
  for (const auto& [op, error] : {std::pair{FailingBackupFiles::Op::Copy, ENOSPC},
                                  std::pair{FailingBackupFiles::Op::Rename, EIO}}) {
    FailingBackupFiles files;
    files.fail(op, 1, error);
    auto failed = copy_backup_to(state_, "manual-20250301-000000.qivbak", other, files);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "io error: " + std::error_code(error, std::system_category()).message());
    // Nor is the temporary file left on the destination, which no housekeeping visits.
    EXPECT_TRUE(fs::is_empty(other));
    EXPECT_EQ(read_file(source), original);
  }
}

TEST_F(BackupFolderTest, AContainerLargerThanMemoryIsCheckedAsAStreamAndListedFromItsManifest) {
  // An image of 384 MiB that takes no disk: a check that held it would grow by as much.
  constexpr std::uint64_t kImage = 384ull << 20;
  constexpr std::uint64_t kAllowed = 128ull << 20;
  BackupManifest m;
  m.store_id = "store-1";
  m.created_at = 1740787200000;
  m.kind = "manual";
  m.app_version = "0.2.4";
  const fs::path file = backups_ / "manual-20250301-000000.qivbak";
  ASSERT_NO_FATAL_FAILURE(testing::write_sparse_backup(file, m, kImage));
  // What remains without the image: the header, the length field and the manifest.
  const std::uint64_t prefix = fs::file_size(file) - kImage;

  // Read after the sparse file is made, so that work is not counted. The figure is a high-water
  // mark, and the difference below is how far the copy pushed it up.
  const std::uint64_t peak_before = testing::peak_resident_bytes();
  FailingBackupFiles files;
  auto copied = copy_backup_to(state_, file.filename().string(), root_ / "usb", files);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().code, "BACKUP_INVALID");
  EXPECT_EQ(files.bytes_read(), prefix + kImage);  // every byte hashed, to the end
  EXPECT_LT(testing::peak_resident_bytes() - peak_before, kAllowed);
  EXPECT_FALSE(fs::exists(root_ / "usb"));

  FailingBackupFiles listing_files;
  auto listed = list_backup_files(backups_, listing_files);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].created_at, m.created_at);
  EXPECT_EQ(listed[0].size, prefix + kImage);
  // The listing stops where the image begins, so its cost does not grow with the size of the
  // store.
  EXPECT_EQ(listing_files.bytes_read(), prefix);
}

}  // namespace
}  // namespace qiv
