/*
 * Checks and converts single JSON values, and builds the record text and record access on top of
 * that. RecordFields first settles whether a value is an acceptable object or array; its accessors
 * then find a member by name or position and pass it to the strict readers. Failures in these
 * travel as JSON library exceptions, so reader code has to run inside read_record, while
 * parse_record_text returns its failure as a result.
 */
#include "libs/core/records/json.h"

#include <limits>
#include <utility>

#include "libs/platform/json_text.h"
#include "libs/platform/utf8_prefix.h"

namespace qiv {

namespace {

using Json = nlohmann::json;

// Kept apart from the throw so that record_type_message can give the same wording without
// throwing. Error 302 is the library's own number for a wrong type.
Json::type_error type_error_for(const Json& v, std::string_view expected) {
  return Json::type_error::create(
      302, "type must be " + std::string(expected) + ", but is " + v.type_name(), &v);
}

[[noreturn]] void fail_type(const Json& v, std::string_view expected) {
  throw type_error_for(v, expected);
}

std::string_view form_name(RecordForm form) {
  switch (form) {
    case RecordForm::ObjectOrArray: return "object or array";
    case RecordForm::Object: return "object";
    case RecordForm::Array: return "array";
  }
  return "object or array";
}

[[noreturn]] void fail_range(const Json& v, std::string_view type) {
  throw Json::out_of_range::create(406, "number out of range for " + std::string(type) + ": " +
                                            v.dump(), &v);
}

}  // namespace

std::string record_text(const nlohmann::ordered_json& value) {
  // An indent of -1 gives text on one line. The default error handler would throw on bytes that
  // are not UTF-8; replace writes U+FFFD for them.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string record_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string secret_record_text(nlohmann::ordered_json& value) {
  const SecretString text = secret_json_text(value);
  // The wipe must come after the text is made, or the text would hold the zeroed strings. It
  // changes the caller's value, which is why the parameter is not const.
  wipe_json_strings(value);
  return std::string(text.view());
}

RecordResult<Json> parse_record_text(std::string_view text) {
  Result<Json, std::string> value = json_text_to_value_strict(text, kJsonNestingLimit);
  if (value.ok()) return std::move(value).value();
  // In the shape of every other record failure: the JSON library's kind of message.
  return err(std::string(Json::parse_error::create(101, 0, value.error(), nullptr).what()));
}

std::string json_text(const Json& v) {
  if (!v.is_string()) fail_type(v, "string");
  return v.get<std::string>();
}

// The library keeps signed and unsigned integers apart, and is_number_integer accepts both. 1.0 is
// a float and fails even though it has no fraction.
std::int64_t json_i64(const Json& v) {
  if (!v.is_number_integer()) fail_type(v, "integer");
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    // Without this check, 9223372036854775808, one above the signed maximum, would become a
    // negative number in the cast.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail_range(v, "a signed 64-bit integer");
    }
    return static_cast<std::int64_t>(u);
  }
  return v.get<std::int64_t>();
}

// The counterpart of json_i64 that does not throw: the type and range are tested before get(), so
// 1.5, "7" and 9223372036854775808 all give none.
std::optional<std::int64_t> json_i64_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

std::uint64_t json_u64(const Json& v) {
  if (!v.is_number_integer()) fail_type(v, "integer");
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  std::int64_t i = v.get<std::int64_t>();
  // A value stored as signed may still be 0 or more, so only the sign is tested. Uncaught, -1
  // would become 18446744073709551615.
  if (i < 0) fail_range(v, "an unsigned integer");
  return static_cast<std::uint64_t>(i);
}

bool json_bool(const Json& v) {
  if (!v.is_boolean()) fail_type(v, "boolean");
  return v.get<bool>();
}

// The list of expected words grows as the search goes on, so it is complete only when nothing
// matched. With the words a and b, "b" returns 1, and "x" fails with "expected one of `a`, `b`".
// The index follows the order of the caller's list, so reordering that list changes the results.
std::size_t json_word(const Json& v, std::initializer_list<std::string_view> words) {
  std::string word = json_text(v);
  std::size_t index = 0;
  std::string expected;
  for (std::string_view w : words) {
    if (w == word) return index;
    expected += (index == 0 ? "`" : ", `") + std::string(w) + "`";
    ++index;
  }
  throw Json::type_error::create(
      302, "unknown variant `" + utf8_prefix(word) + "`, expected one of " + expected, &v);
}

std::string record_type_message(const Json& v, std::string_view expected) {
  return type_error_for(v, expected).what();
}

// Only the shape is checked here, not the members. With 5 fields of which 2 are required, arrays
// of 2 to 5 elements pass; one element fails with "array index 1 is out of range". An object
// passes with any members, and a missing name shows up only when it is asked for. The value is
// held by reference and must outlive this object.
RecordFields::RecordFields(const Json& value, std::size_t field_count, std::size_t required_count,
                           RecordForm form)
    : value_(value) {
  bool takes_object = form != RecordForm::Array;
  bool takes_array = form != RecordForm::Object;
  if (takes_object && value.is_object()) return;
  if (!takes_array || !value.is_array()) fail_type(value, form_name(form));
  if (value.size() < required_count) {
    // The library's own message for the first missing element.
    throw Json::out_of_range::create(
        401, "array index " + std::to_string(value.size()) + " is out of range", &value);
  }
  if (value.size() > field_count) {
    throw Json::type_error::create(302,
                                   "type must be array of at most " + std::to_string(field_count) +
                                       " elements, but has " + std::to_string(value.size()),
                                   &value);
  }
}

// A member that is there but null gives a pointer to that null, not nullptr. The index is tested
// first because operator[] on a const array does no bounds check. The pointer leads into the
// record's value, so it is usable only as long as that value.
const Json* RecordFields::find(std::size_t index, std::string_view name) const {
  if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
  auto it = value_.find(name);
  return it == value_.end() ? nullptr : &*it;
}

// at() throws for a missing name or position, unlike find(). For a member past required_count this
// also fails on a short array, so such members belong to find() or the optional readers.
const Json& RecordFields::required(std::size_t index, std::string_view name) const {
  if (value_.is_array()) return value_.at(index);
  return value_.at(std::string(name));
}

std::string RecordFields::text(std::size_t index, std::string_view name) const {
  return json_text(required(index, name));
}

std::int64_t RecordFields::i64(std::size_t index, std::string_view name) const {
  return json_i64(required(index, name));
}

bool RecordFields::boolean(std::size_t index, std::string_view name) const {
  return json_bool(required(index, name));
}

Json RecordFields::any(std::size_t index, std::string_view name) const {
  return required(index, name);
}

std::optional<std::string> RecordFields::optional_text(std::size_t index,
                                                       std::string_view name) const {
  const Json* v = find(index, name);
  // Only absence and null count as none; a member of another type, such as 5 here, still throws.
  if (v == nullptr || v->is_null()) return std::nullopt;
  return json_text(*v);
}

std::optional<std::int64_t> RecordFields::optional_i64(std::size_t index,
                                                       std::string_view name) const {
  const Json* v = find(index, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return json_i64(*v);
}

// Null and absent both become none here; any() is the one that keeps a null as a value.
std::optional<Json> RecordFields::optional_any(std::size_t index, std::string_view name) const {
  const Json* v = find(index, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return *v;
}

}  // namespace qiv
