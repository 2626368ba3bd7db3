// UniqueFd: a file descriptor closed when it goes out of scope, the system's sentence for an
// errno value, and the write and folder-sync steps every durable file write repeats. For code
// that writes private files through the raw system calls (fsync, fchmod, O_EXCL) the standard
// streams do not offer.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace qiv {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~UniqueFd() { close(); }

  int get() const { return fd_; }

  // Closes now; false when the close itself reported an error (a lost write).
  bool close() {
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

inline std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Writes all `size` bytes, retrying after a signal; false with errno set when a write fails.
inline bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Syncs the folder itself, so a file created, renamed or deleted in it, or a folder made in it,
// stays so after a power cut. Answers 0, or the errno of the open or the sync. Most callers
// treat it as best effort and ignore the answer: by then the change is made, and a folder that
// cannot be synced undoes nothing.
inline int sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return errno;
  if (::fsync(dir.get()) != 0) return errno;
  return 0;
}

}  // namespace qiv
