/*
 * Builds compact JSON text from a sequence of events: values, keys, and the opening and closing of
 * containers. begin_value and end_value frame each value, adding commas in arrays and noting where
 * the outermost object's members lie in the text. open_ holds the containers not yet closed, so
 * starts and ends must pair up and a key must come before its value. Members can then be looked up
 * by name without parsing again.
 */
#include "libs/platform/json_compact_text.h"

#include <charconv>

#include "libs/platform/json_escape.h"

namespace qiv {

using Kind = nlohmann::json::value_t;

// The float writer appends to out_ itself, so its digits land in order with the rest.
JsonCompactText::JsonCompactText()
    : float_writer_(nlohmann::detail::output_adapter<char, std::string>(out_), ' ') {}

void JsonCompactText::begin_value(Kind kind) {
  if (!outer_kind_) outer_kind_ = kind;
  if (open_.empty()) return;
  Open& top = open_.back();
  // An object's members are separated at their key.
  if (!top.object) {
    if (!top.first) out_ += ',';
    top.first = false;
  }
  if (at_outer_member()) {
    members_.back().kind = kind;
    // Taken after key and colon are written, so the range covers the value alone: in {"a":1,"b":2}
    // the value of "b" begins at 11 and ends at 12.
    members_.back().begin = out_.size();
  }
}

void JsonCompactText::end_value() {
  if (at_outer_member()) members_.back().end = out_.size();
}

void JsonCompactText::null() {
  begin_value(Kind::null);
  out_ += "null";
  end_value();
}

void JsonCompactText::boolean(bool value) {
  begin_value(Kind::boolean);
  out_ += value ? "true" : "false";
  end_value();
}

namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
  // Room enough for the longest values, which take 20 characters, such as -9223372036854775808.
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

}  // namespace

void JsonCompactText::number_integer(std::int64_t value) {
  begin_value(Kind::number_integer);
  append_integer(out_, value);
  end_value();
}

void JsonCompactText::number_unsigned(std::uint64_t value) {
  begin_value(Kind::number_unsigned);
  append_integer(out_, value);
  end_value();
}

void JsonCompactText::number_float(double value) {
  begin_value(Kind::number_float);
  float_writer_.dump(nlohmann::json(value), false, false, 0);
  end_value();
}

void JsonCompactText::string(std::string& value) {
  begin_value(Kind::string);
  append_json_quoted(out_, value);
  end_value();
}

void JsonCompactText::start_object() {
  begin_value(Kind::object);
  out_ += '{';
  // Pushed only after begin_value, which must still see the container around this object.
  open_.push_back({true, true});
}

void JsonCompactText::key(std::string& name) {
  Open& top = open_.back();
  if (!top.first) out_ += ',';
  top.first = false;
  append_json_quoted(out_, name);
  out_ += ':';
  // Only keys directly in the outermost object are recorded; kind and range are filled in when the
  // value arrives.
  if (open_.size() == 1) members_.push_back(Member{name});
}

void JsonCompactText::end_object() {
  out_ += '}';
  // Popped before end_value, so that the end is noted for the member holding this object and not
  // for something inside it.
  open_.pop_back();
  end_value();
}

void JsonCompactText::start_array() {
  begin_value(Kind::array);
  out_ += '[';
  open_.push_back({false, true});
}

void JsonCompactText::end_array() {
  out_ += ']';
  open_.pop_back();
  end_value();
}

const JsonCompactText::Member* JsonCompactText::member(std::string_view name) const {
  if (!is_object()) return nullptr;
  // If a name was recorded twice, the first one is returned.
  for (const Member& m : members_) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

std::optional<std::uint64_t> JsonCompactText::unsigned_member(std::string_view name) const {
  const Member* m = member(name);
  // Negative numbers and floats have another kind, so -1 and 1.0 both give none.
  if (m == nullptr || m->kind != Kind::number_unsigned) return std::nullopt;
  const std::string_view digits = member_text(*m);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace qiv
