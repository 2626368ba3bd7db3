/*
 * Checks how an encrypted store file is opened, for writing and read-only, and how SQLite errors
 * become StoreDbError values. The tests create real files in temporary folders, close them by
 * ending a scope, then open them again with a right, wrong or malformed key. Many of them compare
 * file bytes or folder contents from before and after, because a refused open must leave the disk
 * as it was. The last test needs no database and feeds codes and texts straight to the error
 * mapping.
 */
#include "libs/store_db/open_keyed_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "libs/store_db/sqlite_error.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using testing::TempDir;

// The mask drops the file type bits and keeps the permissions, so the result compares directly
// with 0600. The struct starts zeroed, so a failed stat reports a failure and returns 0.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(OpenKeyedDatabase, MalformedLiteralTouchesNoFileOrFolder) {
  TempDir dir;
  // A valid literal is x, a quote, 64 hex digits and a quote: 67 characters. The cases below
  // differ from that by a small change, apart from the empty string.
  const std::string hex(64, 'b');
  for (const std::string& literal : {
           "x'" + hex.substr(1) + "'",        // 66 characters
           "x'" + hex + "0'",                 // 68 characters
           "x'" + hex.substr(1) + "g'",       // not a hex digit
           "X'" + hex + "'",                  // capital X
           "x\"" + hex + "\"",                // wrong quotes
           "x'" + hex + "';",                 // trailing text
           std::string(),
       }) {
    // The sub folder does not exist yet. Its absence after the loop shows that the literal is
    // checked before a folder or file is created.
    auto r = open_keyed_database(dir / "sub" / "pharmacy.db", literal);
    ASSERT_FALSE(r.ok()) << literal;
    EXPECT_EQ(r.error().kind, StoreDbError::Kind::BadKeyLiteral) << literal;
    // The text is the same for each bad literal and does not repeat it, which keeps key material
    // out of logs.
    EXPECT_EQ(r.error().message(), "database key literal is malformed");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  // Either case of hex digits is a valid literal.
  EXPECT_TRUE(is_key_literal("x'" + std::string(32, 'A') + std::string(32, 'f') + "'"));
}

TEST(OpenKeyedDatabase, NewFileIsEncryptedPrivateAndSetUp) {
  TempDir dir;
  const auto path = dir / "nested" / "data" / "pharmacy.db";
  auto conn = testing::open_store(path);
  ASSERT_TRUE(conn);
  // Writing something makes SQLite create the -wal and -shm files, whose permissions are checked
  // below while the connection is still open.
  testing::exec_ok(*conn, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");

  EXPECT_EQ(testing::scalar(*conn, "PRAGMA recursive_triggers"), 1);
  EXPECT_EQ(testing::scalar(*conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(testing::scalar(*conn, "PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(testing::scalar(*conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(testing::scalar(*conn, "PRAGMA busy_timeout"), 5000);
  // A negative cache_size is an amount in KiB, a positive one a number of pages; hence the minus
  // sign.
  EXPECT_EQ(testing::scalar(*conn, "PRAGMA cache_size"), -kStorePageCacheKib);

  // The database, its write-ahead log and shared-memory file are readable by the owner only.
  EXPECT_EQ(mode_of(path), 0600u);
  auto wal = path;
  wal += "-wal";
  auto shm = path;
  shm += "-shm";
  EXPECT_EQ(mode_of(wal), 0600u);
  EXPECT_EQ(mode_of(shm), 0600u);

  // Moves the logged pages into the main file and empties the log. Without it, the main file might
  // not yet hold the header that is examined next.
  testing::exec_ok(*conn, "PRAGMA wal_checkpoint(TRUNCATE);");
  std::string bytes = testing::read_file_bytes(path);
  ASSERT_GE(bytes.size(), 16u);
  // An unencrypted database starts with these 15 characters and a zero byte. The explicit length
  // of 16 keeps that zero, which a plain C string conversion would drop.
  EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
}

TEST(OpenKeyedDatabase, WrongKeyLeavesTheFileUntouchedAndSaysNothing) {
  TempDir dir;
  const auto path = dir / "pharmacy.db";
  {
    auto conn = testing::open_store(path);
    ASSERT_TRUE(conn);
    testing::exec_ok(*conn, "CREATE TABLE t (x); INSERT INTO t VALUES ('kept');");
  }
  // Read after the scope has closed the connection, so the log is already merged and the file is
  // at rest. Otherwise a later difference could come from the first connection.
  const std::string before = testing::read_file_bytes(path);
  ASSERT_FALSE(before.empty());

  ::testing::internal::CaptureStderr();
  auto wrong = open_keyed_database(path, testing::kKeyB);
  std::string noise = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind, StoreDbError::Kind::WrongKey);
  EXPECT_EQ(wrong.error().message(), "database key is incorrect");
  EXPECT_EQ(noise, "");  // SQLCipher's decryption complaints are silenced
  // The failed open must not have written to the file or, as checked next, started a log. Opening
  // again with the right key then shows that the data is still readable.
  EXPECT_EQ(testing::read_file_bytes(path), before);
  auto wal = path;
  wal += "-wal";
  EXPECT_FALSE(std::filesystem::exists(wal));

  auto right = testing::open_store(path);
  ASSERT_TRUE(right);
  EXPECT_EQ(testing::scalar(*right, "SELECT x FROM t"), "kept");
}

TEST(OpenKeyedDatabase, PlainSqliteFileIsAWrongKey) {
  TempDir dir;
  const auto path = dir / "plain.db";
  {
    sqlite3* raw = nullptr;
    // No key is set on this handle, so SQLCipher writes an ordinary unencrypted file. Opened with
    // a key, its first page does not decrypt, which looks the same as a wrong key.
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    StoreConnection plain(raw);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  auto r = open_keyed_database(path, testing::kKeyA);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreDbError::Kind::WrongKey);
}

TEST(OpenKeyedDatabase, UnopenableFolderIsAnIoError) {
  TempDir dir;
  testing::write_file_bytes(dir / "file", "x");
  // A regular file stands where a folder is needed, so the path can be neither created nor opened.
  // This must be reported as Io and not be mistaken for a key problem.
  auto r = open_keyed_database(dir / "file" / "pharmacy.db", testing::kKeyA);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreDbError::Kind::Io);
  EXPECT_TRUE(r.error().message().starts_with("database io error: ")) << r.error().message();
}

// Every name in the folder with its bytes: equal exactly when nothing was made, removed or
// written there.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& dir) {
  // Keyed by name, so two snapshots compare equal whatever order the directory is listed in. The
  // listing does not go into subfolders.
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    contents[entry.path().filename().string()] = testing::read_file_bytes(entry.path());
  }
  return contents;
}

TEST(OpenKeyedDatabaseReadOnly, ReadsAClosedFileAndLeavesTheFolderAsItWas) {
  TempDir dir;
  const auto path = dir / "pharmacy.db";
  {
    auto conn = testing::open_store(path);
    ASSERT_TRUE(conn);
    testing::exec_ok(*conn, "CREATE TABLE t (x); INSERT INTO t VALUES ('kept');");
  }
  const auto before = folder_contents(dir.path());
  ASSERT_EQ(before.size(), 1u);  // the closed WAL database left no -wal or -shm

  {
    auto r = open_keyed_database_read_only(path, testing::kKeyA);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(testing::scalar(*r.value(), "SELECT x FROM t"), "kept");
    // The open itself succeeds, so the refusal has to come when a write is tried.
    EXPECT_NE(sqlite3_exec(r.value()->handle(), "INSERT INTO t VALUES ('new')", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  EXPECT_EQ(folder_contents(dir.path()), before);
}

TEST(OpenKeyedDatabaseReadOnly, RefusalsTouchNothing) {
  struct Case {
    const char* name;
    // An empty string is not the same as "-": it makes a file of zero length, which one case
    // needs.
    std::string db;           // the file's bytes; "-" for no file
    const char* side_suffix;  // a file placed beside it, or null
    bool other_key;
    StoreDbError::Kind kind;
  };
  TempDir source;
  {
    auto conn = testing::open_store(source / "pharmacy.db");
    ASSERT_TRUE(conn);
    testing::exec_ok(*conn, "CREATE TABLE t (x);");
  }
  const std::string real = testing::read_file_bytes(source / "pharmacy.db");
  // The other_key column picks key B for a file made with key A. A page of 4096 filler bytes gives
  // WrongKey as well, since undecryptable data and a wrong key cannot be told apart. A -wal or
  // -journal file beside the database is refused as Io, even when the key is right.
  const std::vector<Case> cases = {
      {"no file", "-", nullptr, false, StoreDbError::Kind::Sqlite},
      {"another key", real, nullptr, true, StoreDbError::Kind::WrongKey},
      {"not a database", std::string(4096, 'j'), nullptr, false, StoreDbError::Kind::WrongKey},
      {"a log beside it", real, "-wal", false, StoreDbError::Kind::Io},
      {"a journal beside it", real, "-journal", false, StoreDbError::Kind::Io},
      // A plain read-only open would delete this log.
      {"zero length with a log", "", "-wal", false, StoreDbError::Kind::Io},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir / "pharmacy.db";
    if (c.db != "-") testing::write_file_bytes(path, c.db);
    if (c.side_suffix != nullptr) {
      testing::write_file_bytes(dir / (std::string("pharmacy.db") + c.side_suffix), "log");
    }
    const auto before = folder_contents(dir.path());

    auto r = open_keyed_database_read_only(path, c.other_key ? testing::kKeyB : testing::kKeyA);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
    if (c.side_suffix != nullptr) {
      // The message must name the file that stood in the way, so that a user can find it.
      EXPECT_NE(r.error().message().find(std::string("pharmacy.db") + c.side_suffix), std::string::npos)
          << r.error().message();
    }
    // For the case with no file the snapshot is empty, so this also catches an open that creates
    // the database.
    EXPECT_EQ(folder_contents(dir.path()), before) << c.name;
  }
}

TEST(StoreDbErrorFromSqlite, MapsByCodeThenByText) {
  struct Case {
    int code;
    const char* text;
    StoreDbError::Kind kind;
    const char* message;
  };
  // SQLITE_AUTH_USER is an extended form of SQLITE_AUTH: 279 & 0xff is 23, so both are Refused.
  // The general SQLITE_ERROR is Refused only when its text begins with "not authorized"; "table is
  // not authorized" has the words later and stays Sqlite. WrongKey replaces SQLite's text with its
  // own, while the other kinds put a prefix before it.
  const Case cases[] = {
      {SQLITE_AUTH, "not authorized", StoreDbError::Kind::Refused, "not accepted from a counter: not authorized"},
      {SQLITE_AUTH_USER, "denied", StoreDbError::Kind::Refused, "not accepted from a counter: denied"},
      {SQLITE_NOTADB, "file is not a database", StoreDbError::Kind::WrongKey, "database key is incorrect"},
      {SQLITE_ERROR, "not authorized to use function: readfile", StoreDbError::Kind::Refused,
       "not accepted from a counter: not authorized to use function: readfile"},
      {SQLITE_ERROR, "no such table: x", StoreDbError::Kind::Sqlite, "database error: no such table: x"},
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.x", StoreDbError::Kind::Sqlite,
       "database error: UNIQUE constraint failed: t.x"},
      {SQLITE_ERROR, "table is not authorized", StoreDbError::Kind::Sqlite,
       "database error: table is not authorized"},
  };
  for (const Case& c : cases) {
    StoreDbError e = store_db_error_from_sqlite(c.code, c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.message(), c.message);
  }
}

}  // namespace
}  // namespace qiv
