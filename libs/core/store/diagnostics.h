// The diagnostics archive: one ZIP file that describes this installation for the maker, with
// a summary.json built only from an allow-list of facts (no key, password, token or
// credential) and a copy of every log file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/common/clock.h"
#include "libs/core/records/backup_listing.h"
#include "libs/core/store/cloud_status_source.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The services the summary draws on besides the database state.
struct DiagnosticsSources {
  std::function<std::int64_t()> clock = now_ms;
  const BackupListing* backups = &no_backup_listing();
  const CloudStatusSource* cloud = &no_cloud_status();
};

// Writes qiv-diagnostics-YYYYMMDD-HHMMSS.zip (UTC) into `dest_dir`, creating missing parent
// folders and replacing an archive of the same name, and answers its full path. A relative
// `dest_dir` is refused (IO_ERROR) before anything is written; an error repeats at most the
// first characters of a path (kEchoedChars). The caller
// holds the database mutex for the whole call, so the summary is one consistent picture.
// Failures of the summary's parts are recorded inside the summary; only folder, file, log
// reading and ZIP failures fail the call (IO_ERROR).
Result<std::string, AppError> build_diagnostics_zip(DbState& state, const std::filesystem::path& dest_dir,
                                                    std::string_view app_version,
                                                    const DiagnosticsSources& sources = {});

// "qiv-diagnostics-YYYYMMDD-HHMMSS.zip" for an epoch-milliseconds instant, in UTC.
std::string diagnostics_file_name(std::int64_t created_at_ms);

}  // namespace qiv
