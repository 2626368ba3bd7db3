// The fsync floor of a folder's disk: a 4 KiB write and fdatasync on a file of the folder, the
// least a commit's log sync or a journal line's flush costs there. Used by the benchmarks that
// print a write path beside it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qiv::bench {

// `n` samples in milliseconds; a folder where the file cannot be made, written or synced ends
// the process (the figures beside it would mean nothing).
inline std::vector<double> fsync_samples(const std::filesystem::path& dir, int n) {
  using Clock = std::chrono::steady_clock;
  const std::filesystem::path file = dir / "fsync-floor";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "%s: cannot be made\n", file.c_str());
    std::exit(1);
  }
  std::vector<char> page(4096, 'x');
  std::vector<double> samples;
  for (int i = 0; i < n; ++i) {
    const auto began = Clock::now();
    if (::pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size()) || ::fdatasync(fd) != 0) {
      std::fprintf(stderr, "%s: write or sync failed\n", file.c_str());
      std::exit(1);
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  ::close(fd);
  std::filesystem::remove(file);
  return samples;
}

}  // namespace qiv::bench
