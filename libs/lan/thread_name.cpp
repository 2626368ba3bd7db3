#include "libs/lan/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace qiv {

void name_thread(std::thread& thread, const char* name) noexcept {
  // The kernel keeps 15 bytes and a NUL; a longer name is refused, so cut it here.
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  ::pthread_setname_np(thread.native_handle(), cut);
}

}  // namespace qiv
