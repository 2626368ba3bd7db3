// Opening any store database file with its raw key: the live pharmacy.db, an incoming file
// about to replace it, or an exported copy. Callers own the connection they get back; the
// live one is kept in the application's database state under the database mutex.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The page cache of a read-write store connection, in KiB. Every page a read touches outside
// the cache is read and decrypted again; at the library's default (2000 KiB) the selling and
// search reads of a year's store lose each other's pages on every call. The cache fills only
// as pages are read, so a short-lived connection pays nothing for it. Chosen from the page
// cache benchmark (page_cache_bench): the working set of the day's reads fits, and a day's
// resident memory stays well inside the budget.
inline constexpr int kStorePageCacheKib = 64 * 1024;

// The key literal is "x'" + 64 hex digits + "'" (67 characters, either case); anything else
// answers BadKeyLiteral before any file or folder is touched. Then: the parent folder is
// created, the file opened (a new file is made with mode 0600; its -wal and -shm follow that
// mode), keyed, and the key probed with one read, so a wrong key answers WrongKey without a
// byte of the file written. Only then the connection is set up: WAL, synchronous FULL,
// foreign keys, recursive triggers, a page cache of kStorePageCacheKib, a 5 s busy timeout.
// Any failure closes the connection.
//
// The first call in a process also silences SQLCipher's own log lines (a process-wide
// setting) and checks that the library is SQLCipher 4; a different one fails every open.
Result<std::unique_ptr<StoreConnection>, StoreDbError> open_keyed_database(
    const std::filesystem::path& path, std::string_view key_literal);

// Looking into a store database file without changing anything on disk (deciding whether this
// PC holds a store, with no connection open). No folder or file is created and the journal
// mode is not touched: the file is opened immutable, read-only and without locks, so nothing is
// made or removed beside it (a plain read-only open would make an empty -wal and -shm, and
// would delete the -wal next to a zero-length file). An immutable open reads the main file
// alone, so a -wal or -journal beside it, whose rows the file may not hold yet, answers Io
// before anything is opened. Then the key is set and probed as above. Writes through the
// connection fail.
Result<std::unique_ptr<StoreConnection>, StoreDbError> open_keyed_database_read_only(
    const std::filesystem::path& path, std::string_view key_literal);

// A reader of the live store beside its open read-write connection (reader_pool.h): the file
// opened read-only (the library refuses every write through it, whatever the statement), keyed
// and probed as above, with the same page cache and busy timeout; the journal mode stays the
// write-ahead log that the writer set, so the reader sees every transaction committed before
// each of its reads begins. No folder or file is created.
Result<std::unique_ptr<StoreConnection>, StoreDbError> open_keyed_reader(const std::filesystem::path& path,
                                                                        std::string_view key_literal);

// True for exactly "x'" + 64 hexadecimal digits + "'".
bool is_key_literal(std::string_view key_literal);

}  // namespace qiv
