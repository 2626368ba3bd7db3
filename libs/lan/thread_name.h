// Names a thread as the system shows it (/proc/<pid>/task/<tid>/comm, debuggers, top): at
// most 15 bytes, longer names are cut. Called by the thread's creator right after making it,
// so the name is in place before the creator goes on.
#pragma once

#include <thread>

namespace qiv {

void name_thread(std::thread& thread, const char* name) noexcept;

}  // namespace qiv
