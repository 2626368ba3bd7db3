// The floors of the boot's database check, on a kept bench store whose program has stopped:
//
//   boot_check_bench <data folder> <machine key file> <check statements file> [--json=FILE] [--cache-runs=N]
//
// The statements file is a JSON array of the statements the page's boot sent for its check, in
// order, as recorded (the cache raised, the quick check, the balance comparison, the cache put
// back); they are replayed here as they are.
// Each figure is the median of three runs, each on a fresh connection opened the way the
// program opens the store (the key from the vault, the same pragmas), with the file already in
// the system's cache:
//   - every page in use read once through the cipher, the least any full check can cost;
//   - the quick check with the connection's page cache as it is (2 MB), and the pages it reads;
//   - the check's statements replayed, each timed with the pages it read;
//   - the same on an unencrypted copy (exported into a scratch folder beside the store and
//     removed again), same library, same cache;
//   - the quick check and the balance comparison at several sizes of the page cache (the sizes
//     the boot could give the check: smaller than the library's default, the default, the
//     keyed open's, one that holds the whole file), each with the process's user and system
//     CPU time: a cache is chosen for the check from these, as the connection's was.
// Pages read are the connection's cache misses (sqlite3_db_status), against the page count.
// --cache-runs=N runs each cache size N times (default 3, the median kept): on a store of
// gigabytes one run of each is minutes already.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/db_state.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/sqlite_process.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "boot_check_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Reading {
  double seconds = 0;
  std::int64_t pages_read = 0;
  std::string first;  // the first column of the first row
};

// The process's CPU time so far, user and system, in seconds.
struct CpuTime {
  double user = 0;
  double system = 0;
};

CpuTime cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

std::int64_t cache_misses(sqlite3* db) {
  int current = 0;
  int high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &current, &high, 1);
  return current;
}

Reading read(sqlite3* db, const std::string& sql) {
  cache_misses(db);  // reset
  Reading r;
  const auto began = Clock::now();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail("prepare: " + std::string(sqlite3_errmsg(db)));
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    r.first = text == nullptr ? "" : reinterpret_cast<const char*>(text);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
  }
  if (rc != SQLITE_DONE) fail("step: " + std::string(sqlite3_errmsg(db)));
  sqlite3_finalize(stmt);
  r.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  r.pages_read = cache_misses(db);
  return r;
}

std::int64_t integer(sqlite3* db, const std::string& sql) { return std::stoll(read(db, sql).first); }

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message == nullptr ? "" : message;
    sqlite3_free(message);
    fail(sql.substr(0, 60) + ": " + why);
  }
}

std::unique_ptr<StoreConnection> open_plain(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    fail("opening the unencrypted copy");
  }
  auto conn = std::make_unique<StoreConnection>(db);
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
  return conn;
}

// Every page of the main database in use read once: each index walked on its own (a sum, since
// a count would walk the table's smallest index whatever index is named), each table read row by row with every value loaded, so that
// its overflow pages are read too (a partial index with its own condition). The pages read are
// reported beside the pages in use. (SQLite's page table is not in this build.)
Reading every_page_once(sqlite3* db) {
  struct Walk {
    std::string sql;
    bool load_values;
  };
  std::vector<Walk> walks;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema WHERE rootpage > 0", -1, &stmt, nullptr) != SQLITE_OK) {
    fail("reading the schema");
  }
  auto quoted = [](const unsigned char* name) {
    std::string q = "\"";
    for (const char* c = reinterpret_cast<const char*>(name); *c != 0; ++c) q += *c == '"' ? std::string("\"\"") : std::string(1, *c);
    return q + "\"";
  };
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string name = quoted(sqlite3_column_text(stmt, 1));
    const std::string table = quoted(sqlite3_column_text(stmt, 2));
    if (type == "index") {
      // A partial index is named together with its own condition.
      const unsigned char* made = sqlite3_column_text(stmt, 3);
      const std::string sql = made == nullptr ? "" : reinterpret_cast<const char*>(made);
      const auto where = sql.rfind(" WHERE ");
      walks.push_back({"SELECT sum(1) FROM main." + table + " INDEXED BY " + name +
                           (where == std::string::npos ? "" : sql.substr(where)),
                       false});
    } else {
      walks.push_back({"SELECT * FROM main." + name + " NOT INDEXED", true});
    }
  }
  sqlite3_finalize(stmt);
  Reading total;
  cache_misses(db);
  const auto began = Clock::now();
  for (const Walk& walk : walks) {
    if (sqlite3_prepare_v2(db, walk.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "boot_check_bench: not read: %s\n", walk.sql.c_str());
      continue;
    }
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!walk.load_values) continue;
      for (int i = 0; i < columns; ++i) {
        sqlite3_column_blob(stmt, i);
        sqlite3_column_bytes(stmt, i);
      }
    }
    sqlite3_finalize(stmt);
  }
  total.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  total.pages_read = cache_misses(db);
  return total;
}

// The recorded statements in order on one connection: the time and pages read of each.
nlohmann::json replay(sqlite3* db, const std::vector<std::string>& statements) {
  nlohmann::json figures = nlohmann::json::array();
  for (const std::string& sql : statements) {
    const Reading r = read(db, sql);
    if (sql == "PRAGMA quick_check" && r.first != "ok") fail("quick check: " + r.first);
    figures.push_back({{"sql", sql.substr(0, 60)}, {"seconds", r.seconds}, {"pagesRead", r.pages_read}});
  }
  return figures;
}

constexpr int kRuns = 3;

// The check's two reads (the quick check and the balance comparison) on a fresh connection
// whose page cache is `cache` (a cache_size value: negative KiB, positive pages): their time,
// pages read and the CPU time they took.
struct CacheRun {
  double seconds = 0;
  std::int64_t pages_read = 0;
  CpuTime cpu;
};

CacheRun check_with_cache(sqlite3* db, const std::vector<std::string>& reads, std::int64_t cache) {
  exec(db, "PRAGMA cache_size = " + std::to_string(cache));
  CacheRun run;
  const CpuTime before = cpu_time();
  for (const std::string& sql : reads) {
    const Reading r = read(db, sql);
    if (sql == "PRAGMA quick_check" && r.first != "ok") fail("quick check: " + r.first);
    run.seconds += r.seconds;
    run.pages_read += r.pages_read;
  }
  const CpuTime after = cpu_time();
  run.cpu = {after.user - before.user, after.system - before.system};
  return run;
}

Reading median(std::vector<Reading> runs) {
  std::sort(runs.begin(), runs.end(), [](const Reading& a, const Reading& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

// The replay whose statements took the median time together.
nlohmann::json median_replay(std::vector<nlohmann::json> runs) {
  auto total = [](const nlohmann::json& run) {
    double seconds = 0;
    for (const auto& statement : run) seconds += statement["seconds"].get<double>();
    return seconds;
  };
  std::sort(runs.begin(), runs.end(), [&](const auto& a, const auto& b) { return total(a) < total(b); });
  return runs[runs.size() / 2];
}

nlohmann::json reading_json(const Reading& r) { return {{"seconds", r.seconds}, {"pagesRead", r.pages_read}}; }

int run(const std::filesystem::path& data_dir, const std::filesystem::path& machine_key,
        const std::filesystem::path& statements_file, const std::optional<std::filesystem::path>& json_file,
        int cache_runs) {
  std::ifstream in(statements_file);
  const auto statements = nlohmann::json::parse(in, nullptr, false);
  if (!statements.is_array() || statements.empty()) fail("no statements in " + statements_file.string());
  std::vector<std::string> check;
  for (const auto& sql : statements) check.push_back(sql.get<std::string>());

  DbState state = new_service_state(data_dir, {}, MachineId{});
  state.vault.sealer = MachineSealer(machine_key);
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) fail("the vault: " + key.error().message());
  const std::filesystem::path file = database_path(data_dir);
  auto open = [&] {
    auto conn = open_keyed_database(file, key_literal(*key).view());
    if (!conn.ok()) fail("opening the store");
    return std::move(conn).value();
  };

  nlohmann::json out;
  std::int64_t pages = 0;
  {
    auto conn = open();
    pages = integer(conn->handle(), "PRAGMA page_count");
    out["pages"] = pages;
    out["bytes"] = pages * integer(conn->handle(), "PRAGMA page_size");
    out["freePages"] = integer(conn->handle(), "PRAGMA freelist_count");
    std::error_code ec;
    const auto wal = std::filesystem::file_size(file.string() + "-wal", ec);
    out["walBytes"] = ec ? 0 : wal;
  }
  // The machine is shared: each figure is the median of a few runs, each on a fresh connection.
  std::vector<Reading> floor;
  std::vector<Reading> quick;
  std::vector<nlohmann::json> replays;
  for (int run = 0; run < kRuns; ++run) {
    floor.push_back(every_page_once(open()->handle()));
    quick.push_back(read(open()->handle(), "PRAGMA quick_check"));
    replays.push_back(replay(open()->handle(), check));
  }
  out["everyPageOnce"] = reading_json(median(floor));
  out["quickCheckDefaultCache"] = reading_json(median(quick));
  out["check"] = median_replay(replays);

  // The check's two reads at each cache size, the sizes' runs interleaved so that a busy spell
  // of the machine does not fall on one size alone. A cache of the whole file is tried only up
  // to the size the boot would ever give it.
  std::vector<std::string> reads;
  for (const std::string& sql : check) {
    if (!sql.starts_with("PRAGMA cache_size") && !sql.starts_with("SELECT cache_size")) reads.push_back(sql);
  }
  struct Size {
    std::string name;
    std::int64_t cache;
  };
  std::vector<Size> sizes = {{"500 KiB", -500}, {"2000 KiB (library default)", -2000}, {"8 MiB", -8 * 1024},
                             {"64 MiB (keyed open)", -kStorePageCacheKib}};
  if (out["bytes"].get<std::int64_t>() <= 1024LL * 1024 * 1024) sizes.push_back({"whole file", pages});
  std::vector<std::vector<CacheRun>> runs(sizes.size());
  for (int run = 0; run < cache_runs; ++run) {
    for (std::size_t i = 0; i < sizes.size(); ++i) runs[i].push_back(check_with_cache(open()->handle(), reads, sizes[i].cache));
  }
  nlohmann::json by_size = nlohmann::json::array();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto& r = runs[i];
    std::sort(r.begin(), r.end(), [](const CacheRun& a, const CacheRun& b) { return a.seconds < b.seconds; });
    const CacheRun& m = r[r.size() / 2];
    by_size.push_back({{"size", sizes[i].name}, {"cacheSize", sizes[i].cache}, {"seconds", m.seconds}, {"pagesRead", m.pages_read},
                       {"userSeconds", m.cpu.user}, {"systemSeconds", m.cpu.system}, {"runs", r.size()}});
  }
  out["checkByCache"] = by_size;

  const std::filesystem::path scratch = data_dir.parent_path() / ".boot-check-bench";
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  const std::filesystem::path plain = scratch / "plain.db";
  {
    auto conn = open();
    const auto began = Clock::now();
    exec(conn->handle(), "ATTACH DATABASE '" + plain.string() + "' AS plain KEY ''");
    exec(conn->handle(), "SELECT sqlcipher_export('plain')");
    exec(conn->handle(), "DETACH DATABASE plain");
    out["plainExportSeconds"] = std::chrono::duration<double>(Clock::now() - began).count();
  }
  out["plainEveryPageOnce"] = reading_json(every_page_once(open_plain(plain)->handle()));
  out["plainCheck"] = replay(open_plain(plain)->handle(), check);
  std::filesystem::remove_all(scratch);

  if (json_file) {
    std::ofstream(*json_file) << out.dump(2) << "\n";
  } else {
    std::printf("%s\n", out.dump(2).c_str());
  }
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  // The floor runs with the library set as the program sets it.
  qiv::configure_sqlite_for_process();
  std::vector<std::string> positional;
  std::optional<std::filesystem::path> json_file;
  int cache_runs = 3;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--json=")) {
      json_file = std::filesystem::path(arg.substr(7));
    } else if (arg.starts_with("--cache-runs=")) {
      cache_runs = std::max(1, std::atoi(std::string(arg.substr(13)).c_str()));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 3) {
    std::fprintf(stderr, "usage: boot_check_bench <data folder> <machine key file> <check statements file> [--json=FILE] [--cache-runs=N]\n");
    return 2;
  }
  return qiv::bench::run(std::filesystem::absolute(positional[0]), positional[1], positional[2], json_file, cache_runs);
}
