// The maker's signed tax rule book on this PC: tax-rules.json in the data directory, the
// newest verified book with the version the page has applied. The native side checks, keeps
// and hands out the book; what its rules mean is the page's business.
//
// install_tax_rules and mark_tax_rules_applied write the file and are called with the database
// mutex held, so no two writes interleave. sync_tax_rules (the command body) and
// tax_rules_tick (the fiscal worker's refresh, about once a second) take that mutex themselves
// and never hold it over the download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "libs/cloud/cloud_error.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/records/cloud.h"
#include "libs/core/records/fiscal.h"
#include "libs/core/store/db_state.h"
#include "libs/core/store/vendor_key.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::string_view kTaxRulesTag = "QIVR1";
inline constexpr std::string_view kTaxRulesFetchedAtKey = "tax_rules_fetched_at";
// Less than six hours since the last attempt: no new download.
inline constexpr std::int64_t kTaxRulesQuietMs = 21'599'999;

// How the signed book reaches this PC: its text, or the cloud's failure.
class TaxRulesDownload {
 public:
  virtual ~TaxRulesDownload() = default;
  virtual Result<std::string, CloudError> fetch(CloudClient& cloud, const DeviceCredentials& login) = 0;
};

// The download of this build.
TaxRulesDownload& default_tax_rules_download();

// The stored book; none when the file is missing, unreadable or not a whole state.
std::optional<TaxRulesState> read_tax_rules(const std::filesystem::path& data_dir);

// Checks the signed text, keeps its payload as the stored book and answers the new state.
// TAX_RULES_INVALID for a bad text or payload, TAX_RULES_OLDER below the stored version,
// IO_ERROR when the file cannot be replaced (the old one stays as it was).
Result<TaxRulesState, AppError> install_tax_rules(const std::filesystem::path& data_dir, const VendorKey& vendor_key,
                                                  std::string_view signed_text,
                                                  BackupFiles& files = system_backup_files());

// Records that the page applied `version`: TAX_RULES_MISSING without a book, TAX_RULES_INVALID
// above the stored version or below the applied one, IO_ERROR as above.
Result<void, AppError> mark_tax_rules_applied(const std::filesystem::path& data_dir, std::int64_t version,
                                              BackupFiles& files = system_backup_files());

// Downloads and installs the book now. `cloud` is null when this build has no hosted backend.
Result<TaxRulesState, AppError> sync_tax_rules(std::mutex& db_mutex, DbState& db, CloudClient* cloud,
                                               TaxRulesDownload& download = default_tax_rules_download(),
                                               BackupFiles& files = system_backup_files());

// Downloads and installs the book when six hours have passed since the last attempt. Raises
// nothing: download failures are logged, install failures dropped.
void tax_rules_tick(std::mutex& db_mutex, DbState& db, CloudClient& cloud, std::int64_t now_ms);
void tax_rules_tick(std::mutex& db_mutex, DbState& db, CloudClient& cloud, std::int64_t now_ms,
                    TaxRulesDownload& download, BackupFiles& files = system_backup_files());

}  // namespace qiv
