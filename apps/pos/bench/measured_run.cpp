#include "apps/pos/bench/measured_run.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qiv::bench {
namespace {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::int64_t status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1) * 1024;
  }
  std::fprintf(stderr, "bench: no %s in /proc/self/status\n", field.c_str());
  std::exit(1);
}

}  // namespace

std::int64_t resident_peak_bytes() { return status_bytes("VmHWM"); }

std::int64_t resident_bytes() { return status_bytes("VmRSS"); }

Measured measure(const std::function<void()>& work) {
  // Freed memory the allocator still holds would be reused unseen: hand it back first, so the
  // resting size is what the process really holds.
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::int64_t resting = status_bytes("VmRSS");
  const auto began = std::chrono::steady_clock::now();
  work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return {seconds, status_bytes("VmHWM") - resting};
}

}  // namespace qiv::bench
