/*
 * Wraps one blocking TCP socket on the loopback network and reports failures as the system's error
 * text. connect() makes the client, send() pushes raw bytes, and wait_closed() collects whatever
 * the server sends until the connection ends or time runs out. The client owns the descriptor and
 * closes it when destroyed.
 */
#include "libs/lan/testing/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qiv::lan_testing {
namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

sockaddr_in loopback(const char* address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

}  // namespace

RawClient::~RawClient() { ::close(fd_); }

Result<std::unique_ptr<RawClient>, std::string> RawClient::connect(std::uint16_t port,
                                                                  std::string_view source_address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(system_text(errno));
  // The client owns the descriptor from here on, so the early returns below close it.
  std::unique_ptr<RawClient> client(new RawClient(fd));
  if (!source_address.empty()) {
    // Port 0 fixes only the source address and leaves the port to the system.
    sockaddr_in from = loopback(std::string(source_address).c_str(), 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return err(system_text(errno));
  }
  sockaddr_in to = loopback("127.0.0.1", port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return err(system_text(errno));
  return client;
}

Result<void, std::string> RawClient::send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
    // could end the whole test process. The call may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(system_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

CloseSeen RawClient::wait_closed(std::chrono::milliseconds bound) {
  CloseSeen seen;
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    // Worked out again in each round, so neither signals nor a server that keeps sending can
    // stretch the bound. Less than one millisecond rounds down to 0 and ends the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return seen;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return seen;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      seen.closed = true;  // an end of stream, or a reset
      return seen;
    }
    seen.bytes_before.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace qiv::lan_testing
