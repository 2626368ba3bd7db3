// The daily backup at the first open of a day, on a store's data folder and machine key:
//
//   daily_backup_bench <data folder> <machine key file> [runs]
//
// Each run opens the store afresh, as the first open of a day finds it (the connection's page
// cache empty, the file in the system's cache), and runs housekeeping with the day's daily
// missing and the month's copy present, as on every day but the first of a month. Where its
// time goes: the export, reading the export back, SHA-256 and copying in memory, the writes, the
// fsyncs, the retention and outbox trim after the file, the rest. Beside the backup (up to its
// file written), in the same runs, its floors:
//   (1) the same export done by the sqlcipher shell on the same file with the same settings (the
//       keyed open's pragmas, the same ATTACH … KEY and export): target at most 1.2x;
//   (2) the file copied once and hashed (SHA-256), forced to disk: what any backup of the file
//       must cost.
// Peak resident memory above the size before the backup: target at most 64 MiB. The month's
// copy (the first open of a month) is timed once apart. Everything made here is removed.
#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/pos/bench/bench_figures.h"
#include "apps/pos/bench/measured_run.h"
#include "libs/core/backup/names.h"
#include "libs/core/backup/service.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/unique_fd.h"
#include "libs/store_db/database_file_ops.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"

namespace qiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 3;
constexpr double kRatioTarget = 1.2;
constexpr double kExtraMiBTarget = 64.0;
constexpr std::int64_t kDayMs = 86'400'000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "daily_backup_bench: %s\n", what.c_str());
  std::exit(1);
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
double mib(double bytes) { return bytes / (1024.0 * 1024.0); }
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
const char* met(bool yes) { return yes ? "yes" : "NO"; }

// The call's answer, its time added to `into`.
template <class F>
auto timed(double& into, Clock::time_point began, F work) {
  auto r = work();
  into += seconds_between(began, Clock::now());
  return r;
}

// The system's files, each call timed: where the backup's file work goes.
class TimedFiles final : public BackupFiles {
 public:
  struct Times {
    double read = 0, write = 0, fsync = 0, other = 0;
    std::optional<Clock::time_point> export_done;  // the export file first opened to be read
    std::optional<Clock::time_point> image_done;   // the container's folder synced
    std::int64_t peak_at_image_done = 0;           // the resident peak by then
  };
  Times times;

  Result<Opened, int> open(const std::filesystem::path& file) override {
    const auto began = Clock::now();
    if (!times.export_done && file.filename().native().rfind(".export-", 0) == 0) times.export_done = began;
    return timed(times.other, began, [&] { return base_.open(file); });
  }
  Result<std::size_t, int> read(int fd, std::uint8_t* into, std::size_t size) override {
    return timed(times.read, Clock::now(), [&] { return base_.read(fd, into, size); });
  }
  Result<Appending, int> open_append(const std::filesystem::path& file) override { return base_.open_append(file); }
  Result<UniqueFd, int> create(const std::filesystem::path& file) override {
    return timed(times.other, Clock::now(), [&] { return base_.create(file); });
  }
  Result<void, int> write(int fd, std::span<const std::uint8_t> bytes) override {
    return timed(times.write, Clock::now(), [&] { return base_.write(fd, bytes); });
  }
  Result<void, int> fsync(int fd) override {
    return timed(times.fsync, Clock::now(), [&] { return base_.fsync(fd); });
  }
  Result<void, int> rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return timed(times.other, Clock::now(), [&] { return base_.rename(from, to); });
  }
  Result<void, int> remove(const std::filesystem::path& file) override {
    return timed(times.other, Clock::now(), [&] { return base_.remove(file); });
  }
  Result<void, int> copy(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return timed(times.other, Clock::now(), [&] { return base_.copy(from, to); });
  }
  Result<void, int> sync_folder(const std::filesystem::path& folder) override {
    auto r = timed(times.fsync, Clock::now(), [&] { return base_.sync_folder(folder); });
    if (times.export_done && !times.image_done) {
      times.image_done = Clock::now();
      times.peak_at_image_done = resident_peak_bytes();
    }
    return r;
  }
  Result<std::uint64_t, int> free_space(const std::filesystem::path& folder) override {
    return timed(times.other, Clock::now(), [&] { return base_.free_space(folder); });
  }

 private:
  BackupFiles& base_ = system_backup_files();
};

struct OursRun {
  double whole = 0, backup = 0, export_s = 0, read = 0, digest = 0, write = 0, fsync = 0, after = 0, rest = 0;
  double extra_bytes = 0;         // the whole pass
  double backup_extra_bytes = 0;  // up to the backup's file written
};

// One first open of a day: a fresh connection, then housekeeping on day `day`.
OursRun run_ours(const std::filesystem::path& data_dir, const std::filesystem::path& machine_key,
                 const std::string& literal, std::int64_t day) {
  DbState state = new_service_state(data_dir, {}, MachineId{});
  state.vault.sealer = MachineSealer(machine_key);
  auto opened = open_keyed_database(database_path(data_dir), literal);
  if (!opened.ok()) fail("open: " + opened.error().message());
  auto store_id = query_app_meta_text(*opened.value(), "store_id");
  if (!store_id.ok() || !store_id->found()) fail("the store has no store id");
  state.store_id = store_id->value();
  state.connection.reset(opened.value().release());

  const std::filesystem::path folder = backups_dir(data_dir);
  std::filesystem::create_directories(folder);
  // The month's copy present: the common day.
  const std::filesystem::path monthly = folder / backup_file_name(BackupKind::Monthly, day);
  std::ofstream(monthly).put('\0');
  TimedFiles files;
  BackupContext ctx;
  ctx.clock = [day] { return day; };
  ctx.files = &files;
  Clock::time_point began, ended;
  const Measured m = measure([&] {
    began = Clock::now();
    if (auto done = housekeeping(state, ctx); !done.ok()) fail("housekeeping: " + done.error().message);
    ended = Clock::now();
  });
  const std::filesystem::path daily = folder / backup_file_name(BackupKind::Daily, day);
  if (!std::filesystem::exists(daily)) fail("housekeeping made no daily backup");
  if (!files.times.export_done || !files.times.image_done) fail("the backup's steps were not seen");
  OursRun r;
  const auto& t = files.times;
  r.whole = m.seconds;
  r.extra_bytes = static_cast<double>(m.extra_bytes);
  const std::int64_t resting = resident_peak_bytes() - m.extra_bytes;
  r.backup_extra_bytes = static_cast<double>(t.peak_at_image_done - resting);
  r.export_s = seconds_between(began, *t.export_done);
  const double image = seconds_between(*t.export_done, *t.image_done);
  r.read = t.read;
  r.write = t.write;
  r.fsync = t.fsync;
  r.digest = image - t.read - t.write - t.fsync - t.other;
  r.backup = seconds_between(began, *t.image_done);
  r.after = seconds_between(*t.image_done, ended);
  r.rest = r.whole - r.export_s - image - r.after + t.other;
  std::error_code ec;
  std::filesystem::remove(daily, ec);
  std::filesystem::remove(monthly, ec);
  return r;
}

struct ShellRun {
  double seconds = 0;
  double max_rss_bytes = 0;
};

// Floor 1: the sqlcipher shell, the script on its standard input (the key never on a command
// line), its output discarded.
ShellRun run_shell(const std::filesystem::path& store, const std::filesystem::path& out, const std::string& literal) {
  std::error_code ec;
  std::filesystem::remove(out, ec);
  std::string script = "PRAGMA key = \"" + literal + "\";\n";
  for (const char* pragma : {"PRAGMA synchronous = FULL;", "PRAGMA foreign_keys = ON;", "PRAGMA recursive_triggers = ON;"}) {
    script += pragma;
    script += '\n';
  }
  script += "PRAGMA cache_size = -" + std::to_string(kStorePageCacheKib) + ";\n";
  // The export's own settings, as export_encrypted_copy runs them.
  script += std::string(kExportReadCache) + "\n";
  script += "ATTACH DATABASE '" + out.string() + "' AS backup_export KEY \"" + literal + "\";\n";
  script += std::string(kScratchExportPragmas) + "\n";
  script += "SELECT sqlcipher_export('backup_export');\nDETACH DATABASE backup_export;\n";

  int in[2];
  if (::pipe(in) != 0) fail("pipe");
  const auto began = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execlp("sqlcipher", "sqlcipher", "-bail", "-batch", store.c_str(), static_cast<char*>(nullptr));
    std::perror("sqlcipher");
    ::_exit(127);
  }
  ::close(in[0]);
  if (!write_all(in[1], script.data(), script.size())) fail("writing the shell's script");
  ::close(in[1]);
  sodium_memzero(script.data(), script.size());
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  ShellRun r{seconds_between(began, Clock::now()), static_cast<double>(usage.ru_maxrss) * 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the sqlcipher shell failed (is the sqlcipher package installed?)");
  if (!std::filesystem::exists(out)) fail("the sqlcipher shell wrote no export");
  std::filesystem::remove(out, ec);
  return r;
}

// Floor 2: the store file read once, hashed and written to `out`, which is forced to disk with
// its folder.
double copy_and_hash(const std::filesystem::path& store, const std::filesystem::path& out) {
  const auto began = Clock::now();
  UniqueFd source(::open(store.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd target(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (source.get() < 0 || target.get() < 0) fail("copy: open");
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  std::vector<std::uint8_t> chunk(1 << 20);
  while (true) {
    const ssize_t n = ::read(source.get(), chunk.data(), chunk.size());
    if (n < 0) fail("copy: read");
    if (n == 0) break;
    crypto_hash_sha256_update(&digest, chunk.data(), static_cast<std::size_t>(n));
    if (!write_all(target.get(), chunk.data(), static_cast<std::size_t>(n))) fail("copy: write");
  }
  std::uint8_t sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&digest, sum);
  if (::fsync(target.get()) != 0 || sync_folder(out.parent_path()) != 0) fail("copy: fsync");
  const double s = seconds_between(began, Clock::now());
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return s;
}

// The file into the system's cache, as a store in use is.
void read_through(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<char> chunk(1 << 20);
  while (fd.get() >= 0 && ::read(fd.get(), chunk.data(), chunk.size()) > 0) {
  }
}

int run(const std::filesystem::path& data_dir, const std::filesystem::path& machine_key, int runs) {
  if (sodium_init() < 0) fail("libsodium");
  DbState state = new_service_state(data_dir, {}, MachineId{});
  state.vault.sealer = MachineSealer(machine_key);
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) fail("the vault: " + key.error().message());
  std::string literal(key_literal(*key).view());

  const std::filesystem::path store = database_path(data_dir);
  const std::filesystem::path scratch = data_dir / ".daily-backup-bench";
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  const double store_bytes = static_cast<double>(std::filesystem::file_size(store));
  std::printf("store: %.1f MB (%s); medians of %d runs, each side once per run\n", store_bytes / 1e6, store.c_str(),
              runs);
  read_through(store);

  std::vector<OursRun> ours;
  std::vector<double> shell_s, shell_rss, copy_s;
  const std::int64_t first_day = (now_ms() / kDayMs + 10) * kDayMs + kDayMs / 2;
  for (int i = 0; i < runs; ++i) {
    // The order turns from run to run, so no side always finds what another left.
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: ours.push_back(run_ours(data_dir, machine_key, literal, first_day + i * kDayMs)); break;
        case 1: {
          ShellRun s = run_shell(store, scratch / "shell-export.db", literal);
          shell_s.push_back(s.seconds);
          shell_rss.push_back(s.max_rss_bytes);
          break;
        }
        case 2: copy_s.push_back(copy_and_hash(store, scratch / "copy.db")); break;
      }
    }
  }
  auto pick = [&](double OursRun::*field) {
    std::vector<double> v;
    for (const OursRun& r : ours) v.push_back(r.*field);
    return median(v);
  };
  const double whole = pick(&OursRun::whole);
  const double backup = pick(&OursRun::backup);
  const double extra = pick(&OursRun::backup_extra_bytes);
  const double pass_extra = pick(&OursRun::extra_bytes);
  const double floor1 = median(shell_s);
  const double floor2 = median(copy_s);
  auto line = [](const char* what, double s, double of) {
    std::printf("  %-56s %8.2f s  %5.1f%%\n", what, s, 100.0 * s / of);
  };
  std::printf("daily backup at the first open of a day (housekeeping, the month's copy present)\n");
  std::printf("  %-56s %8.2f s  peak %.1f MiB above the size before\n", "the whole pass", whole, mib(pass_extra));
  std::printf("  %-56s %8.2f s  peak %.1f MiB above the size before\n", "  of it, the backup (up to its file written)", backup,
              mib(extra));
  line("export (sqlcipher_export into the backups folder)", pick(&OursRun::export_s), whole);
  line("the export read back (once)", pick(&OursRun::read), whole);
  line("SHA-256 and copying in memory", pick(&OursRun::digest), whole);
  line("writes of the container", pick(&OursRun::write), whole);
  line("fsyncs (the container and its folder)", pick(&OursRun::fsync), whole);
  line("after the file: retention, the outbox trim", pick(&OursRun::after), whole);
  line("the rest (leftovers, the key, opening and renaming files)", pick(&OursRun::rest), whole);
  std::printf("  %-56s %8.2f s  (the shell's peak resident %.1f MiB)\n",
              "floor 1: the same export, sqlcipher shell, same settings", floor1, mib(median(shell_rss)));
  std::printf("  %-56s %8.2f s\n", "floor 2: the file copied once and hashed, to disk", floor2);
  const double ratio = backup / floor1;
  std::printf("  %-56s %7.2fx  target <= %.1fx  %s  (%.2fx floor 2)\n", "the backup: ratio to floor 1", ratio,
              kRatioTarget, met(ratio <= kRatioTarget), backup / floor2);
  std::printf("  %-56s %7.2fx  (%.2fx floor 2)\n", "the whole pass: ratio to floor 1", whole / floor1, whole / floor2);
  std::printf("  %-56s %7.1f MiB  target <= %.0f MiB  %s\n", "the backup's peak memory above the size before", mib(extra),
              kExtraMiBTarget, met(mib(extra) <= kExtraMiBTarget));

  // The first open of a month copies the daily once more.
  std::filesystem::path daily;
  {
    DbState once = new_service_state(data_dir, {}, MachineId{});
    once.vault.sealer = MachineSealer(machine_key);
    auto opened = open_keyed_database(store, literal);
    if (!opened.ok()) fail("open: " + opened.error().message());
    once.store_id = query_app_meta_text(*opened.value(), "store_id")->value();
    once.connection.reset(opened.value().release());
    BackupContext ctx;
    const std::int64_t day = first_day + runs * kDayMs;
    ctx.clock = [day] { return day; };
    if (!backup_now(once, BackupKind::Daily, ctx).ok()) fail("the daily for the month's copy");
    daily = backups_dir(data_dir) / backup_file_name(BackupKind::Daily, day);
    const std::filesystem::path monthly = backups_dir(data_dir) / backup_file_name(BackupKind::Monthly, day);
    const auto began = Clock::now();
    if (!copy_through_temp(system_backup_files(), daily, monthly).ok()) fail("the month's copy");
    std::printf("  %-56s %8.2f s  (the first open of a month only)\n", "the month's copy of the daily",
                seconds_between(began, Clock::now()));
    std::error_code ec;
    std::filesystem::remove(monthly, ec);
    std::filesystem::remove(daily, ec);
  }

  const std::string size = std::to_string(static_cast<long>(store_bytes / 1e6 + 0.5)) + " MB store";
  write_figure("daily_backup", {"daily backup", "daily backup at the first open of a day, " + size, backup, "s",
                                floor1, "sqlcipher shell export", kRatioTarget, true});
  write_figure("daily_backup", {"daily backup", "the same beside copying the file once and hashing it", backup, "s",
                                floor2, "copy + SHA-256", std::nullopt, false});
  write_figure("daily_backup", {"daily backup", "the whole pass at the first open (backup, retention, outbox trim)",
                                whole, "s", floor1, "sqlcipher shell export", std::nullopt, false});
  write_figure("daily_backup", {"daily backup", "daily backup, peak memory above the size before", mib(extra), "MiB",
                                std::nullopt, "", kExtraMiBTarget, false});

  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  sodium_memzero(literal.data(), literal.size());
  return 0;
}

}  // namespace
}  // namespace qiv::bench

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: daily_backup_bench <data folder> <machine key file> [runs]\n");
    return 2;
  }
  const int runs = argc == 4 ? std::atoi(argv[3]) : qiv::bench::kDefaultRuns;
  if (runs < 1) return 2;
  return qiv::bench::run(argv[1], argv[2], runs);
}
