// Names the calling thread as the system shows it (/proc/<pid>/task/<tid>/comm, debuggers,
// top): at most 15 bytes, longer names are cut. Any thread may call it for itself.
#pragma once

namespace qiv {

void name_this_thread(const char* name) noexcept;

}  // namespace qiv
