/*
 * An exclusive flock picks the one process that goes on, and a Unix socket lets later ones reach
 * it. acquire() builds both file names from runtime_dir() and key_for(), then tries the lock. The
 * winner replaces the socket file and keeps both descriptors in the returned object; a loser sends
 * its arguments through hand_over() as a JSON array and gets a null pointer. listen() comes after
 * acquire() and starts a thread that reads one connection at a time to its end and passes the
 * strings to the callback.
 */
#include "apps/pos/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/platform/json_text.h"

namespace qiv {
namespace {

// The result is part of the lock's file name, so changing a constant would let a new build and a
// running older one hold different locks for the same folder.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// False when the path and its closing zero do not fit in sun_path, which has 108 bytes on Linux:
// 107 characters is the longest path taken.
bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

void hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return;
  std::string payload = nlohmann::json(args).dump();
  // The running instance may still be starting: try for about two seconds.
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Each attempt needs a new socket, since POSIX leaves a socket's state unspecified after a
    // failed connect. 40 attempts with 50 ms between them make the two seconds.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // No length is sent: the close that follows marks the end, because the reader in listen()
      // reads until end of file.
      ssize_t ignored = ::write(fd, payload.data(), payload.size());
      (void)ignored;
      ::close(fd);
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::filesystem::path SingleInstance::runtime_dir() {
  auto xdg = process_env("XDG_RUNTIME_DIR");
  // A relative value is passed over: it would name another folder for each working directory, and
  // two starts could then miss each other's lock.
  if (xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
  std::filesystem::path dir = "/tmp/qiv-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

std::string SingleInstance::key_for(const std::filesystem::path& data_dir) {
  std::error_code ec;
  // Symbolic links and ".." are resolved so that two spellings of one folder give one key. The
  // weak form also accepts a path whose last parts do not exist yet; on an error the path is
  // hashed as given.
  auto canonical = std::filesystem::weakly_canonical(data_dir, ec);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(fnv1a((ec ? data_dir : canonical).string())));
  return std::string(kAppIdentifier) + "-" + hex;
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(
    const std::filesystem::path& data_dir, const std::vector<std::string>& args) {
  std::filesystem::path dir = runtime_dir();
  std::string key = key_for(data_dir);
  std::filesystem::path lock_path = dir / (key + ".lock");
  std::filesystem::path socket_path = dir / (key + ".sock");
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return err("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  // The kernel drops the lock when its holder ends, even by a crash, so a lock file left behind
  // blocks nobody. The file is never deleted here: a start that created it anew could lock the new
  // file while the old one is still held.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    hand_over(socket_path, args);
    return std::unique_ptr<SingleInstance>();
  }
  ::unlink(socket_path.c_str());
  // bind() fails on a path that exists, hence the unlink above. It must stay after the lock is
  // won, or a second start would remove the running instance's socket.
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  if (listen_fd < 0 || !fill_address(socket_path, addr) ||
      ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    // Without the socket a second start cannot reach us, but the lock still decides.
    if (listen_fd >= 0) ::close(listen_fd);
    listen_fd = -1;
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, socket_path));
}

void SingleInstance::listen(SecondStart on_second_start) {
  if (listen_fd_ < 0) return;
  std::thread([fd = listen_fd_, cb = std::move(on_second_start)] {
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        // These two concern a signal or a single client that went away, so the loop goes on;
        // another error ends the thread.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::string data;
      char buf[4096];
      ssize_t n;
      while (data.size() < 1 << 20 && (n = ::read(c, buf, sizeof buf)) > 0) data.append(buf, n);
      ::close(c);
      // Text that is not a JSON array still leads to the callback, with an empty list. In an
      // array, entries that are not strings are dropped: ["a", 1, "b"] arrives as "a", "b".
      auto parsed = json_text_to_value(data);
      std::vector<std::string> args;
      if (parsed && parsed->is_array()) {
        for (const auto& a : *parsed) if (a.is_string()) args.push_back(a.get<std::string>());
      }
      cb(std::move(args));
    }
  }).detach();
}

}  // namespace qiv
