// SQLite's settings for the whole process, made once at start, before any connection opens.
//
// Its count of the memory in use (on unless turned off) takes one process-wide lock on every
// allocation and free of every connection, and this build of the library has no lookaside to
// spare the small ones: the readers and the writer queued on that lock whenever they ran
// together, so a scan's reads beside a running report took about a third longer. The count is
// off; memory a large read frees goes back to the system once the commands rest (the shell's
// idle trim), not at once.
#pragma once

namespace qiv {

// False when SQLite was already in use and kept its settings (a call made too late).
bool configure_sqlite_for_process();

}  // namespace qiv
