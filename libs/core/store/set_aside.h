// Setting aside a store's files that lie where a new database is about to be made: a
// zero-length pharmacy.db (an interrupted first start, or a file emptied by a fault), or a
// -wal, -shm or -journal without its database. A new database made over them would drop a
// write-ahead log that may still hold committed rows, so they are moved together, never
// overwritten and never deleted, to pharmacy.db.set-aside-<ms> (each with its own suffix) in
// the data folder, where a restore or a support person can still reach them. The opening
// sequence calls this under the database mutex, after the vault step and before it opens the
// database file. What was moved is logged as a Warn under qiv::db.
#pragma once

#include <cstdint>
#include <filesystem>

#include "libs/core/common/app_error.h"
#include "libs/platform/result.h"

namespace qiv {

// True when files were set aside (there is then no database: a new one is to be made); false
// when there was nothing to set aside. `now_ms` dates the name; a name already in use is never
// reused, the next millisecond is taken instead. A move that fails answers IO_ERROR naming the
// file: the files moved before it stay set aside (and logged), and nothing is created.
Result<bool, AppError> set_aside_stray_store_files(const std::filesystem::path& data_dir, std::int64_t now_ms);

}  // namespace qiv
