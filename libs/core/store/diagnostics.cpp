#include "libs/core/store/diagnostics.h"

#include <sys/utsname.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/common/private_file.h"
#include "libs/core/store/machine_id.h"
#include "libs/platform/json_text.h"
#include "libs/platform/utf8_lossy.h"
#include "libs/platform/utf8_prefix.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

constexpr std::size_t kMaxBackupItems = 40;

// The only app_meta keys that may reach the archive, in the order they are read.
constexpr std::array<std::string_view, 6> kAllowedMetaKeys = {
    "store_id", "setup_step", "last_seen_at", "cloud_last_push_at", "backup_external_dir",
    "backup_external_at"};

constexpr zip_uint32_t kEntryMode = 0100644;  // a regular file, rw-r--r--
constexpr zip_uint16_t kDosTime = 0;          // 00:00:00
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, the earliest DOS date

// ---- Summary -------------------------------------------------------------------------------

std::string architecture_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  struct utsname u {};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
#endif
}

StoreDbError no_row_error(std::string_view what) {
  return StoreDbError::sqlite(std::string(what) + " answered no row");
}

// The database section; its first failure replaces the whole section with {"error": …}.
Result<nlohmann::json, AppError> database_section(DbState& state) {
  if (!state.connection) return err(AppError::database_locked());
  StoreConnection& conn = *state.connection;
  nlohmann::json section = nlohmann::json::object();

  auto quick = query_quick_check(conn);
  if (!quick.ok()) return err(AppError::from(quick.error()));
  if (!quick.value().found()) return err(AppError::from(no_row_error("PRAGMA quick_check")));
  section["quickCheck"] = quick.value().value();

  auto tables = collect_table_names(conn);
  if (!tables.ok()) return err(AppError::from(tables.error()));
  nlohmann::json counts = nlohmann::json::object();
  for (const std::string& table : tables.value()) {
    auto count = query_table_row_count(conn, table);
    if (!count.ok()) return err(AppError::from(count.error()));
    counts[table] = count.value();
  }
  section["rowCounts"] = std::move(counts);

  auto migrations = collect_migration_names(conn);
  if (!migrations.ok()) return err(AppError::from(migrations.error()));
  section["migrations"] = migrations.value();

  // Anything short of a text row (no row, another type, an error) leaves the key out.
  nlohmann::json meta = nlohmann::json::object();
  for (std::string_view key : kAllowedMetaKeys) {
    auto value = query_app_meta_text(conn, key);
    if (value.ok() && value.value().found()) meta[std::string(key)] = value.value().value();
  }
  section["meta"] = std::move(meta);

  nlohmann::json printer = nullptr;
  auto printer_text = query_printer_settings_json(conn);
  if (printer_text.ok() && printer_text.value().found()) {
    if (auto parsed = json_text_to_value(printer_text.value().value())) printer = std::move(*parsed);
  }
  section["printer"] = std::move(printer);

  std::error_code ec;
  std::uintmax_t bytes = std::filesystem::file_size(database_path(state.data_dir), ec);
  section["fileBytes"] = ec ? std::uintmax_t{0} : bytes;
  return section;
}

nlohmann::json backup_items(const BackupListing& listing, const std::filesystem::path& data_dir) {
  nlohmann::json items = nlohmann::json::array();
  for (const BackupEntry& entry : listing.list_backup_files(backups_dir(data_dir))) {
    if (items.size() == kMaxBackupItems) break;
    nlohmann::json item = nlohmann::json::object();
    item["createdAt"] = entry.created_at;
    item["name"] = utf8_lossy(entry.name);
    item["size"] = entry.size;
    items.push_back(std::move(item));
  }
  return items;
}

// nlohmann's default (sorted) object keeps keys in ascending byte order at every level.
nlohmann::json build_summary(DbState& state, std::string_view app_version, std::int64_t created_at,
                             const DiagnosticsSources& sources) {
  nlohmann::json summary = nlohmann::json::object();
  summary["appVersion"] = std::string(app_version);
  summary["arch"] = architecture_name();
  summary["backups"] = backup_items(*sources.backups, state.data_dir);
  std::optional<nlohmann::json> cloud = sources.cloud->cloud_status_value(state, created_at);
  summary["cloud"] = cloud ? std::move(*cloud) : nlohmann::json(nullptr);
  summary["createdAt"] = created_at;
  auto database = database_section(state);
  summary["database"] = database.ok() ? std::move(database).value()
                                      : nlohmann::json{{"error", database.error().message}};
  summary["machineId"] = machine_code(state.machine_identity);
  summary["os"] = "linux";
  return summary;
}

// ---- Archive -------------------------------------------------------------------------------

// Regular files (links followed) directly inside the logs folder, in byte order of their
// names. A folder that cannot be listed gives none; entries that cannot be read are skipped.
std::vector<std::filesystem::path> log_files(const std::filesystem::path& logs) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(logs, ec);
  if (ec) return files;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    if (it->is_regular_file(kind_ec) && !kind_ec && it->path().has_filename()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  return files;
}

// One archive being written. libzip assembles it in a temporary file next to the target and
// renames it over the target only when it is closed, so a failed build leaves no partial
// archive and an earlier archive of the same name stays until the new one is complete.
class ZipWriter {
 public:
  ~ZipWriter() {
    if (zip_ != nullptr) zip_discard(zip_);
  }

  Result<void, std::string> open(const std::filesystem::path& path) {
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip_ == nullptr) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string text = zip_error_strerror(&error);
      zip_error_fini(&error);
      return err(std::move(text));
    }
    return {};
  }

  // Adds one entry; the bytes are kept here until close() writes them.
  Result<void, std::string> add(const std::string& name, std::string bytes) {
    const std::string& data = buffers_.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(zip_, data.data(), data.size(), 0);
    if (source == nullptr) return err(last_error());
    zip_int64_t index = zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return err(last_error());
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX, kEntryMode << 16) != 0 ||
        zip_file_set_dostime(zip_, i, kDosTime, kDosDate, 0) != 0) {
      return err(last_error());
    }
    return {};
  }

  Result<void, std::string> close() {
    if (zip_close(zip_) != 0) return err(last_error());
    zip_ = nullptr;
    return {};
  }

 private:
  std::string last_error() { return zip_error_strerror(zip_get_error(zip_)); }

  zip_t* zip_ = nullptr;
  std::deque<std::string> buffers_;  // stable addresses until close
};

// The path is the caller's (the folder the page sent, or a file inside it): repeated only in
// part, however long it is.
AppError io_failure(const std::filesystem::path& path, std::string_view text) {
  if (path.empty()) return AppError::io(std::string(text));
  return AppError::io(utf8_prefix(utf8_lossy(path.native())) + ": " + std::string(text));
}

}  // namespace

std::string diagnostics_file_name(std::int64_t created_at_ms) {
  return "qiv-diagnostics-" + utc_compact_stamp(created_at_ms) + ".zip";
}

Result<std::string, AppError> build_diagnostics_zip(DbState& state, const std::filesystem::path& dest_dir,
                                                    std::string_view app_version,
                                                    const DiagnosticsSources& sources) {
  // A relative folder would be resolved against whatever the program's working folder is,
  // never the folder the user picked.
  if (!dest_dir.is_absolute()) return err(io_failure(dest_dir, "not a full path to a folder"));
  std::int64_t created_at = sources.clock();
  nlohmann::json summary = build_summary(state, app_version, created_at, sources);

  std::error_code ec;
  std::filesystem::create_directories(dest_dir, ec);
  if (ec) return err(io_failure(dest_dir, ec.message()));
  std::filesystem::path archive = dest_dir / diagnostics_file_name(created_at);

  ZipWriter zip;
  if (auto r = zip.open(archive); !r.ok()) return err(io_failure(archive, r.error()));
  std::string summary_text;
  try {
    summary_text = summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    summary_text.clear();  // an unserialisable summary still yields the rest of the archive
  }
  if (auto r = zip.add("summary.json", std::move(summary_text)); !r.ok()) return err(io_failure(archive, r.error()));

  flush_log();  // the current app.log must be complete in the copy
  for (const std::filesystem::path& file : log_files(logs_dir(state.data_dir))) {
    auto bytes = read_whole_file(file);
    if (!bytes.ok()) return err(io_failure(file, bytes.error().text));
    std::string entry = "logs/" + utf8_lossy(file.filename().native());
    if (auto r = zip.add(entry, std::move(bytes).value()); !r.ok()) return err(io_failure(archive, r.error()));
  }
  if (auto r = zip.close(); !r.ok()) return err(io_failure(archive, r.error()));

  std::string path_text = utf8_lossy(archive.native());
  log_info(log_target::kDiagnostics, "diagnostics saved to " + path_text);
  return path_text;
}

}  // namespace qiv
