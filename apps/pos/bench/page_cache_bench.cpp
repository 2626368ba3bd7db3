// The figures the connection's page cache is chosen from: the reads the page benchmarks
// recorded, replayed in process on the store they ran on (opened as the program opens it), at
// several cache sizes. A day interleaves selling, search and reports on one connection, so each
// size replays every read case in turn, round after round, and a small cache loses one case's
// pages to the next. Printed per size and case: p50 and p95 of a run, the share of page
// requests the cache served and the pages read (and decrypted) per run; then per size the
// cache's own memory and the process's resident size. Cases that write are left out (their
// plans can be applied once only).
//
//   page_cache_bench <data folder> <machine key file> <recorded calls file>...
//                    [--sizes-kib=K,K,...] [--rounds=N] [--section=NAME]
//
// ("open" in the list names the keyed open's size.) With --section, each size's round and
// resident size also go to the run's table under that section (bench_figures.h).
// By default: the library's default (2000 KiB), 16 MiB, the keyed open's size and twice that,
// three rounds each after the one that fills the cache. Nothing is replayed while the program
// has the store open.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/percentile.h"
#include "apps/pos/bench/raw_runner.h"
#include "apps/pos/bench/recorded_calls.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/store/db_state.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/open_keyed_database.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "page_cache_bench: %s\n", what.c_str());
  std::exit(1);
}

void exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql + ": " + sqlite3_errmsg(db));
}

// The cache's hits and misses since the last call, which resets them.
struct Requests {
  int hits = 0;
  int misses = 0;
};
Requests take_requests(sqlite3* db) {
  Requests r;
  int high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_HIT, &r.hits, &high, 1);
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &r.misses, &high, 1);
  return r;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB.
long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

void run_once(sqlite3* db, const RecordedRun& run, const std::string& name) {
  for (const RecordedCall& call : run) {
    const auto& read = std::get<RecordedRead>(call);
    if (run_raw_read(db, read.method, read.statement).rows < 0) fail(name + ": the read failed: " + sqlite3_errmsg(db));
  }
}

struct CaseFigures {
  std::vector<double> samples;
  Requests requests;
};

struct SizeFigures {
  double round_ms = 0;
  double resident_mib = 0;
};

SizeFigures measure_size(sqlite3* db, const std::vector<RecordedCase>& cases, int size_kib, int rounds) {
  // A cold cache of the new size: every page the last size held is let go.
  exec(db, "PRAGMA cache_size = -" + std::to_string(size_kib));
  exec(db, "PRAGMA shrink_memory");
  ::malloc_trim(0);
  // One round to fill it, as the day's first sales and searches do.
  for (const RecordedCase& c : cases) {
    for (const RecordedRun& run : c.runs) run_once(db, run, c.name);
  }
  std::vector<CaseFigures> figures(cases.size());
  take_requests(db);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      for (const RecordedRun& run : cases[i].runs) {
        const auto t0 = Clock::now();
        run_once(db, run, cases[i].name);
        figures[i].samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      const Requests r = take_requests(db);
      figures[i].requests.hits += r.hits;
      figures[i].requests.misses += r.misses;
    }
  }
  int used = 0;
  int high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
  std::printf("== cache %d KiB (%.1f MiB)\n", size_kib, size_kib / 1024.0);
  std::printf("%-36s %8s %9s %9s %8s %12s\n", "case", "runs", "p50 ms", "p95 ms", "hit %", "pages/run");
  double total_ms = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CaseFigures& f = figures[i];
    const double requests = f.requests.hits + f.requests.misses;
    for (double s : f.samples) total_ms += s;
    std::printf("%-36s %8zu %9.3f %9.3f %8.1f %12.1f\n", cases[i].name.c_str(), f.samples.size(),
                percentile(f.samples, 0.5), percentile(f.samples, 0.95),
                requests > 0 ? 100.0 * f.requests.hits / requests : 100.0,
                static_cast<double>(f.requests.misses) / static_cast<double>(f.samples.size()));
  }
  std::printf("all reads, one round: %.1f ms; cache holds %.1f MiB; resident %.1f MiB (peak %.1f MiB)\n",
              total_ms / rounds, used / 1048576.0, status_kib("VmRSS") / 1024.0, status_kib("VmHWM") / 1024.0);
  std::fflush(stdout);
  return {total_ms / rounds, status_kib("VmRSS") / 1024.0};
}

std::vector<int> parse_sizes(std::string_view text) {
  std::vector<int> sizes;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string part(text.substr(0, comma));
    const int kib = part == "open" ? qiv::kStorePageCacheKib : std::atoi(part.c_str());
    if (kib <= 0) fail("not a cache size in KiB: " + part);
    sizes.push_back(kib);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return sizes;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  using namespace qiv::bench;
  std::vector<std::string> positional;
  std::vector<int> sizes = {2000, 16384, qiv::kStorePageCacheKib, 2 * qiv::kStorePageCacheKib};
  int rounds = 3;
  std::string section;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--sizes-kib=")) {
      sizes = parse_sizes(arg.substr(12));
    } else if (arg.starts_with("--section=")) {
      section = arg.substr(10);
    } else if (arg.starts_with("--rounds=")) {
      rounds = std::max(1, std::atoi(std::string(arg.substr(9)).c_str()));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() < 3) {
    std::fprintf(stderr,
                 "usage: page_cache_bench <data folder> <machine key file> <recorded calls file>... "
                 "[--sizes-kib=K,K,...] [--rounds=N] [--section=NAME]\n");
    return 2;
  }
  std::vector<RecordedCase> cases;
  for (std::size_t i = 2; i < positional.size(); ++i) {
    auto read = read_recorded_cases(positional[i]);
    if (!read.ok()) fail(read.error());
    for (RecordedCase& c : read.value()) {
      if (!writes(c)) cases.push_back(std::move(c));
    }
  }

  qiv::DbState state = qiv::new_service_state(std::filesystem::absolute(positional[0]), {}, qiv::MachineId{});
  state.vault.sealer = qiv::MachineSealer(positional[1]);
  if (auto opened = qiv::open_database(state, std::nullopt); !opened.ok()) {
    fail("the store did not open (" + opened.error().code + "): " + opened.error().message);
  }
  sqlite3* db = state.connection->handle();
  sqlite3_int64 pages = 0;
  sqlite3_int64 page_size = 0;
  {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT page_count, page_size FROM pragma_page_count, pragma_page_size", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      pages = sqlite3_column_int64(stmt, 0);
      page_size = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
  }
  std::printf("store: %lld pages (%.1f MiB); %zu read cases, %d rounds\n", static_cast<long long>(pages),
              static_cast<double>(pages * page_size) / 1048576.0, cases.size(), rounds);
  for (int size : sizes) {
    const SizeFigures f = measure_size(db, cases, size, rounds);
    if (section.empty()) continue;
    char cache[32];
    std::snprintf(cache, sizeof cache, "%.1f MiB", size / 1024.0);
    write_figure("page_cache", {section, std::string("recorded reads, one round, page cache ") + cache, f.round_ms, "ms",
                                std::nullopt, "", std::nullopt, false});
    write_figure("page_cache", {section, std::string("resident memory after the rounds, page cache ") + cache,
                                f.resident_mib, "MiB", std::nullopt, "", std::nullopt, false});
  }
  return 0;
}
