#include "libs/core/common/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "libs/core/common/data_dir.h"
#include "libs/platform/control_chars.h"

namespace qiv {
namespace {

constexpr off_t kRotateAtBytes = 1048576;
constexpr int kKeptOldFiles = 4;

// The sink is process-wide by nature: every thread and library logs into the one file. The
// mutex serialises the size query, the rotation, the opening and the write of each record,
// so lines of different threads never interleave.
struct LogSink {
  std::mutex mutex;
  bool installed = false;
  std::filesystem::path file;  // <logs>/app.log
  int fd = -1;                 // open between records; closed only to rotate or reopen
};

// Never destroyed: a thread still logging while a program runs its exit-time destructors would
// otherwise lock a destroyed mutex and open a file named by a freed path (a test program's
// counter link, ending as the program exited, once left such a file in its working folder).
LogSink& sink() {
  static LogSink& s = *new LogSink;
  return s;
}

void close_file(LogSink& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

std::filesystem::path older_file(const std::filesystem::path& file, int n) {
  return file.string() + "." + std::to_string(n);
}

// app.log moves to .1 and the older files move up by one; .4 is dropped. Every step is tried
// even when an earlier one failed (a missing file is the usual case).
void rotate(LogSink& s) {
  close_file(s);
  ::unlink(older_file(s.file, kKeptOldFiles).c_str());
  for (int n = kKeptOldFiles - 1; n >= 1; --n) {
    ::rename(older_file(s.file, n).c_str(), older_file(s.file, n + 1).c_str());
  }
  ::rename(s.file.c_str(), older_file(s.file, 1).c_str());
}

bool is_open_file(int fd, const struct stat& path_stat) {
  struct stat open_stat {};
  if (::fstat(fd, &open_stat) != 0) return false;
  return open_stat.st_dev == path_stat.st_dev && open_stat.st_ino == path_stat.st_ino;
}

// Decides, before each write, which file the record goes to: the open one, a fresh app.log
// after rotation, or a reopened one when app.log was deleted or replaced while open (writing
// on into an unlinked file would lose every later record).
void prepare_file(LogSink& s) {
  struct stat path_stat {};
  if (::stat(s.file.c_str(), &path_stat) != 0) {
    close_file(s);
  } else {
    if (s.fd >= 0 && !is_open_file(s.fd, path_stat)) close_file(s);
    if (path_stat.st_size >= kRotateAtBytes) rotate(s);
  }
  if (s.fd < 0) {
    s.fd = ::open(s.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
}

void write_all(int fd, const std::string& line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // lost; the file stays open for the next record
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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

std::int64_t now_unix_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool log_enabled(LogLevel level, std::string_view target) {
  switch (level) {
    case LogLevel::Error:
    case LogLevel::Warn:
    case LogLevel::Info: return true;
    case LogLevel::Debug: return target.size() >= 3 && target.substr(0, 3) == "qiv";
    case LogLevel::Trace: return false;
  }
  return false;
}

std::string format_log_line(std::int64_t unix_seconds, LogLevel level, std::string_view target,
                            std::string_view message) {
  std::time_t t = static_cast<std::time_t>(unix_seconds < 0 ? 0 : unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02dZ %-5s ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                std::string(level_name(level)).c_str());
  std::string line;
  line.reserve(message.size() + target.size() + 32);
  // Messages carry paths, names and texts from outside (the page, counters, files): escaped
  // here, so no caller can forget it and every record stays one line of its own.
  line.append(stamp).append(target).append(": ").append(escape_control_chars(message)).push_back('\n');
  return line;
}

bool install_logger(const std::filesystem::path& data_dir) {
  std::filesystem::path logs = logs_dir(data_dir);
  if (!ensure_private_dir(logs).ok()) return false;
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.installed) return true;
  s.file = logs / "app.log";
  s.installed = true;
  return true;
}

bool redirect_logger_for_tests(const std::filesystem::path& data_dir) {
  std::filesystem::path logs = logs_dir(data_dir);
  if (!ensure_private_dir(logs).ok()) return false;
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  close_file(s);
  s.file = logs / "app.log";
  s.installed = true;
  return true;
}

void write_log_record(LogLevel level, std::string_view target, std::string_view message) {
  if (!log_enabled(level, target)) return;
  std::string line = format_log_line(now_unix_seconds(), level, target, message);
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  if (!s.installed) return;
  prepare_file(s);
  if (s.fd >= 0) write_all(s.fd, line);
}

void flush_log() {
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
}

}  // namespace qiv
