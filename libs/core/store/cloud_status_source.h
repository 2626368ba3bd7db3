// CloudStatusSource: how the diagnostics summary obtains the cloud status record. The source
// answers the record as a JSON object (object-value form, keys ascending) or none when it
// cannot be built. The program's is db_cloud_status() (cloud/status.h); `no_cloud_status()`
// always answers none. A seam: the diagnostics sit in the store area, below the cloud area
// whose status they report, so the cloud's implementation is handed down to them.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "libs/core/store/db_state.h"

namespace qiv {

class CloudStatusSource {
 public:
  virtual ~CloudStatusSource() = default;
  // Called with the database mutex held; `now_ms` is the caller's current time.
  virtual std::optional<nlohmann::json> cloud_status_value(DbState& state, std::int64_t now_ms) const = 0;
};

// A source with no status.
class NoCloudStatus final : public CloudStatusSource {
 public:
  std::optional<nlohmann::json> cloud_status_value(DbState&, std::int64_t) const override {
    return std::nullopt;
  }
};

inline const CloudStatusSource& no_cloud_status() {
  static const NoCloudStatus source;
  return source;
}

}  // namespace qiv
