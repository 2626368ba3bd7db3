// The members of one wire record, read out of the value the strict JSON reader made of a
// body, for the readers of wire.h only. Each accessor takes the member away (records are
// read once) and on a fault answers an empty value and keeps the first fault, with where it
// lies in the body, so a reader can read every member in order and look once at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/json_text.h"

namespace qiv::wire_detail {

class RecordReader {
 public:
  // The record that is the whole of `body`, whose value is `record`. `fault` is shared by the
  // readers of one body (a record and its nested ones).
  RecordReader(std::string_view body, nlohmann::json& record, std::optional<std::string>& fault);
  // The record at element `index` of the array member `array` of `parent`; faults name it
  // (" in steps[2]"). Where it lies and its name are worked out only for a fault.
  RecordReader(const RecordReader& parent, std::string_view array, std::size_t index, nlohmann::json& record);

  std::string text(std::string_view name);
  std::int64_t integer(std::string_view name);
  // Absent or null: none.
  std::optional<std::int64_t> optional_integer(std::string_view name);
  // Absent: an empty array; present, it must be an array.
  nlohmann::json optional_array(std::string_view name);
  // Absent: null.
  nlohmann::json optional_any(std::string_view name);
  // Each element of the array member `name`, which must be an object, read by `read`.
  template <class T, class Read>
  std::vector<T> objects(std::string_view name, Read&& read);

 private:
  // The member, or nullptr after a fault (or when absent and `required` is false).
  nlohmann::json* member(std::string_view name, bool required);
  void wrong_type(std::string_view name, std::string_view expected, const nlohmann::json& value);
  void fail(std::string what, std::vector<JsonPathStep> at);
  std::vector<JsonPathStep> path() const;
  std::vector<JsonPathStep> path_to(std::string_view name) const;
  std::string element_name() const;  // "steps[2]"; empty for the whole body's record
  std::string context() const;       // " in steps[2]"; empty for the whole body's record

  std::string_view body_;
  nlohmann::json& record_;
  const RecordReader* parent_ = nullptr;
  std::string_view array_;
  std::size_t index_ = 0;
  std::optional<std::string>& fault_;
};

template <class T, class Read>
std::vector<T> RecordReader::objects(std::string_view name, Read&& read) {
  std::vector<T> items;
  nlohmann::json* array = member(name, true);
  if (array == nullptr) return items;
  if (!array->is_array()) {
    wrong_type(name, "an array", *array);
    return items;
  }
  items.reserve(array->size());
  for (std::size_t i = 0; i < array->size() && !fault_; ++i) {
    nlohmann::json& value = (*array)[i];
    RecordReader inner(*this, name, i, value);
    if (!value.is_object()) {
      fail(inner.element_name() + " must be an object but is " + value.type_name(), inner.path());
      break;
    }
    items.push_back(read(inner));
  }
  return items;
}

}  // namespace qiv::wire_detail
