/*
 * Turns log calls into stored text lines and wakes threads waiting for a number of them; the sink,
 * the readers and the waiters share one mutex.
 */
#include "libs/lan/testing/captured_log.h"

namespace qiv::lan_testing {
namespace {

const char* level_word(LanLogLevel level) {
  switch (level) {
    case LanLogLevel::Error:
      return "ERROR";
    case LanLogLevel::Warn:
      return "WARN";
    case LanLogLevel::Info:
      return "INFO";
  }
  // Reached by a level outside the three cases, whose line is then stored as "? message".
  return "?";
}

}  // namespace

LanLogSink CapturedLog::sink() {
  return [this](LanLogLevel level, std::string_view message) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(level_word(level)) + " " + std::string(message));
    }
    // Notifies after the lock's scope ends, so a woken waiter need not wait for this thread to let
    // go of the mutex.
    changed_.notify_all();
  };
}

std::vector<std::string> CapturedLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CapturedLog::wait_for(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return lines_.size() >= count; });
}

}  // namespace qiv::lan_testing
