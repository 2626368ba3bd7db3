// The update feed's manifest (a JSON document at the configured address) and the version
// order used to decide whether it offers something newer. Used by the updater only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/platform/result.h"

namespace qiv {

// The platform key this program reads from the manifest's `platforms`.
inline constexpr const char* kUpdatePlatform = "linux-x86_64";

struct UpdateManifest {
  std::string version;
  std::string notes;     // may be empty
  std::string pub_date;  // may be empty
  std::string url;       // the installer of this platform
  std::string signature;  // its minisign signature
};

// Parses the manifest text; a failure names what is missing or malformed.
Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// Semantic-version order: <0 when a is older than b, 0 when equal, >0 when newer. Build
// metadata is ignored; a pre-release is older than its release. Nullopt when either does
// not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace qiv
