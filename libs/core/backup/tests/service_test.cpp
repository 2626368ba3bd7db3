/*
 * Runs the backup service against a real keyed store database in a temporary folder, with the
 * clock, the waiting and the file operations replaced through a BackupContext. A backup exports
 * the store, copies the export into a container, prunes older files and, for the manual kind, adds
 * an audit row; the tests follow that path and stop it at chosen steps. Housekeeping adds the
 * daily backup, the outbox trim, the monthly copy and the removal of leftovers. The sealed cloud
 * login is tested here too, since whether one loads decides which outbox rows are trimmed. Time
 * moves only when a test or the replaced wait moves it.
 */
#include "libs/core/backup/service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/backup/container.h"
#include "libs/core/backup/folder.h"
#include "libs/core/backup/names.h"
#include "libs/core/backup/retention.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/backup_bytes.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/sparse_backup.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::FailingBackupFiles;
using testing::read_backup_file;
using Op = FailingBackupFiles::Op;

constexpr std::int64_t kNow = 1740830400000;  // 2025-03-01 12:00:00.000 UTC
constexpr std::int64_t kDay = 86'400'000;

using testing::read_file;
using testing::write_file;

// Opens a store with one product and points the service at the test's clock and files. The context
// holds the address of files_ and lambdas that use this object, so a test may change now_ or
// files_ at any moment and the next call sees it.
class BackupServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qiv-backups-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    state_ = new_service_state(root_ / "data", {}, MachineId{});
    // The key file lies in the test's own folder, so a test can take the key away by moving that
    // file, or act as another machine by naming a different one.
    state_.vault.sealer = MachineSealer(root_ / "machine.key");
    // Opened without a store first, so no housekeeping runs on the real clock.
    auto opened = open_database(state_, std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    exec("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1')");
    // The store id is set both in the database and in the state, because the database was opened
    // before it had one.
    state_.store_id = "store-1";
    exec("INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('store-1', 'store-1', 1, 1)");
    exec("INSERT INTO products (id, store_id, name, created_at, updated_at) VALUES ('p1', 'store-1', 'Panadol', 1, 1)");
    backups_ = backups_dir(state_.data_dir);
    ctx_.clock = [this] { return now_; };
    ctx_.files = &files_;
    // Waiting moves the test clock on instead of sleeping, so code that waits for a new second
    // gets there at once.
    ctx_.wait = [this](std::int64_t ms) { now_ += ms; };
    ASSERT_TRUE(redirect_logger_for_tests(root_));
  }
  void TearDown() override {
    // The connection is closed before its folder is removed, so SQLite does not close a database
    // whose files have already gone.
    state_.connection.reset();
    fs::remove_all(root_);
  }

  void exec(const std::string& sql) {
    // A failing ASSERT ends only this helper. The test itself carries on, with the failure and the
    // statement recorded.
    auto r = exec_batch(state_.connection->handle(), sql);
    ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << sql;
  }
  static nlohmann::json rows(StoreConnection& conn, const std::string& sql) {
    auto r = query_json_unguarded(conn, sql, nlohmann::json::array(), QueryMethod::All);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message()) << "\n" << sql;
    // The answer goes through text into a plain nlohmann::json, so it can be compared directly
    // with values that a test parses itself.
    return r.ok() ? nlohmann::json::parse(r.value().dump()) : nlohmann::json();
  }
  nlohmann::json rows(const std::string& sql) { return rows(*state_.connection, sql); }
  // Every row of every table of the main database.
  static nlohmann::json dump(StoreConnection& conn) {
    nlohmann::json all = nlohmann::json::object();
    // The second column is 1 when the table's definition ends in WITHOUT ROWID. SQLite's own
    // tables and virtual tables are left out.
    for (const auto& t : rows(conn, "SELECT name, sql LIKE '%WITHOUT ROWID' FROM sqlite_master WHERE type = 'table' "
                                    "AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name")) {
      const std::string name = t[0];
      // A table without rowids is read in the order of its key's first columns.
      all[name] = rows(conn, "SELECT * FROM \"" + name + "\" ORDER BY " + (t[1] == 1 ? "1, 2" : "rowid"));
    }
    return all;
  }

  // About `bytes` more of the store's file, in rows of random bytes, so its image spans chunks.
  // `bytes` of random blobs, in whole chunks and a last short one, so that the image ends where
  // the caller asked (past the schema's own pages) rather than on whatever the schema adds up to.
  void grow_store(std::uint64_t bytes) {
    exec("CREATE TABLE IF NOT EXISTS filler (b BLOB)");
    // Whole chunks first, then the rest: for two and a half chunks this gives 2 rows of a full
    // chunk and, below, one row of half a chunk.
    const std::uint64_t rows = bytes / kImageChunkBytes;
    // The recursive query yields its first row before it tests the limit, so with a count of 0 it
    // would still insert one full chunk.
    if (rows > 0) {
      exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
           ") INSERT INTO filler SELECT randomblob(" + std::to_string(kImageChunkBytes) + ") FROM n");
    }
    if (bytes % kImageChunkBytes != 0) {
      exec("INSERT INTO filler VALUES (randomblob(" + std::to_string(bytes % kImageChunkBytes) + "))");
    }
  }

  // A small valid container of `kind` made at `created_at`, as an earlier backup left it.
  fs::path earlier(BackupKind kind, std::int64_t created_at, const std::string& image = "earlier image") {
    BackupManifest m;
    m.store_id = "store-1";
    m.created_at = created_at;
    m.kind = backup_kind_word(kind);
    m.app_version = "0.2.3";
    std::vector<std::uint8_t> bytes(image.begin(), image.end());
    m.db_size = bytes.size();
    m.db_sha256 = sha256_hex(bytes);
    // The name comes from the same kind and time as the manifest. Times within one second give the
    // same name, so callers keep theirs at least a second apart to get separate files.
    const fs::path file = backups_ / backup_file_name(kind, created_at);
    EXPECT_TRUE(write_backup_file(file, m, bytes).ok());
    return file;
  }

  // The names in the backups folder, sorted.
  std::set<std::string> names() const {
    std::set<std::string> out;
    std::error_code ec;
    // With the error code passed in, a folder that does not exist gives an empty set instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(backups_, ec)) out.insert(e.path().filename().string());
    return out;
  }
  std::size_t count(BackupKind kind) const {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise, so files that are not backups are not
    // counted.
    for (const auto& name : names()) n += backup_kind_of_file_name(name) == kind;
    return n;
  }
  std::string log_text() {
    // The log is flushed first, so that lines still held back are in the file when it is read.
    flush_log();
    return read_file(logs_dir(root_) / "app.log");
  }

  fs::path root_;
  fs::path backups_;
  DbState state_;
  FailingBackupFiles files_;
  std::int64_t now_ = kNow;
  BackupContext ctx_;
};

// ---- Making --------------------------------------------------------------------------------

TEST_F(BackupServiceTest, BackupNowWritesAnImageThatOnlyTheStoresKeyOpens) {
  auto key = unlock_with_dpapi(state_.vault);
  ASSERT_TRUE(key.ok());
  auto code = new_recovery_code();
  ASSERT_TRUE(code.ok());
  ASSERT_TRUE(set_recovery_wrap(state_.vault, *key, *code).ok());
  // Only the public half is used for the wrap; the service has no need of the secret half.
  std::array<std::uint8_t, 32> escrow_public{}, escrow_secret{};
  crypto_box_keypair(escrow_public.data(), escrow_secret.data());
  ASSERT_TRUE(set_escrow_wrap(state_.vault, *key, escrow_public).ok());
  auto vault = read_keystore(state_.vault);
  ASSERT_TRUE(vault.ok());
  ASSERT_TRUE(vault->recovery_wrapped && vault->escrow_wrapped);
  // The image is hashed and copied in chunks: several of them, the last one short.
  grow_store(2 * kImageChunkBytes + kImageChunkBytes / 2);
  // Taken before the backup, so it lacks the audit row that the backup itself adds. The image has
  // to equal this dump, which means that row is written only after the export.
  const nlohmann::json live = dump(*state_.connection);

  auto entry = backup_now(state_, BackupKind::Manual, ctx_);
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry->name, "manual-20250301-120000.qivbak");
  EXPECT_EQ(entry->path, backups_ / entry->name);
  EXPECT_EQ(entry->kind, BackupKind::Manual);
  EXPECT_EQ(entry->created_at, kNow);
  EXPECT_EQ(entry->size, fs::file_size(entry->path));
  struct stat st {};
  ASSERT_EQ(::stat(backups_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(entry->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::set<std::string>{entry->name});  // no export or temporary file left

  auto read = read_backup_file(entry->path);
  ASSERT_TRUE(read.ok()) << read.error().message;
  const BackupManifest& m = read->manifest;
  EXPECT_EQ(m.store_id, "store-1");
  EXPECT_EQ(m.created_at, kNow);
  EXPECT_EQ(m.kind, "manual");
  EXPECT_EQ(m.app_version, "0.2.4");
  EXPECT_EQ(m.recovery_wrapped, vault->recovery_wrapped);
  EXPECT_EQ(m.escrow_wrapped, vault->escrow_wrapped);
  EXPECT_EQ(m.db_size, read->image.size());
  // The filler alone is two and a half chunks; the store's other pages bring the image past three.
  // With the next check, the copy must end in a short chunk.
  EXPECT_GT(m.db_size, 3 * kImageChunkBytes);
  EXPECT_NE(m.db_size % kImageChunkBytes, 0u);

  const fs::path image = root_ / "image.db";
  // The image is taken out of the container and stored as a database file of its own, since that
  // is what a restore would have to open.
  write_file(image, std::string(read->image.begin(), read->image.end()));
  {
    auto opened = open_keyed_database(image, key_literal(*key).view());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    auto quick = query_quick_check(*opened.value());
    ASSERT_TRUE(quick.ok() && quick->found());
    EXPECT_EQ(quick->value(), "ok");
    EXPECT_EQ(dump(*opened.value()), live);
  }
  std::array<std::uint8_t, 32> other_bytes{};
  randombytes_buf(other_bytes.data(), other_bytes.size());
  auto other_key = database_key_from_bytes(other_bytes);
  ASSERT_TRUE(other_key.ok());
  // The random key must be recognised as wrong, which shows that the image stays encrypted inside
  // the container. The connection opened with the right key was closed at the end of the block
  // above.
  auto refused = open_keyed_database(image, key_literal(*other_key).view());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, StoreDbError::Kind::WrongKey);

  EXPECT_NE(log_text().find(" INFO  qiv::backup: Manual backup written: manual-20250301-120000.qivbak (" +
                            std::to_string(m.db_size) + " bytes)\n"),
            std::string::npos)
      << log_text();

  // Only a manual backup is audited, with no user, device or entity.
  now_ += 5000;
  auto close = backup_now(state_, BackupKind::Close, ctx_);
  ASSERT_TRUE(close.ok()) << close.error().message;
  EXPECT_NE(log_text().find(" INFO  qiv::backup: Close backup written: close-20250301-120005.qivbak ("),
            std::string::npos);
  // Two backups have been made by now, yet the one row carries the time of the first, the manual
  // one.
  EXPECT_EQ(rows("SELECT store_id, user_id, approved_by, entity, entity_id, details, device_id, created_at "
                 "FROM audit_log WHERE action LIKE 'backup.%'"),
            nlohmann::json::parse(R"([["store-1", null, null, null, null, "{}", null, 1740830400000]])"));
}

TEST_F(BackupServiceTest, AnUnreadableVaultGivesNullWraps) {
  auto key = unlock_with_dpapi(state_.vault);
  ASSERT_TRUE(key.ok());
  auto code = new_recovery_code();
  ASSERT_TRUE(code.ok() && set_recovery_wrap(state_.vault, *key, *code).ok());
  const fs::path vault = keystore_path(state_.data_dir);
  // The key has already been unlocked. A folder in place of the vault file makes reading the wraps
  // fail, while the backup still has what it needs to encrypt the image.
  fs::rename(vault, root_ / "keystore.json.away");
  fs::create_directory(vault);

  // Called directly with the key in hand, since backup_now obtains the key itself and would need
  // the vault for that.
  auto entry = create_backup_file(state_, *state_.connection, *key, "store-1", BackupKind::PreUpdate, ctx_);
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry->name, "pre-update-20250301-120000.qivbak");
  auto read = read_backup_file(entry->path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->manifest.recovery_wrapped, std::nullopt);
  EXPECT_EQ(read->manifest.escrow_wrapped, std::nullopt);
  // The manifest writes this kind with an underscore, while the file name above has a hyphen.
  EXPECT_EQ(read->manifest.kind, "pre_update");
}

TEST_F(BackupServiceTest, WithoutAnOpenStoreOrItsKeyNothingIsWrittenOrPruned) {
  // 25 manual backups are five more than pruning keeps, so a prune that ran in spite of the
  // refusal would show in the names.
  for (int i = 0; i < 25; ++i) earlier(BackupKind::Manual, kNow - (i + 1) * 60000);
  const std::set<std::string> before = names();
  StoreConnectionPtr held;
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> undo;
    const char* code;
  };
  // Each row takes away one thing a backup needs and gives it back afterwards, so the rows do not
  // depend on one another. The first two are refused as a locked database, while the missing
  // machine key is an error of the vault.
  const std::vector<Row> rows = {
      {"no store id", [&] { state_.store_id.reset(); }, [&] { state_.store_id = "store-1"; }, "DATABASE_LOCKED"},
      {"no connection", [&] { held = std::move(state_.connection); },
       [&] { state_.connection = std::move(held); }, "DATABASE_LOCKED"},
      {"machine key file moved", [&] { fs::rename(root_ / "machine.key", root_ / "machine.key.away"); },
       [&] { fs::rename(root_ / "machine.key.away", root_ / "machine.key"); }, "VAULT_ERROR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.arrange();
    for (BackupKind kind : {BackupKind::Manual, BackupKind::PreUpdate}) {
      auto made = backup_now(state_, kind, ctx_);
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error().code, row.code);
    }
    EXPECT_EQ(names(), before);
    row.undo();
  }
}

// ---- Retention -----------------------------------------------------------------------------

TEST_F(BackupServiceTest, ATwentyFirstManualBackupDeletesTheOldestManualOnly) {
  std::vector<fs::path> manual;
  // Counting down puts the oldest, twenty minutes back, at the front, where the test later looks
  // for the file that must go.
  for (int i = 20; i >= 1; --i) manual.push_back(earlier(BackupKind::Manual, kNow - i * 60000));
  for (int i = 1; i <= 5; ++i) earlier(BackupKind::Close, kNow - i * 1000);
  earlier(BackupKind::Daily, kNow - kDay);
  // Far beyond the age limit, but the only one of its kind: age alone does not remove a
  // pre-restore backup while there are no more than thirty.
  earlier(BackupKind::PreRestore, kNow - 400 * kDay);
  std::set<std::string> expected = names();

  auto made = backup_now(state_, BackupKind::Manual, ctx_);
  ASSERT_TRUE(made.ok()) << made.error().message;
  // The new backup is the twenty-first of its kind, so one manual file leaves and one arrives. The
  // five close backups are at their own limit and must all stay.
  expected.erase(manual.front().filename().string());
  expected.insert(made->name);
  EXPECT_EQ(names(), expected);
}

TEST_F(BackupServiceTest, PreRestoreBackupsBeyondThirtyGoOnlyOnceHalfAYearOld) {
  const std::int64_t oldest = kNow;
  for (int i = 0; i < 30; ++i) earlier(BackupKind::PreRestore, oldest + i * 1000);
  now_ = oldest + 100 * kDay;
  // This makes 31, one over the number kept, but the oldest is only 100 days old, so both
  // conditions for deleting it are not yet met.
  ASSERT_TRUE(backup_now(state_, BackupKind::PreRestore, ctx_).ok());
  EXPECT_EQ(count(BackupKind::PreRestore), 31u);

  now_ = oldest + kPreRestoreMinAgeMs - 1;
  // A close backup is enough to trigger the check, because pruning covers the other kinds as well
  // as the one just made.
  ASSERT_TRUE(backup_now(state_, BackupKind::Close, ctx_).ok());
  EXPECT_EQ(count(BackupKind::PreRestore), 31u);

  // At exactly the minimum age the oldest file goes; one millisecond earlier it stayed.
  now_ = oldest + kPreRestoreMinAgeMs;
  ASSERT_TRUE(backup_now(state_, BackupKind::Close, ctx_).ok());
  EXPECT_EQ(count(BackupKind::PreRestore), 30u);
  EXPECT_FALSE(fs::exists(backups_ / backup_file_name(BackupKind::PreRestore, oldest)));
  // The next oldest stays: thirty are left, and it is a second short of the age as well.
  EXPECT_TRUE(fs::exists(backups_ / backup_file_name(BackupKind::PreRestore, oldest + 1000)));
}

TEST_F(BackupServiceTest, ADamagedManualFileCountsByItsFileTime) {
  std::vector<fs::path> manual;
  // Nineteen files, from twenty minutes back to two. The damaged one makes twenty and the new
  // backup twenty-one, so exactly one has to go.
  for (int i = 20; i >= 2; --i) manual.push_back(earlier(BackupKind::Manual, kNow - i * 60000));
  const fs::path damaged = backups_ / "manual-20250301-114930.qivbak";
  write_file(damaged, "QIVBAK\x01\x0a not a manifest");
  // Ten and a half minutes before noon, which is 11:49:30 as in the name. The time lies between
  // the files made eleven and ten minutes back, so the damaged file is neither first nor last in
  // line.
  const std::int64_t mtime_s = (kNow - 630000) / 1000;  // between the others' times
  struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, damaged.c_str(), times, 0), 0);

  ASSERT_TRUE(backup_now(state_, BackupKind::Manual, ctx_).ok());
  EXPECT_EQ(count(BackupKind::Manual), 20u);
  EXPECT_FALSE(fs::exists(manual.front()));
  EXPECT_TRUE(fs::exists(damaged));
}

TEST_F(BackupServiceTest, APreRestoreBackupNeverReplacesAnotherAndPruningKeepsTheFileJustMade) {
  auto first = backup_now(state_, BackupKind::PreRestore, ctx_);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // A name goes only down to the second, so 300 ms later the first choice would still be 120000,
  // which is taken. The service waits until the clock shows a name that is free.
  now_ += 300;  // a second restore within the same second
  auto second = backup_now(state_, BackupKind::PreRestore, ctx_);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(first->name, "pre-restore-20250301-120000.qivbak");
  EXPECT_EQ(second->name, "pre-restore-20250301-120001.qivbak");
  // The manifest's time moves along with the name: the wait carried the clock 700 ms on from the
  // 300 ms set here.
  EXPECT_EQ(second->created_at, kNow + 1000);
  const std::string first_bytes = read_file(first->path);
  EXPECT_TRUE(read_backup_file(first->path).ok());
  EXPECT_TRUE(read_backup_file(second->path).ok());

  // A clock that never moves on meets taken names only: the tries end, nothing is replaced.
  ctx_.wait = [](std::int64_t) {};
  // The clock now stands on the second file's time, so the name ending in 120001 is taken at every
  // try.
  now_ = kNow + 1000;
  auto third = backup_now(state_, BackupKind::PreRestore, ctx_);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().message, "io error: File exists");
  EXPECT_EQ(read_file(first->path), first_bytes);
  EXPECT_EQ(count(BackupKind::PreRestore), 2u);

  // A clock set back a day: the new manual backup sorts behind twenty later-dated ones, and
  // stays.
  for (int i = 0; i < 20; ++i) earlier(BackupKind::Manual, kNow + kDay + i * 1000);
  auto manual = backup_now(state_, BackupKind::Manual, ctx_);
  ASSERT_TRUE(manual.ok());
  EXPECT_TRUE(fs::exists(manual->path));
  std::vector<std::string> manual_order;
  for (const BackupEntry& e : list_backup_files(backups_)) {
    if (e.kind == BackupKind::Manual) manual_order.push_back(e.name);
  }
  // 21 files, one over the usual limit, because the file just made is exempt and none of the
  // others is deleted in its place.
  ASSERT_EQ(manual_order.size(), 21u);
  EXPECT_EQ(manual_order.back(), manual->name);
}

// ---- Housekeeping --------------------------------------------------------------------------

TEST_F(BackupServiceTest, HousekeepingMakesTheDailyThenTrimsThenCopiesTheMonthly) {
  const fs::path daily = backups_ / "daily-2025-03-01.qivbak";
  const fs::path monthly = backups_ / "monthly-2025-03.qivbak";
  // Three unsent versions of p1, one unsent p2, p3 pushed eight days ago, p4 six days ago.
  auto fill_outbox = [&] {
    exec("DELETE FROM outbox");
    for (int seq = 1; seq <= 6; ++seq) {
      // Rows 1 to 3 are versions of p1 and row 4 is p2, all unsent. Rows 5 and 6 were sent eight
      // and six days ago, either side of the age at which a linked store drops sent rows.
      const char* row = seq <= 3 ? "p1" : seq == 4 ? "p2" : seq == 5 ? "p3" : "p4";
      std::string synced = seq == 5 ? std::to_string(kNow - 8 * kDay) : seq == 6 ? std::to_string(kNow - 6 * kDay)
                                                                                : "NULL";
      exec("INSERT INTO outbox (seq, table_name, row_id, op, payload, created_at, synced_at) VALUES (" +
           std::to_string(seq) + ", 'products', '" + row + "', 'upsert', '{}', 1, " + synced + ")");
    }
  };
  const nlohmann::json untouched = nlohmann::json::parse("[[1],[2],[3],[4],[5],[6]]");
  // Without a cloud login, unsent rows that a newer version replaces are dropped, here 1 and 2.
  // Row 5 stays although it was sent eight days ago.
  const nlohmann::json superseded_gone = nlohmann::json::parse("[[3],[4],[5],[6]]");
  // With a login the rule is the other one: row 5 goes for its age, and the unsent versions are
  // all kept because they still have to be sent.
  const nlohmann::json old_synced_gone = nlohmann::json::parse("[[1],[2],[3],[4],[6]]");

  struct Row {
    const char* what;
    std::function<void()> arrange;
    const char* code;  // "" for success
    bool daily_made;
    bool monthly;
    nlohmann::json outbox;
  };
  // The outbox is trimmed only in a pass that has just made a daily backup, so the rows that find
  // one present, or fail to make one, leave it untouched. When the daily fails, the monthly copy
  // is not made either.
  const std::vector<Row> cases = {
      {"no daily, not linked", [] {}, "", true, true, superseded_gone},
      {"no daily, linked",
       [&] { ASSERT_TRUE(testing::write_cloud_login(state_, testing::cloud_login_for("store-1"))); }, "", true,
       true, old_synced_gone},
      {"daily present", [&] { earlier(BackupKind::Daily, kNow - 3600000); }, "", false, true, untouched},
      {"daily and monthly present",
       [&] {
         earlier(BackupKind::Daily, kNow - 3600000);
         fs::copy_file(daily, monthly);
       },
       "", false, true, untouched},
      {"the daily fails", [&] { files_.fail(Op::Create, 1, ENOSPC); }, "IO_ERROR", false, false, untouched},
      {"the monthly copy fails",
       [&] {
         earlier(BackupKind::Daily, kNow - 3600000);
         files_.fail(Op::Copy, 1, ENOSPC);
       },
       "IO_ERROR", false, false, untouched},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.what);
    fs::remove_all(backups_);
    fs::remove(cloud_file_path(state_.data_dir));
    // The object is replaced by assignment, which keeps its address, so the pointer in the context
    // still holds and no planned fault is carried over from the row before.
    files_ = FailingBackupFiles();
    fill_outbox();
    // Runs after the reset above, as a row may plan a fault, write a login or put a daily backup
    // in place.
    row.arrange();
    // Kept so that a pass that makes no daily can be shown to have left the existing one, or its
    // absence, as it was.
    const std::string daily_before = fs::exists(daily) ? read_file(daily) : "";

    auto pass = housekeeping(state_, ctx_);
    if (*row.code == '\0') {
      ASSERT_TRUE(pass.ok()) << pass.error().message;
    } else {
      ASSERT_FALSE(pass.ok());
      EXPECT_EQ(pass.error().code, row.code);
      EXPECT_EQ(pass.error().message, "io error: No space left on device");
    }
    if (row.daily_made) {
      auto read = read_backup_file(daily);
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read->manifest.created_at, kNow);
    } else {
      EXPECT_EQ(fs::exists(daily) ? read_file(daily) : "", daily_before);
    }
    EXPECT_EQ(fs::exists(monthly), row.monthly);
    if (row.monthly) {
      // The monthly is a byte copy of the daily, so its manifest still names the daily kind and
      // time.
      EXPECT_EQ(read_file(monthly), read_file(daily));
    }
    EXPECT_FALSE(fs::exists(temp_path_for(monthly)));
    EXPECT_EQ(rows("SELECT seq FROM outbox ORDER BY seq"), row.outbox);
  }
}

// The trim of an unlinked PC drops exactly the rows the look-up per unsent row dropped: every
// unsent row that a newer row of the same table and row id supersedes, sent or not.
TEST_F(BackupServiceTest, TheTrimDropsTheRowsThatTheLookUpPerRowDropped) {
  exec("DELETE FROM outbox");
  // Tables and row ids that share names across tables, each row's versions interleaved with
  // others', some sent, the newest of a row sent or not.
  std::uint32_t seed = 7;
  // The comma expression first moves the seed on, wrapping at 32 bits, then returns 15 of its
  // upper bits. From seed 7 the first result is 19564, which is even, so row 1 belongs to
  // products.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int seq = 1; seq <= 400; ++seq) {
    const std::string table = next() % 2 == 0 ? "products" : "customers";
    const std::string row = "r" + std::to_string(next() % 40);
    const std::string synced = next() % 3 == 0 ? std::to_string(kNow - kDay) : "NULL";
    exec("INSERT INTO outbox (seq, table_name, row_id, op, payload, created_at, synced_at) VALUES (" +
         std::to_string(seq) + ", '" + table + "', '" + row + "', 'upsert', '{}', 1, " + synced + ")");
  }
  // Computed before housekeeping changes the table. A row is kept if it was sent or if no later
  // row has the same table and row id; the subquery checks that for one row at a time.
  const nlohmann::json kept_by_look_up = rows(
      "SELECT seq FROM outbox WHERE NOT (synced_at IS NULL AND EXISTS (SELECT 1 FROM outbox o2 WHERE "
      "o2.table_name = outbox.table_name AND o2.row_id = outbox.row_id AND o2.seq > outbox.seq)) ORDER BY seq");
  ASSERT_LT(kept_by_look_up.size(), 300u);
  // Two tables with 40 row ids make at most 80 different rows, so more than 80 kept means that
  // some older, sent versions survive too. The bound above makes sure that over 100 rows are
  // dropped.
  ASSERT_GT(kept_by_look_up.size(), 80u);

  // No daily backup exists yet, so this pass makes one and therefore trims.
  ASSERT_TRUE(housekeeping(state_, ctx_).ok());
  EXPECT_EQ(rows("SELECT seq FROM outbox ORDER BY seq"), kept_by_look_up);
}

// A backup cut short (a kill, a power cut) leaves its export file, as large as the store, and
// perhaps a container's temporary file; nothing lists or reads them. The next pass removes
// them, and nothing else.
TEST_F(BackupServiceTest, HousekeepingRemovesWhatABackupCutShortLeftAndKeepsEveryListedBackup) {
  const fs::path manual = earlier(BackupKind::Manual, kNow - kDay);
  const std::string manual_bytes = read_file(manual);
  // An export is named after its time in milliseconds, here a day before the test's noon. The
  // journal is the companion file SQLite keeps beside a database while writing to it.
  const std::vector<std::string> leftovers = {".export-1740744000000.db", ".export-1740744000000.db-journal",
                                              "manual-20250228-120000.qivbak.tmp", "daily-2025-02-28.qivbak.tmp"};
  // Each is close to a leftover but differs in one point: letters where the export's digits would
  // be, another ending after the backup's name, or no export prefix.
  const std::vector<std::string> others = {"notes.txt", ".export-copy.db", "manual-20250228-120000.qivbak.bak",
                                           "pre-restore-20250228-120000.db"};
  for (const auto& name : leftovers) write_file(backups_ / name, "half a backup");
  for (const auto& name : others) write_file(backups_ / name, "kept");

  ASSERT_TRUE(housekeeping(state_, ctx_).ok());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(backups_ / name)) << name;
  for (const auto& name : others) EXPECT_EQ(read_file(backups_ / name), "kept") << name;
  EXPECT_EQ(read_file(manual), manual_bytes);
  std::set<std::string> listed;
  for (const auto& entry : list_backup_files(backups_)) listed.insert(entry.name);
  // The daily and the monthly come from this same pass; the manual backup was there before. Its
  // temporary file shared its name up to the last ending and went without it.
  EXPECT_EQ(listed, (std::set<std::string>{"daily-2025-03-01.qivbak", "manual-20250228-120000.qivbak",
                                           "monthly-2025-03.qivbak"}));
}

TEST_F(BackupServiceTest, CloudLoginLoadsOnlyWhenItIsThisStoresAndReadsWhole) {
  const DeviceCredentials login = testing::cloud_login_for("store-1");
  ASSERT_TRUE(testing::write_cloud_login(state_, login));
  const fs::path file = cloud_file_path(state_.data_dir);
  const std::string hex = nlohmann::json::parse(read_file(file))["sealed"];
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Returns the step that writes the given text as the whole file. The text is captured by value,
  // because the argument is gone by the time a row runs its step.
  auto envelope = [&](const std::string& text) { return [&, text] { write_file(file, text); }; };
  auto sealed = [&](const std::string& inner) {
    // Here the outer file is well formed and properly sealed, so only the login text inside it can
    // be at fault.
    return [&, inner] { ASSERT_TRUE(testing::write_cloud_file(state_, inner)); };
  };

  struct Row {
    const char* what;
    std::function<void()> arrange;
    bool linked;
  };
  // The version may be any whole number that fits 32 bits without a sign: 4294967295 loads, while
  // 4294967296 and -1 do not. Both the envelope and the login may also be arrays, with their
  // values in a fixed order and number.
  const std::vector<Row> rows = {
      {"as the link writes it", [] {}, true},
      {"version 7", envelope(R"({"version":7,"sealed":")" + hex + "\"}"), true},
      {"the array form", envelope(R"([1,")" + hex + "\"]"), true},
      {"upper-case hex", envelope(R"({"version":1,"sealed":")" + upper + "\"}"), true},
      {"other keys and white space", envelope(" {\"note\":[1],\"sealed\":\"" + hex + "\",\"version\":4294967295}\n"),
       true},
      {"a login with an extra member",
       sealed(R"({"deviceId":"device-7","email":"till@example.test","password":"s3cret-password","storeId":"store-1","x":1})"),
       true},
      {"the login as an array of four", sealed(R"(["device-7","till@example.test","s3cret-password","store-1"])"), true},
      {"version -1", envelope(R"({"version":-1,"sealed":")" + hex + "\"}"), false},
      {"version 4294967296", envelope(R"({"version":4294967296,"sealed":")" + hex + "\"}"), false},
      {"version a string", envelope(R"({"version":"1","sealed":")" + hex + "\"}"), false},
      {"version a fraction", envelope(R"({"version":1.0,"sealed":")" + hex + "\"}"), false},
      {"text after the envelope", envelope(R"({"version":1,"sealed":")" + hex + "\"} x"), false},
      {"a repeated key", envelope(R"({"version":1,"version":1,"sealed":")" + hex + "\"}"), false},
      {"a three-element array", envelope(R"([1,")" + hex + "\",1]"), false},
      {"an odd number of digits", envelope(R"({"version":1,"sealed":")" + hex + "0\"}"), false},
      {"digits that are not hex", envelope(R"({"version":1,"sealed":"zz")" + hex.substr(2) + "\"}"), false},
      {"no file", [&] { fs::remove(file); }, false},
      {"a login with email twice",
       sealed(R"({"deviceId":"device-7","email":"a@b","email":"till@example.test","password":"p","storeId":"store-1"})"),
       false},
      {"a login without password", sealed(R"({"deviceId":"device-7","email":"a@b","storeId":"store-1"})"), false},
      {"a login of three strings", sealed(R"(["device-7","till@example.test","store-1"])"), false},
      {"another store's login",
       [&] { ASSERT_TRUE(testing::write_cloud_login(state_, testing::cloud_login_for("store-2"))); }, false},
      {"another machine's file", [&] { state_.vault.sealer = MachineSealer(root_ / "other.key"); }, false},
      {"no open store", [&] { state_.store_id.reset(); }, false},
  };
  const std::string log_before = log_text();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from a good file, which its own step may then replace or delete.
    ASSERT_TRUE(testing::write_cloud_login(state_, login));
    row.arrange();
    auto loaded = load_cloud_credentials(state_);
    EXPECT_EQ(loaded.has_value(), row.linked);
    if (loaded) {
      EXPECT_EQ(loaded->device_id, login.device_id);
      EXPECT_EQ(loaded->email, login.email);
      EXPECT_EQ(loaded->password, login.password);
      EXPECT_EQ(loaded->store_id, "store-1");
    }
    // Undoes what the last two rows change outside the file, the sealer and the store id.
    state_.vault.sealer = MachineSealer(root_ / "machine.key");
    state_.store_id = "store-1";
  }
  // A login that does not load counts as not linked, and nothing is written to the log about it.
  EXPECT_EQ(log_text(), log_before);
}

TEST_F(BackupServiceTest, TheLinksWriterSealsTheLoginForThisStoreAndAFailedWriteKeepsTheEarlierFile) {
  const fs::path file = cloud_file_path(state_.data_dir);
  const DeviceCredentials first{"device-1", "first@example.test", "pw-1", "store-1"};
  ASSERT_TRUE(write_cloud_credentials(state_, first).ok());
  const DeviceCredentials login = testing::cloud_login_for("store-1");
  ASSERT_TRUE(write_cloud_credentials(state_, login).ok());  // a second link replaces the first
  const std::string written = read_file(file);
  EXPECT_TRUE(written.starts_with(R"({"version":1,"sealed":")")) << written;
  const std::string hex = nlohmann::json::parse(written)["sealed"];
  // The writer uses lower-case digits only, although the reader takes upper case as well.
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(written.find(login.password), std::string::npos);
  auto loaded = load_cloud_credentials(state_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(serialize_device_credentials(*loaded), serialize_device_credentials(login));

  struct Row {
    const char* what;
    std::function<void()> arrange;
    DeviceCredentials credentials;
    const char* code;
  };
  // A plain file where a folder is needed: no key file can be read or made beneath it, so sealing
  // fails before the login file is touched.
  const fs::path not_a_folder = root_ / "not-a-folder";
  write_file(not_a_folder, "a file where the key's folder would be");
  const std::vector<Row> rows = {
      {"no open store", [&] { state_.store_id.reset(); }, login, "DATABASE_LOCKED"},
      {"another store's login", [] {}, testing::cloud_login_for("store-2"), "STORE_MISMATCH"},
      {"the seal fails", [&] { state_.vault.sealer = MachineSealer(not_a_folder / "machine.key"); }, login,
       "VAULT_ERROR"},
      {"a folder in the temporary file's place", [&] { fs::create_directory(file.string() + ".tmp"); }, login, "IO_ERROR"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.arrange();
    auto refused = write_cloud_credentials(state_, row.credentials);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, row.code);
    EXPECT_EQ(read_file(file), written);
    // All three possible changes are undone after each row, whichever of them it made; removing a
    // path that does not exist does nothing.
    state_.store_id = "store-1";
    state_.vault.sealer = MachineSealer(root_ / "machine.key");
    fs::remove_all(file.string() + ".tmp");
  }
}

// ---- Faults --------------------------------------------------------------------------------

TEST_F(BackupServiceTest, AFailedWriteLeavesTheEarlierFileOfThatNameAndPrunesNothing) {
  // Made at the test's current time, so the next close backup gets the same name and would replace
  // this file.
  const fs::path same_name = earlier(BackupKind::Close, kNow, "the earlier close backup");
  // Together with the one above this makes seven, two more than are kept, so pruning after a
  // failed backup would show.
  for (int i = 1; i <= 6; ++i) earlier(BackupKind::Close, kNow - i * 60000);
  const std::string before_bytes = read_file(same_name);
  const std::set<std::string> before_names = names();
  // An image of three chunks, so that a fault can stop its copy half-way.
  grow_store(2 * kImageChunkBytes);
  struct Row {
    Op op;
    int nth;
    int error;
    const char* message;
  };
  // The numbers count calls of one operation within one backup. Write 1 is the manifest, so 2 and
  // 3 are the first two chunks of the image; read 2 is likewise the second chunk of the export.
  const std::vector<Row> faults = {
      {Op::Open, 1, EIO, "io error: Input/output error"},  // the export, to copy it
      {Op::Read, 2, EIO, "io error: Input/output error"},  // its copy, half-way
      {Op::Create, 1, ENOSPC, "io error: No space left on device"},
      {Op::Write, 2, ENOSPC, "io error: No space left on device"},  // the image, after the manifest
      {Op::Write, 3, ENOSPC, "io error: No space left on device"},  // the image, half-way
      {Op::Fsync, 1, EIO, "io error: Input/output error"},
      {Op::Rename, 1, EIO, "io error: Input/output error"},
  };
  for (const Row& row : faults) {
    SCOPED_TRACE(row.message + std::to_string(static_cast<int>(row.op)));
    // Counting starts anew at this call, so reads and writes made for earlier rows do not shift
    // the number.
    files_.fail(row.op, row.nth, row.error);
    auto made = backup_now(state_, BackupKind::Close, ctx_);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, "IO_ERROR");
    EXPECT_EQ(made.error().message, row.message);
    EXPECT_EQ(read_file(same_name), before_bytes);
    // Neither the export nor the container's temporary file is left, nor anything else.
    EXPECT_EQ(names(), before_names);
  }

  // A new name: a copy cut half-way leaves nothing under it, and no audit row.
  files_.fail(Op::Write, 3, ENOSPC);
  auto manual = backup_now(state_, BackupKind::Manual, ctx_);
  ASSERT_FALSE(manual.ok());
  EXPECT_EQ(manual.error().message, "io error: No space left on device");
  EXPECT_EQ(names(), before_names);
  EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action = 'backup.manual'"), nlohmann::json::parse("[[0]]"));

  // The same backup without a fault replaces the file and prunes to five.
  auto made = backup_now(state_, BackupKind::Close, ctx_);
  ASSERT_TRUE(made.ok());
  EXPECT_NE(read_file(same_name), before_bytes);
  EXPECT_EQ(count(BackupKind::Close), 5u);
}

TEST_F(BackupServiceTest, AFailedExportLeavesNoFileInBackups) {
  // A folder where the export's temporary database must be made.
  const fs::path blocked = backups_ / (".export-" + std::to_string(kNow) + ".db");
  fs::create_directories(blocked);
  auto made = backup_now(state_, BackupKind::Manual, ctx_);
  ASSERT_FALSE(made.ok());
  // The export is a database of its own, so failing to make it is reported as a database error and
  // not as an I/O error.
  EXPECT_EQ(made.error().code, "DB_ERROR");
  // Only the test's own folder is left: cleaning up after the failed export did not add or remove
  // anything.
  EXPECT_EQ(names(), std::set<std::string>{blocked.filename().string()});
  EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action = 'backup.manual'"), nlohmann::json::parse("[[0]]"));
}

// ---- Memory --------------------------------------------------------------------------------

TEST_F(BackupServiceTest, AStoreFarLargerThanAChunkIsBackedUpWithoutHoldingItsImage) {
  // 256 MiB of store: a backup that held its image would grow by at least as much.
  constexpr std::uint64_t kStore = 256ull << 20;
  // A quarter of the store's size: it leaves room for SQLite's cache and the copy's buffers, but
  // not for the image.
  constexpr std::uint64_t kAllowed = 64ull << 20;
  grow_store(kStore);

  // Read once the store has been filled, so the memory used for that is already part of the
  // starting figure.
  const std::uint64_t peak_before = testing::peak_resident_bytes();
  auto made = backup_now(state_, BackupKind::Manual, ctx_);
  // Read before anything else runs, so that the full check of the file further down cannot add to
  // it.
  const std::uint64_t grown = testing::peak_resident_bytes() - peak_before;
  ASSERT_TRUE(made.ok()) << made.error().message;
  EXPECT_LT(grown, kAllowed);
  EXPECT_EQ(names(), std::set<std::string>{made->name});

  auto checked = verify_backup_file(made->path);
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  // The filler alone is 256 MiB, and the image also holds the store's other pages, so it must be
  // larger than that.
  EXPECT_GT(checked->db_size, kStore);
  EXPECT_EQ(made->size, fs::file_size(made->path));
}

}  // namespace
}  // namespace qiv
