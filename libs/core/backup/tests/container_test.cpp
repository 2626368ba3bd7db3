/*
 * Checks the backup container from both ends: written files are compared byte for byte with
 * containers assembled by hand, and hand-damaged files are given to the reader. The layout is an
 * eight-byte header, a four-byte manifest length, the JSON manifest, then the database image. The
 * fixture holds one image and a manifest whose size and digest match it, and the container tests
 * build their variants from that pair. File operations can go through a BackupFiles object, so a
 * test can count them, make one fail, or alter the image during a copy. The last test ties backup
 * kinds to file names.
 */
#include "libs/core/backup/container.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "libs/core/backup/names.h"
#include "libs/core/testing/backup_bytes.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::FailingBackupFiles;
using testing::read_backup_file;

using testing::read_file;
using testing::write_file;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A container assembled by hand, so a test can put any manifest text in it.
std::string container(const std::string& manifest, const std::string& image) {
  std::string out(kBackupHeader.begin(), kBackupHeader.end());
  auto n = static_cast<std::uint32_t>(manifest.size());
  // The length goes in lowest byte first, whatever the machine's own byte order: a manifest of 300
  // bytes (0x012c) gives the bytes 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
  return out + manifest + image;
}

// Gives each test its own folder and a matching image and manifest. A test that changes the image
// must also bring the manifest's size and digest into line, unless the mismatch is what it checks.
class BackupContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at the same time out of each
    // other's folders. The folder is still cleared first, because a killed run may have left one
    // under the same id.
    root_ = fs::temp_directory_path() / ("qiv-container-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // The values run 7, 138, 13 and so on. As 131 is odd, the sequence takes 256 steps to repeat,
    // so all byte values occur in the image, zero and the line endings among them.
    for (int i = 0; i < 3000; ++i) image_.push_back(static_cast<char>((i * 131 + 7) % 256));
    manifest_.store_id = "store-1";
    manifest_.created_at = 1735689599999;
    manifest_.kind = "manual";
    manifest_.app_version = "0.2.4";
    manifest_.recovery_wrapped = "5153533101";
    // Size and digest are taken from the image just filled, so these two lines have to stay after
    // the loop. The reader compares both with the bytes it finds.
    manifest_.db_size = image_.size();
    manifest_.db_sha256 = sha256_hex(bytes_of(image_));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::string image_;
  BackupManifest manifest_;
};

TEST_F(BackupContainerTest, WritesTheLayoutPrivatelyAndReadsItBack) {
  const fs::path file = root_ / "backups" / "manual-20241231-235959.qivbak";
  ASSERT_TRUE(write_backup_file(file, manifest_, bytes_of(image_)).ok());

  const std::string text = manifest_text(manifest_);
  // The text is compared as a whole, which fixes the order of the keys, the lack of white space
  // and the null for an unset wrap. A change to any of them changes the bytes of new backups.
  EXPECT_EQ(text, R"({"format":1,"storeId":"store-1","createdAt":1735689599999,"kind":"manual",)"
                  R"("appVersion":"0.2.4","recoveryWrapped":"5153533101","escrowWrapped":null,)"
                  R"("dbSize":3000,"dbSha256":")" + manifest_.db_sha256 + R"("})");
  EXPECT_EQ(read_file(file), container(text, image_));
  EXPECT_EQ(read_file(file).substr(0, 8), std::string("QIVBAK\x01\x0a", 8));
  EXPECT_FALSE(fs::exists(temp_path_for(file)));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that stat reports in the same field and leaves the
  // permissions: read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The fixture made only the folder above this one, so the mode seen here is the one the write
  // gave it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto read = read_backup_file(file);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(manifest_text(read->manifest), text);
  EXPECT_EQ(read->image, bytes_of(image_));
}

// The system's files, except that the image's file is rewritten by `change` right after its
// first chunk is read: an image that changes its length while it is copied.
class ChangingImageFiles final : public BackupFiles {
 public:
  ChangingImageFiles(fs::path image, std::function<void(const fs::path&)> change)
      : image_(std::move(image)), change_(std::move(change)) {}
  Result<Opened, int> open(const fs::path& file) override { return base_.open(file); }
  Result<std::size_t, int> read(int fd, std::uint8_t* into, std::size_t size) override {
    // The read comes before the change, so the caller gets its first chunk from the unchanged file
    // and can meet the new length only afterwards.
    auto n = base_.read(fd, into, size);
    // One change per object: without the flag, the appending change would add another byte at
    // every read.
    if (!changed_) {
      changed_ = true;
      change_(image_);
    }
    return n;
  }
  Result<Appending, int> open_append(const fs::path& file) override { return base_.open_append(file); }
  Result<UniqueFd, int> create(const fs::path& file) override { return base_.create(file); }
  Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) override { return base_.write(fd, bytes); }
  Result<void, int> fsync(int fd) override { return base_.fsync(fd); }
  Result<void, int> rename(const fs::path& from, const fs::path& to) override { return base_.rename(from, to); }
  Result<void, int> remove(const fs::path& file) override { return base_.remove(file); }
  Result<void, int> copy(const fs::path& from, const fs::path& to) override { return base_.copy(from, to); }
  Result<void, int> sync_folder(const fs::path& folder) override { return base_.sync_folder(folder); }
  Result<std::uint64_t, int> free_space(const fs::path& folder) override { return base_.free_space(folder); }

 private:
  BackupFiles& base_ = system_backup_files();
  fs::path image_;
  std::function<void(const fs::path&)> change_;
  bool changed_ = false;
};

TEST_F(BackupContainerTest, AnImageInAFileIsHashedAsItIsCopiedInChunks) {
  // Longer than two chunks, and not a multiple of one.
  std::string image;
  for (std::size_t i = 0; i < 2 * kImageChunkBytes + 12345; ++i) {
    // Without the i / 4099 term the pattern would repeat every 256 bytes, and chunks copied twice
    // or in the wrong order could go unnoticed when the chunk size is a multiple of 256.
    image.push_back(static_cast<char>((i * 37 + i / 4099) % 256));
  }
  const fs::path image_file = root_ / "image.db";
  write_file(image_file, image);
  BackupManifest m = manifest_;
  // Size and digest are blanked so that the values checked below can come only from the copy.
  m.db_size = 0;
  m.db_sha256.clear();

  const fs::path streamed = root_ / "backups" / "manual-20241231-235959.qivbak";
  FailingBackupFiles counting;
  auto written = write_backup_file_from(streamed, m, image_file, counting);
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(written->db_size, image.size());
  EXPECT_EQ(written->db_sha256, sha256_hex(bytes_of(image)));
  // The streamed digest is SHA-256 itself: the same as another library's one-shot digest.
  std::array<unsigned char, crypto_hash_sha256_BYTES> whole{};
  crypto_hash_sha256(whole.data(), reinterpret_cast<const unsigned char*>(image.data()), image.size());
  EXPECT_EQ(written->db_sha256, hex_lower(whole.data(), whole.size()));
  // The file holds the manifest that was returned, with the final size and digest, and the image
  // follows it directly. The manifest written last therefore has to fill exactly the space of the
  // one written first.
  EXPECT_EQ(read_file(streamed), container(manifest_text(*written), image));
  // A single pass serves both the digest and the copy; hashing in a pass of its own would double
  // this count.
  EXPECT_EQ(counting.bytes_read(), image.size());  // once
  EXPECT_EQ(counting.calls(FailingBackupFiles::Op::Write), 5u);  // the manifest, three chunks, the manifest again
  EXPECT_FALSE(fs::exists(temp_path_for(streamed)));
  struct stat st {};
  ASSERT_EQ(::stat(streamed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An image whose length changes while it is copied never reaches the backup's name, and the
  // temporary file is gone.
  const std::vector<std::function<void(const fs::path&)>> changes = {
      [&](const fs::path& f) { fs::resize_file(f, image.size() - 1); },
      [&](const fs::path& f) { std::ofstream(f, std::ios::app) << 'x'; },
  };
  for (const auto& change : changes) {
    // An earlier round left this file a byte short or long, so it is written afresh. The files
    // object is new as well, because one that has made its change does not make it again.
    write_file(image_file, image);
    const fs::path other = root_ / "backups" / "manual-20250101-000000.qivbak";
    ChangingImageFiles files(image_file, change);
    auto failed = write_backup_file_from(other, m, image_file, files);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "IO_ERROR");
    // The wrong length is reported with the text of EIO, as a failed read would be.
    EXPECT_EQ(failed.error().message, "io error: Input/output error");
    // The one entry is the streamed backup made above, so the folder holds neither the target name
    // nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "backups"), fs::directory_iterator()), 1);
  }

  // The manifest written again with the image's digest fails: the same.
  write_file(image_file, image);
  FailingBackupFiles failing;
  // The first four writes are the manifest and the three chunks, so the fifth is the manifest with
  // the digest. The whole image has been copied by then, and the file must still not get its name.
  failing.fail(FailingBackupFiles::Op::Write, 5, ENOSPC);
  auto unfinished = write_backup_file_from(root_ / "backups" / "manual-20250101-000000.qivbak", m, image_file, failing);
  ASSERT_FALSE(unfinished.ok());
  EXPECT_EQ(unfinished.error().message, "io error: No space left on device");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "backups"), fs::directory_iterator()), 1);

  auto missing = write_backup_file_from(root_ / "backups" / "manual-20250102-000000.qivbak", m, root_ / "none.db");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "io error: No such file or directory");
}

// Every way a file can be damaged, and the manifest variations a reader takes.
TEST_F(BackupContainerTest, ReadingAnswersEachFileAsItMust) {
  const std::string valid = manifest_text(manifest_);
  // Parses the good manifest, applies one edit and builds a container around the result. The
  // length field is computed from the new text, so the edit is the only difference the reader can
  // object to. An ordered_json keeps the keys in their written order.
  auto edited = [&](const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto j = nlohmann::ordered_json::parse(valid);
    edit(j);
    return container(j.dump(), image_);
  };
  std::string flipped = image_;
  // Flipping one bit keeps the length, so the size still matches and only the digest can tell.
  flipped[1234] = static_cast<char>(flipped[1234] ^ 0x10);
  std::string upper = manifest_.db_sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string padded = valid;
  // White space after the JSON is allowed, so spaces can bring the manifest to the largest
  // permitted length without changing what it says.
  padded.append(kMaxManifestBytes - valid.size(), ' ');

  struct Row {
    const char* what;
    std::string bytes;
    const char* code;  // "" when the file reads
  };
  // Refused files come first, then accepted ones. Eleven bytes is one less than the header and the
  // length field take. The repeated key is made by putting a second kind before the original
  // members. The float has the same value as the good time, so it is refused for its type alone.
  const std::vector<Row> rows = {
      {"11 bytes", container(valid, image_).substr(0, 11), "BACKUP_INVALID"},
      {"an empty file", "", "BACKUP_INVALID"},
      {"container version 2", "QIVBAK\x02\x0a" + container(valid, image_).substr(8), "BACKUP_INVALID"},
      {"another terminator", "QIVBAK\x01\x0d" + container(valid, image_).substr(8), "BACKUP_INVALID"},
      {"manifest not JSON", container("{\"format\":1,", image_), "BACKUP_INVALID"},
      {"manifest an array", container("[1]", image_), "BACKUP_INVALID"},
      {"a repeated key", container("{\"kind\":\"daily\"," + valid.substr(1), image_), "BACKUP_INVALID"},
      {"text after the manifest", container(valid + "x", image_), "BACKUP_INVALID"},
      {"no dbSha256", edited([](auto& j) { j.erase("dbSha256"); }), "BACKUP_INVALID"},
      {"no storeId", edited([](auto& j) { j.erase("storeId"); }), "BACKUP_INVALID"},
      {"format 2", edited([](auto& j) { j["format"] = 2; }), "BACKUP_INVALID"},
      {"createdAt a string", edited([](auto& j) { j["createdAt"] = "1735689599999"; }), "BACKUP_INVALID"},
      {"createdAt a float", edited([](auto& j) { j["createdAt"] = 1735689599999.0; }), "BACKUP_INVALID"},
      {"dbSize -1", edited([](auto& j) { j["dbSize"] = -1; }), "BACKUP_INVALID"},
      {"kind a number", edited([](auto& j) { j["kind"] = 3; }), "BACKUP_INVALID"},
      {"one byte appended", container(valid, image_ + "x"), "BACKUP_INVALID"},
      {"one byte short", container(valid, image_.substr(1)), "BACKUP_INVALID"},
      {"one bit flipped in the image", container(valid, flipped), "BACKUP_INVALID"},
      {"an upper-case digest", edited([&](auto& j) { j["dbSha256"] = upper; }), "BACKUP_INVALID"},
      {"wraps absent", edited([](auto& j) { j.erase("recoveryWrapped"); j.erase("escrowWrapped"); }), ""},
      {"an unknown key", edited([](auto& j) { j["note"] = {1, 2}; }), ""},
      {"an unknown kind word", edited([](auto& j) { j["kind"] = "weekly"; }), ""},
      {"white space around the manifest", container(" \n" + valid + "\t\r\n ", image_), ""},
      {"a manifest of exactly 1,000,000 bytes", container(padded, image_), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path file = root_ / "x.qivbak";
    write_file(file, row.bytes);
    auto read = read_backup_file(file);
    if (*row.code == '\0') {
      ASSERT_TRUE(read.ok()) << read.error().message;
      EXPECT_EQ(read->image, bytes_of(image_));
      EXPECT_EQ(read->manifest.created_at, manifest_.created_at);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().code, row.code);
      EXPECT_EQ(read.error().message, "this file is not a Quorvex backup, or it is damaged");
    }
  }

  // The edit removes one wrap, and the manifest already holds null for the other, so a missing key
  // and a null both have to read as no value.
  write_file(root_ / "absent.qivbak", edited([](auto& j) { j.erase("recoveryWrapped"); }));
  auto absent = read_backup_file(root_ / "absent.qivbak");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->manifest.recovery_wrapped, std::nullopt);
  EXPECT_EQ(absent->manifest.escrow_wrapped, std::nullopt);

  auto missing = read_backup_file(root_ / "missing.qivbak");
  ASSERT_FALSE(missing.ok());
  // A file that is not there is kept apart from a damaged one: it has its own code and the
  // system's message.
  EXPECT_EQ(missing.error().code, "IO_ERROR");
  EXPECT_EQ(missing.error().message, "io error: No such file or directory");
}

TEST_F(BackupContainerTest, AnOversizedManifestIsRefusedBeforeAnotherByteIsRead) {
  std::string bytes(kBackupHeader.begin(), kBackupHeader.end());
  // One byte over the limit. That many spaces really follow in the file, so the refusal cannot be
  // put down to a file that ends too early.
  const std::uint32_t n = kMaxManifestBytes + 1;
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((n >> shift) & 0xff));
  bytes += std::string(n, ' ') + image_;
  write_file(root_ / "big.qivbak", bytes);

  FailingBackupFiles files;
  auto read = read_backup_file(root_ / "big.qivbak", files);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, "BACKUP_INVALID");
  // Eight bytes of header and four of length: the length alone decides. The counter runs on over
  // both calls, so the manifest reader's own twelve bytes bring it to 24.
  EXPECT_EQ(files.bytes_read(), 12u);
  EXPECT_FALSE(read_backup_manifest(root_ / "big.qivbak", files));
  EXPECT_EQ(files.bytes_read(), 24u);
}

TEST_F(BackupContainerTest, AFailedReadOfTheImageIsAnIoError) {
  const fs::path file = root_ / "x.qivbak";
  ASSERT_TRUE(write_backup_file(file, manifest_, bytes_of(image_)).ok());
  FailingBackupFiles files;
  files.fail(FailingBackupFiles::Op::Read, 4, EIO);  // header, length, manifest, then the image
  auto read = read_backup_file(file, files);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, "IO_ERROR");
  EXPECT_EQ(read.error().message, "io error: Input/output error");

  // The same failure while the header is read is a damaged file, as any short header is.
  files.fail(FailingBackupFiles::Op::Read, 1, EIO);
  read = read_backup_file(file, files);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, "BACKUP_INVALID");
}

// Names are made in UTC and cut to the second, the day or the month, not rounded. The first
// instant is one millisecond short of 2025, so rounding up or a zone ahead of UTC would show the
// wrong year. Midnight on 1 March shows the padding zeros, and 0 is the start of 1970.
TEST(BackupFileName, IsTheUtcInstantInEachKindsPattern) {
  constexpr std::int64_t kLastMsOf2024 = 1735689599999;  // 2024-12-31 23:59:59.999 UTC
  constexpr std::int64_t kFirstOfMarch = 1740787200000;  // 2025-03-01 00:00:00.000 UTC
  struct Row {
    BackupKind kind;
    std::int64_t at;
    const char* name;
  };
  const std::vector<Row> rows = {
      {BackupKind::Daily, kLastMsOf2024, "daily-2024-12-31.qivbak"},
      {BackupKind::Monthly, kLastMsOf2024, "monthly-2024-12.qivbak"},
      {BackupKind::Manual, kLastMsOf2024, "manual-20241231-235959.qivbak"},
      {BackupKind::Close, kLastMsOf2024, "close-20241231-235959.qivbak"},
      {BackupKind::PreUpdate, kLastMsOf2024, "pre-update-20241231-235959.qivbak"},
      {BackupKind::PreRestore, kLastMsOf2024, "pre-restore-20241231-235959.qivbak"},
      {BackupKind::Daily, kFirstOfMarch, "daily-2025-03-01.qivbak"},
      {BackupKind::Monthly, kFirstOfMarch, "monthly-2025-03.qivbak"},
      {BackupKind::Manual, kFirstOfMarch, "manual-20250301-000000.qivbak"},
      {BackupKind::Daily, 0, "daily-1970-01-01.qivbak"},
      {BackupKind::Monthly, 0, "monthly-1970-01.qivbak"},
      {BackupKind::PreRestore, 0, "pre-restore-19700101-000000.qivbak"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(backup_file_name(row.kind, row.at), row.name);
    // Every name made is one the listing takes back as the same kind.
    EXPECT_EQ(backup_kind_of_file_name(row.name), row.kind) << row.name;
  }
}

}  // namespace
}  // namespace qiv
