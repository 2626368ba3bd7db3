// The shared rules of the core's JSON records. A record is written in one of two forms: the
// direct form (nlohmann::ordered_json, members in declared order) or the object-value form
// (nlohmann::json, members in ascending byte order of their names). Every member is written,
// an absent optional value as null. Readers match members by name, ignore unknown ones and
// also accept the array form (the values in declared order); anything else fails with the
// JSON library's message. Used by the records_* files; callers use those, not this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/platform/secret_json.h"

namespace qiv {

// A record read, or the JSON library's message saying why not.
template <class T>
using RecordResult = Result<T, std::string>;

// The compact text of a written record. Bytes that are not UTF-8 (a file name, a printer
// name) are replaced rather than failing: writing a record never fails.
std::string record_text(const nlohmann::ordered_json& value);
std::string record_text(const nlohmann::json& value);
// record_text for a record that holds a secret (a cloud login, a token): the text is made
// without leaving stray copies behind, and every string of the value is zeroed afterwards. The
// caller keeps the answer in a SecretString.
std::string secret_record_text(nlohmann::ordered_json& value);

// An optional value as JSON: the value, or null.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// One record text as a JSON value, read by json_text_to_value_strict with kJsonNestingLimit
// levels: white space may surround it, nothing else may follow, and no object in it may repeat
// a key (which member would count is otherwise a guess). A failure carries the reader's
// description (where, included) in the JSON library's kind of message.
RecordResult<nlohmann::json> parse_record_text(std::string_view text);

// The JSON forms a reader takes. A record's decoder takes either and chooses by the value's
// shape; an object reader or an array reader takes only its own. Any other JSON type (string,
// number, boolean, null) fails as a wrong type.
enum class RecordForm { ObjectOrArray, Object, Array };

// The members of one record, from its object or its array form, for the readers. A record of
// `field_count` members whose first `required_count` are required: an array may stop after the
// required ones (the rest take their defaults) but may not be longer than the record. In the
// object form only the names count. Every accessor throws the JSON library's exception;
// read_record turns it into the failure text.
class RecordFields {
 public:
  RecordFields(const nlohmann::json& value, std::size_t field_count, std::size_t required_count,
               RecordForm form = RecordForm::ObjectOrArray);

  bool is_array() const { return value_.is_array(); }
  // The member at declared position `index` called `name`; nullptr when it is not there.
  const nlohmann::json* find(std::size_t index, std::string_view name) const;
  const nlohmann::json& required(std::size_t index, std::string_view name) const;

  std::string text(std::size_t index, std::string_view name) const;
  std::int64_t i64(std::size_t index, std::string_view name) const;
  bool boolean(std::size_t index, std::string_view name) const;
  // Any JSON value, null included.
  nlohmann::json any(std::size_t index, std::string_view name) const;
  // Absent or null: none.
  std::optional<std::string> optional_text(std::size_t index, std::string_view name) const;
  std::optional<std::int64_t> optional_i64(std::size_t index, std::string_view name) const;
  std::optional<nlohmann::json> optional_any(std::size_t index, std::string_view name) const;

 private:
  const nlohmann::json& value_;
};

// Strict value readers: a JSON string; a JSON integer in range (no fraction, no exponent, not
// a string of digits); true or false. They throw the JSON library's exceptions.
std::string json_text(const nlohmann::json& v);
std::int64_t json_i64(const nlohmann::json& v);
std::uint64_t json_u64(const nlohmann::json& v);
bool json_bool(const nlohmann::json& v);
// The member `name` of an object when it is a JSON integer in the signed 64-bit range (as
// json_i64 reads it); none for anything else, a value that is not an object included.
std::optional<std::int64_t> json_i64_member(const nlohmann::json& object, std::string_view name);
// The index of `v` among `words`; any other string fails with the unknown-variant message
// that names them all.
std::size_t json_word(const nlohmann::json& v, std::initializer_list<std::string_view> words);

// The JSON library's wrong-type message: `expected` was wanted where `v` stands.
std::string record_type_message(const nlohmann::json& v, std::string_view expected);

// Runs a reader body, turning the JSON library's exception into the failure text.
template <class Read>
auto read_record(Read&& read) -> RecordResult<decltype(read())> {
  try {
    return read();
  } catch (const nlohmann::json::exception& e) {
    return err(std::string(e.what()));
  }
}

// A list answer: a JSON array whose elements are each read by `read`, in the array's order.
// Anything but an array fails as a wrong type, and one element that fails fails the whole
// list with its message: nothing of a partly read list is used.
template <class T>
RecordResult<std::vector<T>> read_record_list(const nlohmann::json& value,
                                              RecordResult<T> (*read)(const nlohmann::json&)) {
  if (!value.is_array()) return err(record_type_message(value, "array"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const nlohmann::json& element : value) {
    RecordResult<T> item = read(element);
    if (!item.ok()) return err(std::move(item).error());
    items.push_back(std::move(item).value());
  }
  return items;
}

// Parses a record text (parse_record_text) and reads it with `read`.
template <class T>
RecordResult<T> read_record_text(std::string_view text,
                                 RecordResult<T> (*read)(const nlohmann::json&)) {
  RecordResult<nlohmann::json> value = parse_record_text(text);
  if (!value.ok()) return err(std::move(value).error());
  return read(value.value());
}

// read_record_text for a text that holds a secret (a cloud login, a token): every string of the
// parsed value is zeroed before the value is dropped, whatever the reading gave.
template <class T>
RecordResult<T> read_secret_record_text(std::string_view text,
                                        RecordResult<T> (*read)(const nlohmann::json&)) {
  RecordResult<nlohmann::json> value = parse_record_text(text);
  if (!value.ok()) return err(std::move(value).error());
  RecordResult<T> record = read(value.value());
  wipe_json_strings(value.value());
  return record;
}

}  // namespace qiv
