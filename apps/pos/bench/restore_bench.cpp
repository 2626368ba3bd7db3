// The restore benchmark, on a bench store's data folder and machine key, with today's daily
// backup present as on a working day:
//
//   restore_bench <data folder> <machine key file> [the store's name in the figures]
//
// A manual backup of this PC is restored through restore_backup_body, against the sum of its
// parts run alone: checking the container while its image is copied to a file, quick_check on
// that file, a pre-restore backup and the database open. Reported: each part, the whole restore
// (target at most 1.3 times the sum), the window with no open database (the swap and the
// reopen, target under 1 s), and peak memory above the resting size, each with the target of
// at most 64 MiB whatever the store's size: of the whole restore, its safety copy (a backup,
// which streams its export) included, and of the restore's own work (the same restore with no
// database open, so no safety copy).
// The backups and safety copies made here are removed again; the restores leave the store's
// rows as they were, plus their audit rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/measured_run.h"
#include "libs/core/backup/container.h"
#include "libs/core/backup/service.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/backup_restore.h"
#include "libs/core/lifecycle/database_swap.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/store/db_state.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTimeRatioTarget = 1.3;
constexpr double kClosedSecondsTarget = 1.0;
constexpr double kExtraMiBTarget = 64.0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "restore_bench: %s\n", what.c_str());
  std::exit(1);
}

const char* met(bool yes) { return yes ? "yes" : "NO"; }
double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// The container checked as a stream, its image copied to `file` on the way, as the restore does.
std::uint64_t check_and_copy(const std::filesystem::path& backup, const std::filesystem::path& file) {
  BackupFiles& files = system_backup_files();
  auto opened = open_backup_file(backup);
  if (!opened.ok()) fail("open_backup_file: " + opened.error().message);
  auto fd = files.create(file);
  if (!fd.ok()) fail("creating the image file");
  auto read = read_backup_image(opened.value(), files, [&](std::span<const std::uint8_t> bytes) {
    return files.write(fd->get(), bytes);
  });
  if (!read.ok()) fail("read_backup_image: " + read.error().message);
  if (!files.fsync(fd->get()).ok()) fail("writing the image");
  return opened->manifest.db_size;
}

void print_part(const char* name, double seconds) { std::printf("%-40s %10.3f s\n", name, seconds); }

int run(const std::filesystem::path& data_dir, const std::filesystem::path& machine_key, const std::string& store_name) {
  const std::string section = store_name.empty() ? "restore" : "restore, " + store_name;
  DbState state = new_service_state(data_dir, {}, MachineId{});
  state.vault.sealer = MachineSealer(machine_key);
  if (auto opened = open_database(state, std::nullopt); !opened.ok()) fail("open: " + opened.error().message);
  if (!housekeeping(state).ok()) fail("today's daily backup");
  const std::string store_id = *state.store_id;
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) fail("the vault: " + key.error().message());

  auto made = backup_now(state, BackupKind::Manual);
  if (!made.ok()) fail("the backup to restore: " + made.error().message);
  const std::filesystem::path backup = made->path;
  const std::filesystem::path scratch = data_dir / ".restore-bench";
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  std::vector<std::filesystem::path> to_remove = {backup};

  // The parts alone.
  const std::filesystem::path written = scratch / "image.db";
  std::uint64_t image_size = 0;
  const double copy_s = measure([&] { image_size = check_and_copy(backup, written); }).seconds;
  const double image_bytes = static_cast<double>(image_size);
  const double check_s = measure([&] {
    auto conn = open_keyed_database(written, key_literal(*key).view());
    if (!conn.ok()) fail("opening the written image");
    // With the small page cache the restore's check takes.
    if (!exec_batch((*conn)->handle(), kExportReadCache).ok()) fail("setting the check's page cache");
    auto check = query_quick_check(**conn);
    if (!check.ok() || !check->found() || check->value() != "ok") fail("quick_check");
  }).seconds;
  BackupContext later;
  later.clock = [] { return now_ms() + 2000; };
  const Measured pre_restore = measure([&] {
    auto copy = backup_now(state, BackupKind::PreRestore, later);
    if (!copy.ok()) fail("backup_now(pre_restore): " + copy.error().message);
    to_remove.push_back(copy->path);
  });
  const double pre_restore_s = pre_restore.seconds;
  state.connection.reset();
  const double open_s = measure([&] {
    if (auto opened = open_database(state, store_id); !opened.ok()) fail("open_database: " + opened.error().message);
  }).seconds;
  const double parts = copy_s + check_s + pre_restore_s + open_s;

  // The swap and the reopen alone, on the written image prepared beforehand: the window with
  // no open database.
  if (!prepare_incoming_database(written, key_literal(*key).view(), now_ms()).ok()) fail("preparing the image");
  const auto swap_began = Clock::now();
  if (auto swapped = swap_in_database(state, written, store_id, std::nullopt, std::nullopt, system_backup_files());
      !swapped.ok()) {
    fail("swap_in_database: " + swapped.error().message);
  }
  const double window_s = std::chrono::duration<double>(Clock::now() - swap_began).count();

  // The whole restore, a few seconds on so its safety copy takes a name of its own.
  RestoreContext ctx;
  ctx.backups.clock = [] { return now_ms() + 4000; };
  RestoreResult result;
  const Measured whole = measure([&] {
    auto restored = restore_backup_body(state, backup, std::nullopt, std::nullopt, {}, ctx);
    if (!restored.ok()) fail("restore_backup_body: " + restored.error().message);
    result = std::move(restored).value();
  });
  if (result.safety_backup) to_remove.emplace_back(*result.safety_backup);

  // The restore's own work: with no database open there is no safety copy to make.
  state.connection.reset();
  const Measured own = measure([&] {
    auto restored = restore_backup_body(state, backup, std::nullopt, std::nullopt, {}, ctx);
    if (!restored.ok()) fail("restore_backup_body, no database open: " + restored.error().message);
  });

  std::printf("image: %.1f MB\n", mb(image_bytes));
  print_part("check the container, copy its image", copy_s);
  print_part("quick_check on it", check_s);
  std::printf("%-40s %10.3f s   peak extra %.1f MB\n", "backup_now(pre_restore)", pre_restore_s,
              mb(static_cast<double>(pre_restore.extra_bytes)));
  print_part("open_database", open_s);
  print_part("sum of the parts", parts);
  std::printf("%-40s %10.3f s   %.2fx the parts, target <= %.1fx  %s\n", "restore_backup_body, whole", whole.seconds,
              whole.seconds / parts, kTimeRatioTarget, met(whole.seconds <= kTimeRatioTarget * parts));
  std::printf("%-40s %10.3f s   target < %.0f s  %s\n", "no open database (swap and reopen)", window_s,
              kClosedSecondsTarget, met(window_s < kClosedSecondsTarget));
  const double whole_mib = mb(static_cast<double>(whole.extra_bytes));
  std::printf("%-40s %10.1f MB  target <= %.0f MB  %s  (%.2fx the image)\n", "restore, safety copy included, peak extra",
              whole_mib, kExtraMiBTarget, met(whole_mib <= kExtraMiBTarget),
              static_cast<double>(whole.extra_bytes) / image_bytes);
  const double own_mib = mb(static_cast<double>(own.extra_bytes));
  std::printf("%-40s %10.1f MB  target <= %.0f MB  %s\n", "restore, no safety copy, peak extra", own_mib,
              kExtraMiBTarget, met(own_mib <= kExtraMiBTarget));
  write_figure("restore", {section, "restore_backup_body, " + std::to_string(static_cast<long>(mb(image_bytes) + 0.5)) +
                                          " MB image", whole.seconds, "s", parts, "its parts alone", kTimeRatioTarget, true});
  write_figure("restore", {section, "no open database (swap and reopen)", window_s, "s", std::nullopt, "",
                           kClosedSecondsTarget, false});
  write_figure("restore", {section, "restore, safety copy included, peak memory above resting", whole_mib, "MiB",
                           std::nullopt, "", kExtraMiBTarget, false});
  write_figure("restore", {section, "restore, no safety copy, peak memory above resting", own_mib, "MiB", std::nullopt,
                           "", kExtraMiBTarget, false});

  std::error_code ec;
  for (const auto& file : to_remove) std::filesystem::remove(file, ec);
  std::filesystem::remove_all(scratch, ec);
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: restore_bench <data folder> <machine key file> [the store's name in the figures]\n");
    return 2;
  }
  return qiv::bench::run(argv[1], argv[2], argc == 4 ? argv[3] : "");
}
