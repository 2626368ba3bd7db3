/*
 * Turns SQLite's memory statistics off, which it accepts only before initializing.
 */
#include "libs/store_db/sqlite_process.h"

#include <sqlite3.h>

namespace qiv {

bool configure_sqlite_for_process() { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }

}  // namespace qiv
