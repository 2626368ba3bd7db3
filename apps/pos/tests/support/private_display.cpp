/*
 * Forks an Xvfb child for one test and learns from a pipe which display it took. The constructor
 * puts a failed step into failure_, and name_ is set only once a whole line has arrived, so
 * started() is true only then. The destructor ends the forked child, also one that never answered.
 */
#include "apps/pos/tests/support/private_display.h"

#ifdef QIV_HAS_WINDOW

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv::testing {
namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";

}  // namespace

bool PrivateDisplay::available() { return ::access(kServer, X_OK) == 0; }

PrivateDisplay::PrivateDisplay(int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  std::vector<std::string> args = {kServer,   "-displayfd", "3",       "-screen", "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten", "tcp",       "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) {
    failure_ = "fork failed";
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  // Descriptor 3 must stay open across execv. The copy dup2 makes has no close-on-exec flag, but
  // dup2 of 3 onto itself would leave the flag set, so that case clears it by hand.
  if (pid_ == 0) {
    // The server writes its display number to fd 3; its own chatter goes nowhere.
    if (fds[1] == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else {
      ::dup2(fds[1], 3);
    }
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // A blocked signal stays blocked through execv, so an inherited mask could keep the
    // destructor's SIGTERM from the server.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);

  std::string number;
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (number.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  auto end = number.find('\n');
  // The number counts only with its line feed: "99\n" gives ":99", while a cut-off or empty line
  // is a failure.
  if (end == std::string::npos || end == 0) {
    failure_ = "the X server did not answer its display number";
    return;
  }
  name_ = ":" + number.substr(0, end);
}

PrivateDisplay::~PrivateDisplay() {
  // After a failed fork pid_ is -1, and kill with -1 would signal every process this user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace qiv::testing

#endif  // QIV_HAS_WINDOW
