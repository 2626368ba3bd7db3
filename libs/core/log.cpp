/*
 * Appends one-line records to a log file shared by the whole process and keeps that file from
 * growing without end. install_logger chooses the path and opens it; log_record then filters,
 * formats the line, takes the sink's mutex, rotates if needed and writes. The path and the
 * descriptor are used only under that mutex. An empty path means that no file has been chosen yet,
 * and records are dropped.
 */
#include "libs/core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace qiv {
namespace {

constexpr off_t kRotateAtBytes = 1048576;
constexpr int kKeptOldFiles = 4;

// The sink is process-wide by nature: every thread and library logs into the one file.
struct LogSink {
  std::mutex mutex;
  std::filesystem::path file;
  int fd = -1;
};

LogSink& sink() {
  static LogSink s;
  return s;
}

// O_APPEND puts each write at the current end of the file, and a newly created file gets no access
// for group or others. O_CLOEXEC keeps the descriptor out of programs this process starts.
int open_log(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

std::filesystem::path numbered(const std::filesystem::path& file, int n) {
  return file.string() + "." + std::to_string(n);
}

// Before each write: a file of 1 MiB or more moves to .1 and the older copies move up by one.
void rotate_if_needed(LogSink& s) {
  struct stat st {};
  if (s.fd < 0 || ::fstat(s.fd, &st) != 0 || ::stat(s.file.c_str(), &st) != 0) {
    // app.log was removed or replaced while open: start a fresh one.
    if (s.fd >= 0) ::close(s.fd);
    s.fd = open_log(s.file);
    return;
  }
  if (st.st_size < kRotateAtBytes) return;
  std::error_code ec;
  // The highest number goes first, so that no rename lands on a copy still to be moved: .4 is
  // deleted, then .3 becomes .4, .2 becomes .3 and .1 becomes .2. A missing copy only sets ec,
  // which does not stop the rest.
  std::filesystem::remove(numbered(s.file, kKeptOldFiles), ec);
  for (int n = kKeptOldFiles - 1; n >= 1; --n) {
    std::filesystem::rename(numbered(s.file, n), numbered(s.file, n + 1), ec);
  }
  std::filesystem::rename(s.file, numbered(s.file, 1), ec);
  ::close(s.fd);
  s.fd = open_log(s.file);
}

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

bool passes_filter(LogLevel level, std::string_view target) {
  if (level == LogLevel::Error || level == LogLevel::Warn || level == LogLevel::Info) return true;
  // Debug records pass only for targets that begin with "qiv"; Trace records never pass.
  if (level == LogLevel::Debug) return target.size() >= 3 && target.substr(0, 3) == "qiv";
  return false;
}

std::string format_line(LogLevel level, std::string_view target, std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%SZ", &tm);
  std::string level_text(level_name(level));
  // Pads to the longest level name so that targets line up: "INFO" gains one space.
  level_text.resize(5, ' ');
  std::string line;
  line.reserve(message.size() + target.size() + 40);
  line.append(stamp).append(" ").append(level_text).append(" ");
  line.append(target).append(": ").append(message).append("\n");
  return line;
}

}  // namespace

bool install_logger(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::path logs = data_dir / "logs";
  std::filesystem::create_directories(logs, ec);
  if (ec) return false;
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.file = logs / "app.log";
  s.fd = open_log(s.file);
  return s.fd >= 0;
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
  if (!passes_filter(level, target)) return;
  std::string line = format_line(level, target, message);
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.file.empty()) return;
  rotate_if_needed(s);
  if (s.fd < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  // One write may take only part of the line, so the loop goes on from the first unwritten byte.
  // The mutex is still held, which keeps another thread's record from landing in between.
  while (left > 0) {
    ssize_t n = ::write(s.fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void flush_log() {
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::fsync(s.fd);
}

}  // namespace qiv
