// UniqueFd: a file descriptor closed when it goes out of scope, and the system's sentence for
// an errno value. For code that writes private files through the raw system calls (fsync,
// fchmod, O_EXCL) the standard streams do not offer.
#pragma once

#include <unistd.h>

#include <string>
#include <system_error>

namespace qiv {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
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

}  // namespace qiv
