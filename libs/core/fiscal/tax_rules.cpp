#include "libs/core/fiscal/tax_rules.h"

#include <limits>
#include <span>
#include <utility>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/common/private_file.h"
#include "libs/core/keys/signed_text.h"
#include "libs/core/store/app_meta.h"
#include "libs/platform/json_compact_text.h"
#include "libs/platform/json_text.h"
#include "libs/platform/unique_fd.h"

namespace qiv {
namespace {

// The hosted backend's signed book, fetched with this store's login.
class CloudDownload final : public TaxRulesDownload {
 public:
  Result<std::string, CloudError> fetch(CloudClient& cloud, const DeviceCredentials& login) override {
    return fetch_tax_rules(cloud, login);
  }
};

// The payload's version: a JSON integer (never a float, whatever its value) above 0 and below
// 2^63. The parser reads a non-negative integer as unsigned, 2^63 and above included, and a
// negative one as signed.
std::optional<std::uint64_t> payload_version(const JsonCompactText& payload) {
  const std::optional<std::uint64_t> v = payload.unsigned_member("version");
  if (!v || *v == 0 || *v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return v;
}

Result<void, AppError> write_tax_rules(const std::filesystem::path& data_dir, const TaxRulesState& state,
                                       BackupFiles& files) {
  const std::string text = tax_rules_state_text(state);
  const std::filesystem::path target = tax_rules_path(data_dir);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto written = replace_through_temp(files, target, {std::span<const std::uint8_t>(bytes, text.size())});
  if (!written.ok()) return err(AppError::io(system_text(written.error())));
  return {};
}

// now − fetched_at, saturated rather than overflowing: a stored time far in the past counts as
// long ago, one far in the future as not yet.
std::int64_t elapsed_since(std::int64_t now_ms, std::int64_t fetched_at) {
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now_ms, fetched_at, &elapsed)) {
    return fetched_at < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return elapsed;
}

}  // namespace

TaxRulesDownload& default_tax_rules_download() {
  static CloudDownload download;
  return download;
}

std::optional<TaxRulesState> read_tax_rules(const std::filesystem::path& data_dir) {
  auto text = read_whole_file(tax_rules_path(data_dir));
  if (!text.ok()) return std::nullopt;
  auto state = read_tax_rules_state_text(text.value());
  if (!state.ok()) return std::nullopt;
  return std::move(state).value();
}

Result<TaxRulesState, AppError> install_tax_rules(const std::filesystem::path& data_dir, const VendorKey& vendor_key,
                                                  std::string_view signed_text, BackupFiles& files) {
  auto payload = verify_signed_text(kTaxRulesTag, signed_text, vendor_key);
  if (!payload.ok()) return err(AppError::tax_rules_invalid());
  const std::string_view payload_text(reinterpret_cast<const char*>(payload.value().data()), payload.value().size());
  // Checked and written out again compactly in one pass: the book is kept as text, never
  // built as a value.
  JsonCompactText book;
  if (!json_text_read_strict(payload_text, kJsonNestingLimit, book).ok() || !book.is_object()) {
    return err(AppError::tax_rules_invalid());
  }
  const std::optional<std::uint64_t> version = payload_version(book);
  const JsonCompactText::Member* rules = book.member("rules");
  if (!version || rules == nullptr || rules->kind != nlohmann::json::value_t::array) {
    return err(AppError::tax_rules_invalid());
  }

  const std::optional<TaxRulesState> stored = read_tax_rules(data_dir);
  if (stored && *version < stored->version) return err(AppError::tax_rules_older());
  TaxRulesState state;
  state.version = *version;
  state.rules = std::move(book).take_text();
  state.applied_version = stored ? std::min(*version, stored->applied_version) : 0;
  if (auto written = write_tax_rules(data_dir, state, files); !written.ok()) return err(std::move(written).error());
  return state;
}

Result<void, AppError> mark_tax_rules_applied(const std::filesystem::path& data_dir, std::int64_t version,
                                              BackupFiles& files) {
  std::optional<TaxRulesState> state = read_tax_rules(data_dir);
  if (!state) return err(AppError::tax_rules_missing());
  if (version < 0) return err(AppError::tax_rules_invalid());
  const auto v = static_cast<std::uint64_t>(version);
  if (v > state->version || v < state->applied_version) return err(AppError::tax_rules_invalid());
  state->applied_version = v;
  return write_tax_rules(data_dir, *state, files);
}

Result<TaxRulesState, AppError> sync_tax_rules(std::mutex& db_mutex, DbState& db, CloudClient* cloud,
                                               TaxRulesDownload& download, BackupFiles& files) {
  if (cloud == nullptr) return err(AppError::cloud_not_configured());
  std::optional<DeviceCredentials> login;
  {
    std::lock_guard lock(db_mutex);
    login = load_cloud_credentials(db);
  }
  if (!login) return err(AppError::cloud_not_linked());
  auto text = download.fetch(*cloud, *login);
  if (!text.ok()) return err(AppError::from(text.error()));
  std::lock_guard lock(db_mutex);
  return install_tax_rules(db.data_dir, db.vendor_key, text.value(), files);
}

void tax_rules_tick(std::mutex& db_mutex, DbState& db, CloudClient& cloud, std::int64_t now_ms) {
  tax_rules_tick(db_mutex, db, cloud, now_ms, default_tax_rules_download());
}

void tax_rules_tick(std::mutex& db_mutex, DbState& db, CloudClient& cloud, std::int64_t now_ms,
                    TaxRulesDownload& download, BackupFiles& files) {
  std::int64_t fetched_at = 0;
  {
    std::lock_guard lock(db_mutex);
    if (!db.connection || !db.store_id) return;
    if (!load_cloud_credentials(db)) return;
    const std::optional<std::string> stored = get_app_meta(db, kTaxRulesFetchedAtKey);
    fetched_at = stored ? app_meta_i64(*stored).value_or(0) : 0;
  }
  if (elapsed_since(now_ms, fetched_at) <= kTaxRulesQuietMs) return;

  std::optional<DeviceCredentials> login;
  {
    std::lock_guard lock(db_mutex);
    login = load_cloud_credentials(db);
    if (!login) return;
    // Recorded before the download, so a failing download also waits six hours; when even
    // this write fails, downloading would repeat every second, so the tick stops here.
    if (!set_app_meta(db, kTaxRulesFetchedAtKey, std::to_string(now_ms)).ok()) return;
  }
  auto text = download.fetch(cloud, *login);
  if (!text.ok()) {
    log_warn(log_target::kFiscal, "tax rulebook download failed: " + text.error().message());
    return;
  }
  std::lock_guard lock(db_mutex);
  // A refused or unwritable book changes nothing, and nobody is waiting for the answer.
  (void)install_tax_rules(db.data_dir, db.vendor_key, text.value(), files);
}

}  // namespace qiv
