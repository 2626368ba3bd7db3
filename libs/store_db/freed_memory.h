// Handing memory back to the system after a statement of the page let go of much of it. The
// allocator keeps freed heap pages for reuse, so once the boot's check puts the page cache back
// to its usual size, the program would otherwise stay at the check's peak (about the size of
// the store file) for the rest of the day. Called by the page's db_query after each statement.
#pragma once

#include <cstdint>

namespace qiv {

// SQLite's memory in use now, in bytes (0 when the library keeps no count).
std::int64_t sqlite_memory_in_use();

// Trims the allocator's free memory when SQLite's use fell by at least kReleaseAtLeast since
// `in_use_before`. A trim costs a few milliseconds, so smaller drops are left alone.
inline constexpr std::int64_t kReleaseAtLeast = 32LL * 1024 * 1024;
void release_freed_memory(std::int64_t in_use_before);

}  // namespace qiv
