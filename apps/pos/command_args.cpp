/*
 * Turns JSON arguments into typed values or error text. Every keyed decoder goes through find, and
 * the typed ones test the JSON type before they call get, so a wrong type becomes an error text
 * and not an exception. The two byte functions give bare reasons, which fail wraps with the key
 * and the command name.
 */
#include "apps/pos/command_args.h"

#include <limits>

#include "libs/platform/utf8_prefix.h"

namespace qiv {

// Accepts whole numbers from 0 to 255: 255 gives no fault, while 256 and -1 get the "expected u8"
// text. A float such as 1.0 fails the type test on the first line, whatever its value.
std::optional<std::string> byte_item_fault(const nlohmann::json& item) {
  if (!item.is_number_unsigned() && !item.is_number_integer()) return invalid_type_text(item, "u8");
  bool negative = item.is_number_integer() && !item.is_number_unsigned() && item.get<std::int64_t>() < 0;
  if (negative || item.get<std::uint64_t>() > 255) {
    return "invalid value: " + describe_json_value(item) + ", expected u8";
  }
  return std::nullopt;
}

std::string byte_list_fault(const nlohmann::json& value) { return invalid_type_text(value, "a sequence"); }

// args_ is a reference, so an object made by from_text needs an empty JSON object that outlives
// it; the static one does.
const nlohmann::json& CommandArgs::no_args() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

// Arguments that are no object and an object without the key both give null. The pointer refers
// into the caller's JSON and is valid only as long as that is.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::fail(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

std::string CommandArgs::missing(std::string_view key) const {
  return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

ArgResult<std::string> CommandArgs::text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  if (!v->is_string()) return err(fail(key, invalid_type_text(*v, "a string")));
  return v->get<std::string>();
}

// An absent key and a JSON null both give an empty optional; an empty string counts as a present
// value.
ArgResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return err(fail(key, invalid_type_text(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

ArgResult<bool> CommandArgs::boolean(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  if (!v->is_boolean()) return err(fail(key, invalid_type_text(*v, "a boolean")));
  return v->get<bool>();
}

ArgResult<std::int64_t> CommandArgs::integer(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  // is_number_integer() is also true for unsigned values, so the second test leaves just the
  // signed ones here. A parsed -5 takes this branch, a parsed 5 the next.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    std::uint64_t u = v->get<std::uint64_t>();
    // 9223372036854775807 still fits; 9223372036854775808 is refused, as the cast would turn it
    // negative.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    return err(fail(key, "invalid value: integer `" + std::to_string(u) + "`, expected i64"));
  }
  return err(fail(key, invalid_type_text(*v, "i64")));
}

ArgResult<std::vector<std::uint8_t>> CommandArgs::bytes(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  if (!v->is_array()) return err(fail(key, byte_list_fault(*v)));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  // The first bad item ends the decoding, so a caller gets the whole list or an error, never a
  // part.
  for (const auto& e : *v) {
    if (auto fault = byte_item_fault(e)) return err(fail(key, *fault));
    out.push_back(static_cast<std::uint8_t>(e.get<std::uint64_t>()));
  }
  return out;
}

ArgResult<std::string> CommandArgs::query_method(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  if (!v->is_string()) return err(fail(key, invalid_type_text(*v, "a string")));
  std::string m = v->get<std::string>();
  // The match is exact and case-sensitive: "ALL" is an unknown variant.
  if (m == "all" || m == "get" || m == "run" || m == "values") return m;
  return err(fail(key, "unknown variant `" + utf8_prefix(m) +
                            "`, expected one of `all`, `get`, `run`, `values`"));
}

// Returns a copy. A JSON null under the key is a value here, not a missing key.
ArgResult<nlohmann::json> CommandArgs::any(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  return *v;
}

// On success the pointer is never null, but it borrows from the arguments and must not outlive
// them.
ArgResult<const nlohmann::json*> CommandArgs::any_in_place(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (v == nullptr) return err(missing(key));
  return v;
}

}  // namespace qiv
