/*
 * Tests two operations on whole database files: exporting an encrypted copy of an open store into
 * a backup folder, and preparing an incoming file by migrating it, stamping its transfers and
 * emptying its log. The export returns an object that owns the file, and the file disappears with
 * it, so tests that open the copy first write its bytes to a second path. The incoming tests build
 * a file with the older schema, close it, run the operation on its path and reopen it to look at
 * the result.
 */
#include "libs/store_db/database_file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "libs/store_db/migration_runner.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

// Hands SecretString a temporary copy, so the shared test key stays intact for later calls.
SecretString literal(const std::string& key) { return SecretString(std::string(key)); }

// Sorted because directory iteration has no fixed order. Comparing the full list also catches
// stray files such as a leftover journal.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist beforehand: an export into a missing one fails, as a later test
    // shows.
    std::filesystem::create_directories(backups_);
    conn_ = testing::open_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
    // The full-text table keeps its index but reads its content from items, matched by rowid, so
    // it stays empty until 'rebuild' fills it. The rows get rowids 1, 2 and 3 in the order of
    // insertion.
    testing::exec_ok(*conn_,
        "CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT, price INTEGER);"
        "CREATE VIRTUAL TABLE items_fts USING fts5(name, content='items', content_rowid='rowid');"
        "INSERT INTO items VALUES ('a', 'Paracetamol', 120), ('b', 'Ibuprofen', 80), ('c', 'Cetirizine', 45);"
        "INSERT INTO items_fts(items_fts) VALUES ('rebuild');");
  }

  TempDir dir_;
  // Initialised from dir_, so it must stay declared after it.
  std::filesystem::path backups_ = dir_ / "backups";
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(ExportTest, CopyIsAFileThatOpensWithTheSameKeyOnlyAndGoesWithItsHolder) {
  // The number passed as the last argument of the export becomes part of the file name.
  const auto file = backups_ / ".export-1700000000123.db";
  {
    auto exported = export_encrypted_copy(*conn_, literal(testing::kKeyA), backups_, 1700000000123);
    ASSERT_TRUE(exported.ok()) << exported.error().db.message();
    EXPECT_EQ(exported->path(), file);
    EXPECT_EQ(folder_entries(backups_), std::vector<std::string>{file.filename().string()});
    // The schema used for the export must be detached again once the call returns.
    EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM pragma_database_list WHERE name = 'backup_export'"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets the owner alone read and write the copy.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string image = testing::read_file_bytes(file);
    ASSERT_GT(image.size(), 4096u);
    // SQLCipher starts an encrypted file with its salt, so finding the plain SQLite header here
    // would mean that the copy was not encrypted.
    EXPECT_NE(image.substr(0, 16), std::string("SQLite format 3\0", 16));
    // Opening a second file keeps whatever SQLite creates beside an open database out of the
    // backup folder, which must be empty at the end.
    const auto copy = dir_ / "copy.db";
    testing::write_file_bytes(copy, image);

    auto wrong = open_keyed_database(copy, testing::kKeyB);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().kind, StoreDbError::Kind::WrongKey);

    auto reopened = testing::open_store(copy);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(testing::scalar(*reopened, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(testing::dump_database(*reopened), testing::dump_database(*conn_));
    // Ibuprofen was inserted second, so its rowid is 2. The match shows that the copied index
    // still points at the right row.
    EXPECT_EQ(testing::rows(*reopened, "SELECT rowid FROM items_fts WHERE items_fts MATCH 'ibu*'"),
              json::parse("[[2]]"));
  }
  // The exported object went out of scope with the block above, and its file must have gone with
  // it.
  EXPECT_TRUE(folder_entries(backups_).empty());
}

TEST_F(ExportTest, StaleTempFileIsReplaced) {
  const auto stale = backups_ / ".export-42.db";
  testing::write_file_bytes(stale, "left behind by a crash");
  // SQLite looks for a rollback journal under this name, so one left by a crash could be taken as
  // belonging to the new file. It has to go together with the old database.
  auto journal = stale;
  journal += "-journal";
  testing::write_file_bytes(journal, "old journal");

  auto exported = export_encrypted_copy(*conn_, literal(testing::kKeyA), backups_, 42);
  ASSERT_TRUE(exported.ok()) << exported.error().db.message();
  // The listing holds the new export alone, which shows that the old journal was removed as well.
  EXPECT_EQ(folder_entries(backups_), std::vector<std::string>{stale.filename().string()});
  const auto copy = dir_ / "copy.db";
  testing::write_file_bytes(copy, testing::read_file_bytes(exported->path()));
  auto reopened = testing::open_store(copy);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(testing::scalar(*reopened, "SELECT count(*) FROM items"), 3);
}

// The cache's bytes in use on the connection.
int cache_used(StoreConnection& conn) {
  int used = 0, highwater = 0;
  sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0);
  return used;
}

TEST_F(ExportTest, TheExportReadsTheStoreWithoutFillingTheConnectionsPageCache) {
  // About 12 MiB of rows, far more than the library's default cache and far less than the
  // connection's own.
  testing::exec_ok(*conn_,
      "CREATE TABLE bulk (id INTEGER PRIMARY KEY, body BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      " INSERT INTO bulk SELECT i, randomblob(4000) FROM n;");
  // Closing the store drops the pages that the insert left in its cache. Otherwise the cache would
  // already be full of these rows, and growth caused by the export would not show.
  conn_.reset();
  conn_ = testing::open_store(dir_ / "pharmacy.db");
  ASSERT_TRUE(conn_);
  // Kept to check that the connection has the same cache setting after the export as before it.
  const auto own_size = testing::scalar(*conn_, "PRAGMA cache_size");
  const int before = cache_used(*conn_);

  auto exported = export_encrypted_copy(*conn_, literal(testing::kKeyA), backups_, 9);
  ASSERT_TRUE(exported.ok()) << exported.error().db.message();
  // 4 << 20 is 4,194,304 bytes, about a third of the 3000 * 4000 = 12,000,000 bytes of rows, so an
  // export that kept the rows in this cache would exceed it.
  EXPECT_LT(cache_used(*conn_) - before, 4 << 20);
  EXPECT_EQ(testing::scalar(*conn_, "PRAGMA cache_size"), own_size);
  // The copy holds every row all the same.
  const auto copy = dir_ / "copy.db";
  testing::write_file_bytes(copy, testing::read_file_bytes(exported->path()));
  auto reopened = testing::open_store(copy);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(testing::scalar(*reopened, "SELECT count(*) FROM bulk"), 3000);
}

// Refuses creating the export's tables, so sqlcipher_export fails after a good attach.
int deny_export_tables(void*, int action, const char*, const char*, const char* database, const char*) {
  // SQLite passes null for arguments an action does not use, and building a string_view from null
  // is undefined, so the pointer is tested first.
  if (action == SQLITE_CREATE_TABLE && database != nullptr && std::string_view(database) == "backup_export") {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

TEST_F(ExportTest, FailedExportDetachesAndLeavesNothing) {
  sqlite3_set_authorizer(conn_->handle(), deny_export_tables, nullptr);
  auto exported = export_encrypted_copy(*conn_, literal(testing::kKeyA), backups_, 7);
  // Taken off straight after the export, so the checks below and the second export run without it.
  sqlite3_set_authorizer(conn_->handle(), nullptr, nullptr);
  ASSERT_FALSE(exported.ok());
  EXPECT_EQ(exported.error().kind, FileOpError::Kind::Database);
  EXPECT_TRUE(folder_entries(backups_).empty());
  // A schema left attached would keep its name in use on this connection and make a later export
  // fail at its attach.
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM pragma_database_list WHERE name = 'backup_export'"), 0);

  // A folder that does not exist fails at the attach; the connection stays usable.
  auto missing = export_encrypted_copy(*conn_, literal(testing::kKeyA), dir_ / "no-such-folder", 8);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, FileOpError::Kind::Database);
  // Just the prefix is compared, because the rest of the text comes from SQLite.
  EXPECT_TRUE(missing.error().db.message().starts_with("database error: ")) << missing.error().db.message();
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM items"), 3);
}

// An older schema: stock_transfers without the column the newer migration adds.
const Migration kTransfers{
    "0000_transfers",
    "CREATE TABLE stock_transfers (id TEXT PRIMARY KEY, status TEXT NOT NULL, cloud_status TEXT NOT NULL,"
    " sent_at INTEGER, register_attempted_at INTEGER, updated_at INTEGER NOT NULL, deleted_at INTEGER);"};
const Migration kNewer{"0001_transfer_note", "ALTER TABLE stock_transfers ADD COLUMN note TEXT;"};

TEST(PrepareIncomingDatabase, MigratesStampsAndFoldsTheLog) {
  TempDir dir;
  const auto path = dir / "incoming.db";
  {
    auto old = testing::open_store(path);
    ASSERT_TRUE(old);
    const std::vector<Migration> old_set = {kTransfers};
    // Records 0000_transfers as applied, so the later run with both migrations has to add the
    // second alone; repeating the first would fail on the existing table.
    ASSERT_TRUE(run_migrations(*old, old_set).ok());
    // Each row after t1 departs from it in what decides the stamping: t2 has no sent_at, t3
    // already has an attempt time, t4 is registered, t5 is a draft and t6 is deleted.
    testing::exec_ok(*old,
        "INSERT INTO stock_transfers (id, status, cloud_status, sent_at, register_attempted_at, updated_at, deleted_at)"
        " VALUES ('t1', 'sent', 'local', 1000, NULL, 5, NULL),"
        "        ('t2', 'sent', 'local', NULL, NULL, 5, NULL),"
        "        ('t3', 'sent', 'local', 1000, 777, 5, NULL),"
        "        ('t4', 'sent', 'registered', 1000, NULL, 5, NULL),"
        "        ('t5', 'draft', 'local', NULL, NULL, 5, NULL),"
        "        ('t6', 'sent', 'local', 1000, NULL, 5, 9);");
  }
  const std::vector<Migration> set = {kTransfers, kNewer};
  auto r = prepare_incoming_database(path, testing::kKeyA, 50000, set);
  ASSERT_TRUE(r.ok()) << r.error().db.message();

  auto wal = path;
  wal += "-wal";
  // Changes still in the log would be missing from the main file if it were moved on its own. This
  // is checked before reopening, since opening the store may create a log again.
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
  auto conn = testing::open_store(path);
  ASSERT_TRUE(conn);
  EXPECT_EQ(testing::rows(*conn, "SELECT name FROM _migrations ORDER BY name"),
            json::parse(R"([["0000_transfers"],["0001_transfer_note"]])"));
  // t1 takes its own sent_at, 1000, as attempt time, and t2, which has none, takes the given time
  // 50000. Both get updated_at 50000. The other four rows keep their values, t3 its 777 among
  // them, and their updated_at stays 5.
  EXPECT_EQ(testing::rows(*conn, "SELECT id, register_attempted_at, updated_at FROM stock_transfers ORDER BY id"),
            json::parse(R"([["t1",1000,50000],["t2",50000,50000],["t3",777,5],["t4",null,5],["t5",null,5],["t6",null,5]])"));
}

TEST(PrepareIncomingDatabase, Failures) {
  TempDir dir;
  const auto path = dir / "incoming.db";
  {
    auto old = testing::open_store(path);
    ASSERT_TRUE(old);
    const std::vector<Migration> old_set = {kTransfers};
    ASSERT_TRUE(run_migrations(*old, old_set).ok());
    // Moves everything into the main file and empties the log, so the bytes read below are the
    // whole database.
    testing::exec_ok(*old, "PRAGMA wal_checkpoint(TRUNCATE);");
  }
  const std::string before = testing::read_file_bytes(path);
  const std::vector<Migration> set = {kTransfers, kNewer};

  auto wrong = prepare_incoming_database(path, testing::kKeyB, 1, set);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, FileOpError::Kind::Database);
  EXPECT_EQ(wrong.error().db.kind, StoreDbError::Kind::WrongKey);
  // A wrong key must be noticed before anything is written, so the file stays identical byte for
  // byte.
  EXPECT_EQ(testing::read_file_bytes(path), before);

  // The first statement is valid and the second fails, so the added column shows whether a
  // migration is undone as a whole.
  const Migration broken{"0001_broken", "ALTER TABLE stock_transfers ADD COLUMN note TEXT; SELECT * FROM nowhere;"};
  const std::vector<Migration> bad_set = {kTransfers, broken};
  auto failed = prepare_incoming_database(path, testing::kKeyA, 1, bad_set);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, FileOpError::Kind::MigrationFailed);
  EXPECT_EQ(failed.error().db.message(), "database error: no such table: nowhere");
  auto conn = testing::open_store(path);
  ASSERT_TRUE(conn);
  // Zero columns named note: the ALTER TABLE that had succeeded was rolled back with the rest of
  // its migration.
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM pragma_table_info('stock_transfers') WHERE name = 'note'"), 0);

  // A file without the transfers table fails at the stamping step.
  const auto bare = dir / "bare.db";
  const std::vector<Migration> none;
  // Nothing exists at this path beforehand, yet the error concerns a missing table and not a
  // missing file, so opening it created an empty database. With no migrations to run, the first
  // use of stock_transfers is the stamping.
  auto unstamped = prepare_incoming_database(bare, testing::kKeyA, 1, none);
  ASSERT_FALSE(unstamped.ok());
  EXPECT_EQ(unstamped.error().kind, FileOpError::Kind::Database);
  EXPECT_EQ(unstamped.error().db.message(), "database error: no such table: stock_transfers");
}

}  // namespace
}  // namespace qiv
