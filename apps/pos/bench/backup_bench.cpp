// The backup benchmark, on a store the page benchmarks generated (its data folder and machine
// key), opened the way a backup finds it: the key from the vault, the store id from app_meta.
//
//   backup_bench <data folder> <machine key file> <store name> [--whole-target]
//
// --whole-target: the store is of the size the whole backup's 10 s is set for (about 200 MB);
// on a larger store the whole time is printed for the record only.
//
// (1) A manual backup through backup_now against the raw baseline on the same connection
//     (ATTACH … KEY, sqlcipher_export with the export's own settings, DETACH into a file): the
//     median wall time of each, the ratio (target at most 2.5: the backup also reads the export
//     back, hashing it as it copies it behind the manifest, and writes and fsyncs it), and the peak
//     resident memory above the resting size before each (target at most 64 MiB whatever the
//     store's size: the export is read a chunk at a time, never held whole); the backup must
//     stay under 10 s on a 200 MB store, so a close-time backup fits the close hook's 20 s.
// (2) Listing a folder of 300 backup files (manifests only), warm: target under 50 ms.
// (3) The monthly copy of the backup file: reported only.
// The backups made here are removed again; their audit rows stay in the bench store.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/measured_run.h"
#include "libs/core/backup/container.h"
#include "libs/core/backup/folder.h"
#include "libs/core/backup/names.h"
#include "libs/core/backup/service.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/db_state.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kListRuns = 20;
constexpr int kListedFiles = 300;
constexpr double kTimeRatioTarget = 2.5;
constexpr double kExtraMiBTarget = 64.0;
constexpr double kBackupSecondsTarget = 10.0;
constexpr double kListMsTarget = 50.0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "backup_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class T, class F>
double median_of(std::vector<T> values, F pick) {
  std::vector<double> picked;
  for (const T& v : values) picked.push_back(static_cast<double>(pick(v)));
  std::sort(picked.begin(), picked.end());
  return picked[picked.size() / 2];
}

void exec_or_fail(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string why = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    fail("raw export: " + why);
  }
}

void remove_with_journal(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  std::filesystem::remove(file.string() + "-journal", ec);
}

// The raw baseline: the library's own export of the live connection into a file, with the
// export's own settings (database_file_ops.h), so both sides do the same work.
void raw_export(sqlite3* db, const std::filesystem::path& file, const std::string& literal) {
  remove_with_journal(file);
  sqlite3_stmt* attach = nullptr;
  if (sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS raw_export KEY ?2", -1, &attach, nullptr) != SQLITE_OK) {
    fail(std::string("raw attach: ") + sqlite3_errmsg(db));
  }
  sqlite3_bind_text(attach, 1, file.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(attach, 2, literal.data(), static_cast<int>(literal.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(attach);
  sqlite3_finalize(attach);
  if (rc != SQLITE_DONE) fail(std::string("raw attach: ") + sqlite3_errmsg(db));
  std::string scratch(kScratchExportPragmas);
  for (std::size_t at; (at = scratch.find("backup_export.")) != std::string::npos;) scratch.replace(at, 13, "raw_export");
  exec_or_fail(db, scratch);
  exec_or_fail(db, std::string(kExportReadCache));
  exec_or_fail(db, "SELECT sqlcipher_export('raw_export')");
  exec_or_fail(db, "PRAGMA main.cache_size = -" + std::to_string(kStorePageCacheKib));
  exec_or_fail(db, "DETACH DATABASE raw_export");
}

const char* met(bool yes) { return yes ? "yes" : "NO"; }

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

void bench_listing(const std::filesystem::path& scratch, const std::string& store_name) {
  const std::filesystem::path folder = scratch / "listing";
  std::vector<std::uint8_t> image = {1, 2, 3};
  for (int i = 0; i < kListedFiles; ++i) {
    BackupManifest m;
    m.store_id = "store-bench";
    m.created_at = 1767225600000 + i * 1000LL;
    m.kind = "manual";
    m.app_version = "0.2.4";
    m.db_size = image.size();
    m.db_sha256 = sha256_hex(image);
    if (!write_backup_file(folder / backup_file_name(BackupKind::Manual, m.created_at), m, image).ok()) {
      fail("could not write the listing's files");
    }
  }
  if (list_backup_files(folder).size() != static_cast<std::size_t>(kListedFiles)) fail("the listing lost files");
  std::vector<double> ms;
  for (int i = 0; i < kListRuns; ++i) {
    const auto began = Clock::now();
    auto listed = list_backup_files(folder);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    if (listed.size() != static_cast<std::size_t>(kListedFiles)) fail("the listing lost files");
  }
  const double p50 = median_of(ms, [](double v) { return v; });
  std::printf("%-38s %10.2f ms  target < %.0f ms  %s\n", "listing, 300 files (warm, median)", p50, kListMsTarget,
              met(p50 < kListMsTarget));
  write_figure("backup", {"backup", "listing 300 backup files (warm, median), " + store_name, p50, "ms", std::nullopt, "", kListMsTarget,
                          false});
}

int run(const std::filesystem::path& data_dir, const std::filesystem::path& machine_key, const std::string& store_name,
        bool whole_target) {
  DbState state = new_service_state(data_dir, {}, MachineId{});
  state.vault.sealer = MachineSealer(machine_key);
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) fail("the vault: " + key.error().message());
  std::string literal(key_literal(*key).view());
  auto opened = open_keyed_database(database_path(data_dir), literal);
  if (!opened.ok()) fail("open: " + opened.error().message());
  auto store_id = query_app_meta_text(*opened.value(), "store_id");
  if (!store_id.ok() || !store_id->found()) fail("the bench store has no store id");
  state.store_id = store_id->value();
  state.connection.reset(opened.value().release());
  sqlite3* db = state.connection->handle();

  const std::filesystem::path backups = backups_dir(data_dir);
  std::filesystem::create_directories(backups);
  const std::filesystem::path scratch = data_dir / ".backup-bench";
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  const std::filesystem::path raw_file = scratch / "raw-export.db";
  std::error_code ec;
  std::printf("store: %.1f MB (%s)\n", mb(static_cast<double>(std::filesystem::file_size(database_path(data_dir), ec))),
              database_path(data_dir).c_str());

  raw_export(db, raw_file, literal);  // warm-up: the store's pages into the system's cache
  std::vector<Measured> raw_runs, backup_runs;
  std::vector<std::filesystem::path> made;
  std::uint64_t image_bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    raw_runs.push_back(measure([&] { raw_export(db, raw_file, literal); }));
    // Each run names its file a second apart, so no run replaces another's.
    BackupContext ctx;
    ctx.clock = [i] { return now_ms() + i * 1000; };
    backup_runs.push_back(measure([&] {
      auto entry = backup_now(state, BackupKind::Manual, ctx);
      if (!entry.ok()) fail("backup_now: " + entry.error().message);
      made.push_back(entry->path);
    }));
    auto read = read_backup_manifest(made.back());
    if (!read) fail("the backup does not read back");
    image_bytes = read->db_size;
  }
  const double raw_s = median_of(raw_runs, [](const Measured& m) { return m.seconds; });
  const double backup_s = median_of(backup_runs, [](const Measured& m) { return m.seconds; });
  const double raw_mem = median_of(raw_runs, [](const Measured& m) { return m.extra_bytes; });
  const double backup_mem = median_of(backup_runs, [](const Measured& m) { return m.extra_bytes; });
  const double ratio = backup_s / raw_s;
  std::printf("image: %.1f MB; medians of %d runs each\n", mb(static_cast<double>(image_bytes)), kRuns);
  std::printf("%-38s %10.2f s   peak extra %8.1f MB\n", "raw ATTACH + sqlcipher_export + DETACH", raw_s, mb(raw_mem));
  std::printf("%-38s %10.2f s   peak extra %8.1f MB\n", "backup_now(manual)", backup_s, mb(backup_mem));
  std::printf("%-38s %10.2fx  target <= %.1fx  %s\n", "time, backup / raw", ratio, kTimeRatioTarget,
              met(ratio <= kTimeRatioTarget));
  std::printf("%-38s %10.1f MB  target <= %.0f MB  %s  (%.2fx the image)\n", "backup_now, peak extra memory",
              mb(backup_mem), kExtraMiBTarget, met(mb(backup_mem) <= kExtraMiBTarget),
              backup_mem / static_cast<double>(image_bytes));
  if (whole_target) {
    std::printf("%-38s %10.2f s   target < %.0f s    %s\n", "backup_now(manual), whole", backup_s,
                kBackupSecondsTarget, met(backup_s < kBackupSecondsTarget));
  } else {
    std::printf("%-38s %10.2f s   (the 10 s is set for a 200 MB store)\n", "backup_now(manual), whole", backup_s);
  }
  const std::string size = store_name + ", " + std::to_string(static_cast<long>(mb(static_cast<double>(image_bytes)) + 0.5)) +
                           " MB image";
  write_figure("backup", {"backup", "backup_now(manual), " + size, backup_s, "s", raw_s, "raw export", kTimeRatioTarget,
                          true});
  write_figure("backup", {"backup", "backup_now(manual), peak memory above resting, " + size, mb(backup_mem), "MiB",
                          std::nullopt, "", kExtraMiBTarget, false});
  write_figure("backup", {"backup", "backup_now(manual), whole, " + size, backup_s, "s", std::nullopt, "",
                          whole_target ? std::optional<double>(kBackupSecondsTarget) : std::nullopt, false});

  const std::filesystem::path monthly = scratch / "monthly-copy.qivbak";
  const auto began = Clock::now();
  if (!copy_through_temp(system_backup_files(), made.back(), monthly).ok()) fail("the monthly copy failed");
  std::printf("%-38s %10.2f s   (report only)\n", "monthly copy (a plain file copy)",
              std::chrono::duration<double>(Clock::now() - began).count());

  bench_listing(scratch, store_name);

  for (const auto& file : made) std::filesystem::remove(file, ec);
  std::filesystem::remove_all(scratch, ec);
  std::fill(literal.begin(), literal.end(), '\0');
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  const bool whole_target = argc == 5 && std::string(argv[4]) == "--whole-target";
  if (argc != 4 && !whole_target) {
    std::fprintf(stderr, "usage: backup_bench <data folder> <machine key file> <store name> [--whole-target]\n");
    return 2;
  }
  return qiv::bench::run(argv[1], argv[2], argv[3], whole_target);
}
