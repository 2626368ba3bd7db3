/*
 * Compares SQLite's current memory use with an earlier reading and calls malloc_trim after a large
 * drop.
 */
#include "libs/store_db/freed_memory.h"

#include <malloc.h>
#include <sqlite3.h>

namespace qiv {

std::int64_t sqlite_memory_in_use() { return sqlite3_memory_used(); }

void release_freed_memory(std::int64_t in_use_before) {
  if (in_use_before - sqlite3_memory_used() >= kReleaseAtLeast) malloc_trim(0);
}

}  // namespace qiv
