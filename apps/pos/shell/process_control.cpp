/*
 * Ends or replaces the running process on command. Both handlers check their input first and reply
 * themselves only with an error; past the checks, the final step goes to shut_down_then. A restart
 * then runs exec_program, which prepares descriptors and signals just before execv.
 */
#include "apps/pos/shell/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "apps/pos/command_args.h"
#include "libs/core/common/log.h"

namespace qiv {
namespace {

void mark_close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Every descriptor above stderr is closed by the exec, whoever opened it (libraries open
// sockets without close-on-exec).
void close_descriptors_on_exec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    // Without the listing each number is tried; fcntl fails on one that is not open, and the
    // helper skips it.
    for (int fd = 3; fd < 65536; ++fd) mark_close_on_exec(fd);
    return;
  }
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // "." and ".." hold no digits, so end stays at the name; own belongs to the listing itself,
    // and closedir ends it.
    if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own || fd > INT_MAX) continue;
    mark_close_on_exec(static_cast<int>(fd));
  }
  ::closedir(dir);
}

// An exec keeps the blocked mask and ignored signals, so an ignored SIGPIPE would stay ignored in
// the new image.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
}

}  // namespace

std::filesystem::path resolve_install_path() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  // Marking instead of closing leaves the descriptors open if execv fails, when the caller still
  // has a reason to log.
  close_descriptors_on_exec();
  reset_signals();
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

void register_process(ShellPlugins& plugins, std::filesystem::path install_path,
                      std::vector<std::string> args) {
  plugins.add("process:exit", [](ShellHost& host, const nlohmann::json& raw, ReplyFn reply) {
    CommandArgs decoded("process:exit", raw);
    int code = 0;
    if (raw.is_object() && raw.contains("code") && !raw["code"].is_null()) {
      auto value = decoded.integer("code");
      if (!value.ok()) return reply(CommandAnswer{false, value.error()});
      // The cast below needs a value that fits: 2147483648 is refused here.
      if (value.value() < INT_MIN || value.value() > INT_MAX) {
        return reply(CommandAnswer{false, decoded.fail("code", "invalid value: integer `" +
                                                                   std::to_string(value.value()) +
                                                                   "`, expected i32")});
      }
      code = static_cast<int>(value.value());
    }
    host.shut_down_then([code] { ::_exit(code); });
  });

  plugins.add("process:restart", [install_path = std::move(install_path), args = std::move(args)](
                                     ShellHost& host, const nlohmann::json&, ReplyFn reply) {
    // Checked while the host still runs: a failure after the shutdown is only logged, and the
    // process ends with 1.
    if (install_path.empty() || ::access(install_path.c_str(), X_OK) != 0) {
      return reply(CommandAnswer{false, "cannot restart: the program file " +
                                            install_path.string() + " cannot be run"});
    }
    host.shut_down_then([install_path, args] {
      std::string reason = exec_program(install_path, args);
      log_error(log_target::kApp, "restart failed: " + reason);
      // _exit runs no destructors or exit handlers, so the log is flushed first.
      flush_log();
      ::_exit(1);
    });
  });
}

}  // namespace qiv
