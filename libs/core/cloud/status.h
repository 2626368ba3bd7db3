// The cloud backup of this PC in one record: settings, link, the page's state word, the outbox
// counts, the last push with rows, the last push failure, the interval and the next manual
// backup. It only reads (the outbox's kept counts, app_meta, cloud.json, the push state), a few
// rows however many outbox rows wait; the caller holds the database mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/cloud/cloud_error.h"
#include "libs/core/common/app_error.h"
#include "libs/core/records/cloud.h"
#include "libs/core/store/cloud_status_source.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// Only the outbox counts can fail it (their database error); every other read degrades to its
// default. A PC that is linked while its cloud settings are blanked still reports what it holds.
Result<CloudStatus, AppError> cloud_status(DbState& state, std::int64_t now);

// The word under which a push failure shows: OFFLINE, UNAUTHORIZED, ..., a refusal's own code.
std::string cloud_error_word(const CloudError& error);

// The status for the diagnostics archive (keys ascending); none when it cannot be read.
class DbCloudStatusSource final : public CloudStatusSource {
 public:
  std::optional<nlohmann::json> cloud_status_value(DbState& state, std::int64_t now_ms) const override;
};

inline const CloudStatusSource& db_cloud_status() {
  static const DbCloudStatusSource source;
  return source;
}

}  // namespace qiv
