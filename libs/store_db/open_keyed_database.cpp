#include "libs/store_db/open_keyed_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "libs/platform/secret_bytes.h"
#include "libs/platform/unique_fd.h"
#include "libs/store_db/file_uri.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What the library check found; empty `problem` when the library is usable.
struct LibraryCheck {
  std::string problem;
};

LibraryCheck check_library() {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  StoreConnection conn(raw);
  if (rc != SQLITE_OK) return {store_db_error_from_connection(raw, rc).message()};
  // A wrong key otherwise prints SQLCipher's decryption complaints on stderr; this setting is
  // process-wide ("cipher_log = off" does not reach these lines).
  sqlite3_exec(raw, "PRAGMA cipher_log_source = NONE;", nullptr, nullptr, nullptr);
  auto stmt = prepare_statement(raw, "PRAGMA cipher_version");
  if (!stmt.ok()) return {stmt.error().message()};
  std::string version;
  if (stmt.value() && sqlite3_step(stmt.value().get()) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt.value().get(), 0);
    if (text != nullptr) version = reinterpret_cast<const char*>(text);
  }
  if (!version.starts_with("4.")) {
    return {"SQLCipher 4 is required, the linked library reports \"" + version + "\""};
  }
  return {};
}

const LibraryCheck& library_check() {
  static const LibraryCheck check = check_library();
  return check;
}

// Makes a missing database file empty with mode 0600 so the library never creates it with
// its default mode; an existing file is left exactly as it is.
void precreate_private_file(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name == ":memory:" || name.starts_with("file:")) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

Result<void, StoreDbError> set_key(sqlite3* db, std::string_view key_literal) {
  std::string statement;
  statement.reserve(16 + key_literal.size() + 2);
  statement.append("PRAGMA key = \"").append(key_literal).append("\";");
  SecretString pragma(std::move(statement));
  return exec_batch(db, pragma.view());
}

Result<void, StoreDbError> probe_key(sqlite3* db) {
  auto stmt = prepare_statement(db, "SELECT count(*) FROM sqlite_master");
  if (!stmt.ok()) return err(std::move(stmt).error());
  int rc = sqlite3_step(stmt.value().get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return {};
}

Result<void, StoreDbError> set_journal_mode_wal(sqlite3* db) {
  auto stmt = prepare_statement(db, "PRAGMA journal_mode = WAL");
  if (!stmt.ok()) return err(std::move(stmt).error());
  // The answered mode is read and not checked (an in-memory file answers "memory").
  int rc = sqlite3_step(stmt.value().get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return {};
}

// What keeps an immutable open from seeing the whole database: a log or journal beside the
// file, or one whose presence cannot be told.
std::optional<std::string> companion_in_the_way(const std::filesystem::path& path) {
  for (const char* suffix : {"-wal", "-journal"}) {
    std::filesystem::path side = path;
    side += suffix;
    struct stat st {};
    if (::lstat(side.c_str(), &st) == 0) return side.filename().string() + " lies beside the database";
    if (errno != ENOENT) return side.filename().string() + ": " + system_text(errno);
  }
  return std::nullopt;
}

// The live store's page cache and the wait for a lock another connection holds, the same for
// the writer and its readers.
Result<void, StoreDbError> set_store_cache_and_wait(sqlite3* raw) {
  const std::string cache = "PRAGMA cache_size = -" + std::to_string(kStorePageCacheKib) + ";";
  if (auto r = exec_batch(raw, cache); !r.ok()) return err(std::move(r).error());
  const int rc = sqlite3_busy_timeout(raw, 5000);
  if (rc != SQLITE_OK) return err(store_db_error_from_connection(raw, rc));
  return {};
}

}  // namespace

bool is_key_literal(std::string_view literal) {
  if (literal.size() != 67 || !literal.starts_with("x'") || !literal.ends_with("'")) return false;
  for (char c : literal.substr(2, 64)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

Result<std::unique_ptr<StoreConnection>, StoreDbError> open_keyed_database(
    const std::filesystem::path& path, std::string_view key_literal) {
  if (!is_key_literal(key_literal)) return err(StoreDbError::bad_key_literal());

  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return err(StoreDbError::io(ec.message()));
  }
  if (const LibraryCheck& check = library_check(); !check.problem.empty()) {
    return err(StoreDbError::sqlite(check.problem));
  }

  precreate_private_file(path);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto conn = std::make_unique<StoreConnection>(raw);
  if (rc != SQLITE_OK) return err(store_db_error_from_connection(raw, rc));

  if (auto r = set_key(raw, key_literal); !r.ok()) return err(std::move(r).error());
  if (auto r = probe_key(raw); !r.ok()) return err(std::move(r).error());
  if (auto r = set_journal_mode_wal(raw); !r.ok()) return err(std::move(r).error());
  for (const char* pragma : {"PRAGMA synchronous = FULL;", "PRAGMA foreign_keys = ON;",
                             // Without it a REPLACE conflict deletes rows without firing
                             // their delete triggers, so the schema's guards would be skipped.
                             "PRAGMA recursive_triggers = ON;"}) {
    if (auto r = exec_batch(raw, pragma); !r.ok()) return err(std::move(r).error());
  }
  if (auto r = set_store_cache_and_wait(raw); !r.ok()) return err(std::move(r).error());
  return conn;
}

Result<std::unique_ptr<StoreConnection>, StoreDbError> open_keyed_reader(const std::filesystem::path& path,
                                                                        std::string_view key_literal) {
  if (!is_key_literal(key_literal)) return err(StoreDbError::bad_key_literal());
  if (const LibraryCheck& check = library_check(); !check.problem.empty()) {
    return err(StoreDbError::sqlite(check.problem));
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  auto conn = std::make_unique<StoreConnection>(raw);
  if (rc != SQLITE_OK) return err(store_db_error_from_connection(raw, rc));
  if (auto r = set_key(raw, key_literal); !r.ok()) return err(std::move(r).error());
  if (auto r = probe_key(raw); !r.ok()) return err(std::move(r).error());
  if (auto r = set_store_cache_and_wait(raw); !r.ok()) return err(std::move(r).error());
  return conn;
}

Result<std::unique_ptr<StoreConnection>, StoreDbError> open_keyed_database_read_only(
    const std::filesystem::path& path, std::string_view key_literal) {
  if (!is_key_literal(key_literal)) return err(StoreDbError::bad_key_literal());
  if (const LibraryCheck& check = library_check(); !check.problem.empty()) {
    return err(StoreDbError::sqlite(check.problem));
  }
  if (auto in_the_way = companion_in_the_way(path)) return err(StoreDbError::io(*in_the_way));
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return err(StoreDbError::io(ec.message()));

  const std::string uri = file_uri(absolute) + "?immutable=1";
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto conn = std::make_unique<StoreConnection>(raw);
  if (rc != SQLITE_OK) return err(store_db_error_from_connection(raw, rc));
  if (auto r = set_key(raw, key_literal); !r.ok()) return err(std::move(r).error());
  if (auto r = probe_key(raw); !r.ok()) return err(std::move(r).error());
  // The library's default cache: a look into a closed file reads a row or two and closes.
  return conn;
}

}  // namespace qiv
