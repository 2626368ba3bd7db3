/*
 * Looks up members of a parsed JSON object, checks their types and moves them out. The accessors
 * go through member(), which finds nothing once a fault is set, so later reads cannot replace the
 * first error. A nested reader points back to its parent, and the place of a fault is found by
 * walking up that chain.
 */
#include "libs/lan/wire_record_reader.h"

#include <limits>
#include <utility>

namespace qiv::wire_detail {

RecordReader::RecordReader(std::string_view body, nlohmann::json& record, std::optional<std::string>& fault)
    : body_(body), record_(record), fault_(fault) {}

// The parent pointer and the view of the array's name are kept, not copied, so both must outlive
// this reader.
RecordReader::RecordReader(const RecordReader& parent, std::string_view array, std::size_t index,
                           nlohmann::json& record)
    : body_(parent.body_), record_(record), parent_(&parent), array_(array), index_(index), fault_(parent.fault_) {}

std::vector<JsonPathStep> RecordReader::path() const {
  if (parent_ == nullptr) return {};
  // Built from the outside in: the third element of "steps" gives the steps "steps", 2, and
  // path_to("sql") then adds "sql".
  std::vector<JsonPathStep> at = parent_->path_to(array_);
  at.emplace_back(index_);
  return at;
}

std::vector<JsonPathStep> RecordReader::path_to(std::string_view name) const {
  std::vector<JsonPathStep> at = path();
  at.emplace_back(name);
  return at;
}

std::string RecordReader::element_name() const {
  if (parent_ == nullptr) return {};
  return std::string(array_) + "[" + std::to_string(index_) + "]";
}

std::string RecordReader::context() const { return parent_ == nullptr ? std::string() : " in " + element_name(); }

void RecordReader::fail(std::string what, std::vector<JsonPathStep> at) {
  if (!fault_) fault_ = std::move(what) + json_text_where(body_, at);
}

void RecordReader::wrong_type(std::string_view name, std::string_view expected, const nlohmann::json& value) {
  // A number is shown as read (1.0, 9223372036854775808); any other value by its kind.
  std::string found = value.is_number() ? value.dump() : value.type_name();
  fail("key '" + std::string(name) + "'" + context() + " must be " + std::string(expected) + " but is " + found,
       path_to(name));
}

nlohmann::json* RecordReader::member(std::string_view name, bool required) {
  // Also stops optional members, so after a fault they look absent and their accessors return the
  // default.
  if (fault_) return nullptr;
  auto it = record_.find(name);
  if (it != record_.end()) return &*it;
  // Where the record's object closes: the member would have been before it.
  if (required) fail("missing key '" + std::string(name) + "'" + context(), path());
  return nullptr;
}

std::string RecordReader::text(std::string_view name) {
  nlohmann::json* v = member(name, true);
  if (v == nullptr) return {};
  if (!v->is_string()) {
    wrong_type(name, "a string", *v);
    return {};
  }
  // The text is moved out, so a second read of the same name would not find it again.
  return std::move(*v->get_ptr<std::string*>());
}

std::int64_t RecordReader::integer(std::string_view name) {
  nlohmann::json* v = member(name, true);
  if (v == nullptr) return 0;
  // The library reads a number without fraction or exponent as an integer, unsigned when not
  // negative; anything else (1.0, 1e0, or beyond 64 bits) arrives as a float.
  if (v->is_number_integer() &&
      (!v->is_number_unsigned() ||
       v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    // 9223372036854775807 still passes; 9223372036854775808 is held as unsigned, lies above the
    // signed maximum and is refused rather than wrapped to a negative number.
    return v->get<std::int64_t>();
  }
  wrong_type(name, "an integer within 64 bits", *v);
  return 0;
}

std::optional<std::int64_t> RecordReader::optional_integer(std::string_view name) {
  nlohmann::json* v = member(name, false);
  if (v == nullptr || v->is_null()) return std::nullopt;
  // Looks the member up again to share the type and range checks; a 0 returned for a fault is told
  // from a real 0 by fault_.
  std::int64_t value = integer(name);
  if (fault_) return std::nullopt;
  return value;
}

nlohmann::json RecordReader::optional_array(std::string_view name) {
  nlohmann::json* v = member(name, false);
  if (v == nullptr) return nlohmann::json::array();
  // An explicit null is refused here, unlike in optional_integer.
  if (!v->is_array()) {
    wrong_type(name, "an array", *v);
    return nlohmann::json::array();
  }
  return std::move(*v);
}

nlohmann::json RecordReader::optional_any(std::string_view name) {
  nlohmann::json* v = member(name, false);
  // Becomes a JSON null, so an absent member and an explicit null look the same to the caller.
  if (v == nullptr) return nullptr;
  return std::move(*v);
}

}  // namespace qiv::wire_detail
