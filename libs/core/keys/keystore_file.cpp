/*
 * Converts a keystore record to JSON text and back, without touching the disk itself. Writing lays
 * out the lines by hand, which fixes key order and spacing, and uses the JSON library only to
 * quote and escape strings. Reading checks each field's type before taking its value, so a wrong
 * type ends as Corrupt and not as a thrown exception. The wraps pass through as plain text:
 * whether they are valid hexadecimal is not tested here.
 */
#include "libs/core/keys/keystore_file.h"

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/platform/json_text.h"

namespace qiv {
namespace {

std::string json_value_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value).dump() : std::string("null");
}

// A wrap: a string, or null / missing for "absent". Any other type makes the file corrupt.
bool read_optional_wrap(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

Result<std::string, VaultError> keystore_to_text(const KeystoreFile& file) {
  // dump() throws when a string is not valid UTF-8; the catch below turns that into an ordinary
  // error result.
  try {
    std::string text = "{\n";
    text += "  \"version\": " + std::to_string(file.version) + ",\n";
    text += "  \"dpapi_wrapped\": " + nlohmann::json(file.dpapi_wrapped).dump() + ",\n";
    text += "  \"recovery_wrapped\": " + json_value_text(file.recovery_wrapped) + ",\n";
    text += "  \"escrow_wrapped\": " + json_value_text(file.escrow_wrapped) + "\n";
    text += "}";
    return text;
  } catch (const nlohmann::json::exception& e) {
    return err(VaultError::io(e.what()));
  }
}

Result<KeystoreFile, VaultError> keystore_from_text(std::string_view text) {
  auto value = json_text_to_value(text);
  if (!value || !value->is_object()) return err(VaultError::corrupt());
  KeystoreFile file;
  auto version = value->find("version");
  // The type test comes first because get() would throw on a string. Reading 64 bits wide matters
  // too: narrowed to the record's 8-bit field, 257 would pass as 1.
  if (version == value->end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
    return err(VaultError::corrupt());
  }
  auto dpapi = value->find("dpapi_wrapped");
  if (dpapi == value->end() || !dpapi->is_string()) return err(VaultError::corrupt());
  file.dpapi_wrapped = dpapi->get<std::string>();
  if (!read_optional_wrap(*value, "recovery_wrapped", file.recovery_wrapped) ||
      !read_optional_wrap(*value, "escrow_wrapped", file.escrow_wrapped)) {
    return err(VaultError::corrupt());
  }
  return file;
}

}  // namespace qiv
