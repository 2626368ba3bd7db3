/*
 * Parses JSON text under stricter rules than the library's own, reads typed scalars from it and
 * looks up record members by name or position. parse_record_text returns its failures, whereas the
 * scalar readers and RecordFields throw nlohmann exceptions, which the code reading a record has
 * to catch. The RecordFields constructor settles the shape once; the field readers then fetch
 * through required or find and pass the element to a scalar reader, so type rules live in one
 * place.
 */
#include "libs/core/records_json.h"

#include <limits>
#include <set>
#include <vector>

#include "libs/platform/json_text.h"
#include "libs/platform/utf8_prefix.h"

namespace qiv {

namespace {

using Json = nlohmann::json;

// Uses the library's own exception type and id for a wrong type, so a handler for Json::exception
// covers these failures together with the library's.
[[noreturn]] void fail_type(const Json& v, std::string_view expected) {
  throw Json::type_error::create(
      302, "type must be " + std::string(expected) + ", but is " + v.type_name(), &v);
}

[[noreturn]] void fail_range(const Json& v, std::string_view type) {
  throw Json::out_of_range::create(406, "number out of range for " + std::string(type) + ": " +
                                            v.dump(), &v);
}

}  // namespace

// Compact single-line output. Invalid UTF-8 becomes the replacement character; under the library's
// default handler dump would throw on it.
std::string record_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string record_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

RecordResult<Json> parse_record_text(std::string_view text) {
  // The limits of every text read from outside (json_text_to_value): the parser would take a NUL
  // for the end of the text, and deeper values would run the stack out where they are copied.
  auto refuse = [](std::size_t at, const std::string& why) {
    // Throwing is what stops the parse from inside the callback. The callback is not told a byte
    // offset, so its refusals pass 0, and only the NUL check gives a real position.
    throw Json::parse_error::create(101, at, why, nullptr);
  };
  // The depth reported at a start event counts the containers already open, 0 for the outermost.
  // Were the limit 3, [[[]]] would arrive with 0, 1 and 2 and pass, and a fourth level would
  // arrive with 3 and be refused.
  auto within_limit = [&refuse](int enclosing) {
    if (static_cast<std::size_t>(enclosing) >= kJsonNestingLimit) {
      refuse(0, "arrays and objects nest deeper than " + std::to_string(kJsonNestingLimit) + " levels");
    }
  };
  // The parser reports each key before its value; one set of seen keys per open object.
  std::vector<std::set<std::string>> open_objects;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        within_limit(depth);
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::array_start: within_limit(depth); break;
      // Drops the keys of the object just closed, so back() is again the object around it. Arrays
      // need no entry, as they have no keys.
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      case Json::parse_event_t::key:
        // Without this check the parser would accept the repeat and keep a single value.
        // {"a":1,"a":2} is refused, while {"a":{"a":1}} passes because the inner object has its
        // own set. Keys arrive decoded, so an escaped spelling of the same key counts as a repeat.
        if (!open_objects.back().insert(parsed.get<std::string>()).second) {
          refuse(0, "duplicate key '" + utf8_prefix(parsed.get<std::string>()) + "'");
        }
        break;
      default: break;
    }
    // False would silently discard the element and go on parsing.
    return true;
  };
  try {
    std::size_t nul = text.find('\0');
    // Positions in the message count from one: a NUL at index 4 is reported at byte 5.
    if (nul != std::string_view::npos) refuse(nul + 1, "a NUL byte in the text");
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::exception& e) {
    return err(std::string(e.what()));
  }
}

std::string json_text(const Json& v) {
  if (!v.is_string()) fail_type(v, "string");
  return v.get<std::string>();
}

// Strict about type: 1.0 is a floating-point value and fails, as does "1".
std::int64_t json_i64(const Json& v) {
  if (!v.is_number_integer()) fail_type(v, "integer");
  // The parser stores non-negative integers as unsigned, so this is the usual path. The comparison
  // comes before the cast because 9223372036854775808, one above the maximum, would otherwise turn
  // negative.
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail_range(v, "a signed 64-bit integer");
    }
    return static_cast<std::int64_t>(u);
  }
  return v.get<std::int64_t>();
}

std::uint64_t json_u64(const Json& v) {
  if (!v.is_number_integer()) fail_type(v, "integer");
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A signed value here is either negative, which is refused, or a non-negative one built in C++
  // rather than parsed.
  std::int64_t i = v.get<std::int64_t>();
  if (i < 0) fail_range(v, "an unsigned integer");
  return static_cast<std::uint64_t>(i);
}

bool json_bool(const Json& v) {
  if (!v.is_boolean()) fail_type(v, "boolean");
  return v.get<bool>();
}

// Returns the position of the match in `words`, so the order of that list is part of the contract
// with the caller. The list for the error message is built while searching.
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

// An object passes unchecked: its missing members surface when they are asked for, and unknown
// ones are ignored. An array must hold between required_count and field_count elements.
RecordFields::RecordFields(const Json& value, std::size_t field_count, std::size_t required_count)
    : value_(value) {
  if (value.is_object()) return;
  if (!value.is_array()) fail_type(value, "object or array");
  // With five required fields and three elements, the message names index 3.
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

// A null pointer means absent; a member that is present but null gives a pointer to a JSON null,
// so callers can tell the two apart. The bounds test is needed because the const operator[] does
// not check.
const Json* RecordFields::find(std::size_t index, std::string_view name) const {
  if (value_.is_array()) return index < value_.size() ? &value_[index] : nullptr;
  auto it = value_.find(name);
  return it == value_.end() ? nullptr : &*it;
}

// at() throws for a missing key or index. A null element counts as present here and fails later in
// the scalar reader, except through any(), which keeps it.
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

// Absent and null both become nullopt, but a value of another type still throws instead of passing
// for absent.
std::optional<std::string> RecordFields::optional_text(std::size_t index,
                                                       std::string_view name) const {
  const Json* v = find(index, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return json_text(*v);
}

std::optional<std::int64_t> RecordFields::optional_i64(std::size_t index,
                                                       std::string_view name) const {
  const Json* v = find(index, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return json_i64(*v);
}

// The result never holds a JSON null, so a filled optional means real content.
std::optional<Json> RecordFields::optional_any(std::size_t index, std::string_view name) const {
  const Json* v = find(index, name);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return *v;
}

}  // namespace qiv
