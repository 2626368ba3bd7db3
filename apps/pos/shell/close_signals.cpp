#include "apps/pos/shell/close_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qiv {
namespace {

// The one thing a signal handler may reach: the pipe's writing end, set once before the
// handler is installed.
int close_signal_write_fd = -1;

void on_close_signal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = ::write(close_signal_write_fd, &byte, 1);  // never blocks: O_NONBLOCK
  (void)ignored;
  errno = saved;
}

}  // namespace

int install_close_signals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  close_signal_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = on_close_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  return fds[0];
}

int take_close_signals(int fd) {
  int count = 0;
  unsigned char buf[64];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      count += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return count;
  }
}

void wait_for_close_signal(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno != EINTR) {
      ::pause();  // nothing to wait on; never returns a close request
      continue;
    }
    unsigned char byte;
    ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return;
  }
}

}  // namespace qiv
