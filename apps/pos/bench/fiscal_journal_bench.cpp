// The fiscal journal's cost beside its floor: one line appended (open, write, fsync, close)
// against the same disk's plain open-write-fsync-close of a line in the same folder, and the 20
// lines a full batch of accepted answers journals under the database mutex before recording (the
// batch's whole recording, rows included, is fiscal_pass_bench's figure).
// Usage: fiscal_journal_bench [--lines=N] (N lines per figure, 200 by default).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pos/bench/percentile.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/store/db_state.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point began) {
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

// The floor: the same bytes appended and flushed with nothing around them.
double floor_line(const fs::path& file, std::string_view line) {
  const auto began = Clock::now();
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0) {
    std::perror("floor");
    std::exit(1);
  }
  ::close(fd);
  return ms_since(began);
}

double journal_line(qiv::DbState& db, int i) {
  const auto began = Clock::now();
  auto r = qiv::append_fiscal_journal(db, "sale:" + std::to_string(i), "sale", std::to_string(i), "accepted",
                                      std::string("N-" + std::to_string(i)), std::string("QR-PAYLOAD"), false, i);
  if (!r.ok()) {
    std::fprintf(stderr, "journal: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return ms_since(began);
}

void print(const char* what, const std::vector<double>& samples) {
  std::printf("%-40s p50 %8.3f ms  p99 %8.3f ms\n", what, qiv::bench::percentile(samples, 0.5),
              qiv::bench::percentile(samples, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  int lines = 200;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.rfind("--lines=", 0) == 0) lines = std::max(2, std::atoi(argv[i] + 8));
  }
  const fs::path root = fs::temp_directory_path() / ("qiv-fiscal-journal-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  qiv::DbState db = qiv::new_service_state(root / "data", {}, qiv::MachineId{});
  fs::create_directories(db.data_dir);
  const std::string line(190, 'x');

  std::vector<double> floor, journal, batch;
  // Interleaved, so that both see the disk in the same state.
  for (int i = 0; i < lines; ++i) {
    floor.push_back(floor_line(db.data_dir / "floor.jsonl", line + "\n"));
    journal.push_back(journal_line(db, i));
  }
  for (int b = 0; b < std::max(2, lines / 20); ++b) {
    const auto began = Clock::now();
    for (int i = 0; i < 20; ++i) journal_line(db, b * 20 + i);
    batch.push_back(ms_since(began));
  }
  const double floor_p50 = qiv::bench::percentile(floor, 0.5);
  print("floor: open, write, fsync, close", floor);
  print("journal line (target <= 1.5x floor)", journal);
  std::printf("  ratio p50 %.2fx\n", qiv::bench::percentile(journal, 0.5) / floor_p50);
  print("20 journal lines of a full batch", batch);
  fs::remove_all(root);
  return 0;
}
