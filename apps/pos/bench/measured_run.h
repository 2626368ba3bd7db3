// One run of a piece of work with its wall time and its peak resident memory above what the
// process held before, for benchmarks that report memory beside time. Linux only (/proc).
#pragma once

#include <cstdint>
#include <functional>

namespace qiv::bench {

struct Measured {
  double seconds = 0;
  std::int64_t extra_bytes = 0;  // peak resident size above the size before
};

// Runs `work` once from a fresh peak: freed heap is returned to the system and the peak resident
// size is reset first (clear_refs 5).
Measured measure(const std::function<void()>& work);

// The peak resident size so far (since the last reset by measure), in bytes: for a part of the
// work measured, read when that part ends.
std::int64_t resident_peak_bytes();

// The resident size now, in bytes.
std::int64_t resident_bytes();

}  // namespace qiv::bench
