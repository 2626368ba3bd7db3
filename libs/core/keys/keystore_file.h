// KeystoreFile: the record kept in keystore.json, and its two text forms. The file holds the
// database key only as wraps, each as hexadecimal text: sealed to this machine (always),
// sealed with the owner's recovery code, and sealed to the maker's key-recovery key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/common/vault_error.h"
#include "libs/platform/result.h"

namespace qiv {

struct KeystoreFile {
  std::uint8_t version = 1;
  std::string dpapi_wrapped;
  std::optional<std::string> recovery_wrapped;
  std::optional<std::string> escrow_wrapped;
};

// The writing form: keys in the order above, two-space indentation, an absent wrap written as
// null, no trailing newline. A text the JSON writer refuses is Io with the writer's text.
Result<std::string, VaultError> keystore_to_text(const KeystoreFile& file);

// The reading form: any JSON object, keys in any order, unknown keys ignored. A missing
// `version` or `dpapi_wrapped`, a `version` other than 1, or anything that is not such an
// object is Corrupt; a missing or null wrap reads as absent.
Result<KeystoreFile, VaultError> keystore_from_text(std::string_view text);

}  // namespace qiv
