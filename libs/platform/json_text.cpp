#include "libs/platform/json_text.h"

#include <utility>
#include <vector>

#include "libs/platform/control_chars.h"
#include "libs/platform/json_text_detail.h"
#include "libs/platform/utf8_prefix.h"

namespace qiv {
namespace {

using json_text_detail::begin_counting;
using json_text_detail::end_counting;
using json_text_detail::where_taken;

enum class RepeatedKeys { Refuse, LastCounts };

// Builds the value from the parser's events, as the library's own builder does, and stops at
// the first array or object one level too deep and, when asked, at the first repeated key.
// Each object's keys are those already in it, so spotting a repeat costs one lookup. Json is
// nlohmann::json (members sorted) or nlohmann::ordered_json (members in the text's order).
template <class Json>
class ValueBuilder {
 public:
  ValueBuilder(std::size_t max_depth, RepeatedKeys repeated) : max_depth_(max_depth), repeated_(repeated) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  // Copied, not moved: the lexer keeps its buffer's room for the next string.
  bool string(Json::string_t& v) { return put(Json(v)); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    auto& members = *open_.back()->template get_ptr<typename Json::object_t*>();
    auto [slot, added] = members.emplace(name, Json());
    if (!added && repeated_ == RepeatedKeys::Refuse) {
      fault_ = "duplicate key '" + escape_control_chars(utf8_prefix(name)) + "'";
      return false;
    }
    slot_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::json::exception& e) {
    fault_ = parser_fault(last_token, e);
    return false;
  }

  const std::string& fault() const { return fault_; }
  Json take_value() && { return std::move(root_); }

 private:
  // The library's sentence without its id, its position (ours is added) and the echo of the
  // last token, which may be megabytes long.
  static std::string parser_fault(const std::string& last_token, const nlohmann::json::exception& e) {
    if (e.id != 101) return "a number out of range";
    std::string what = e.what();
    std::size_t head = what.find(": ", what.find("parse error"));
    what.erase(0, head == std::string::npos ? 0 : head + 2);
    const std::string echo = "; last read: '" + last_token + "'";
    if (std::size_t at = what.find(echo); at != std::string::npos) what.erase(at, echo.size());
    return what;
  }

  Json* place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* top = open_.back();
    if (top->is_array()) {
      auto& items = *top->template get_ptr<typename Json::array_t*>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(nlohmann::json::value_t type) {
    if (open_.size() >= max_depth_) {
      fault_ = "arrays and objects nest deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    // The parent does not grow while this one is open, so the pointer stays good.
    open_.push_back(place(Json(type)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  const std::size_t max_depth_;
  const RepeatedKeys repeated_;
  Json root_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed, outermost first
  Json* slot_ = nullptr;     // the member whose key came last
  std::string fault_;
};

template <class Json>
Result<Json, std::string> read(std::string_view text, std::size_t max_depth, RepeatedKeys repeated) {
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return err("a NUL byte in the text" + where_taken(text, nul + 1));
  }
  std::size_t taken = 0;
  ValueBuilder<Json> builder(max_depth, repeated);
  // Strict: after the value only white space may follow.
  if (!Json::sax_parse(begin_counting(text, &taken), end_counting(text), &builder, nlohmann::json::input_format_t::json,
                       /*strict=*/true)) {
    return err(builder.fault() + where_taken(text, taken));
  }
  return std::move(builder).take_value();
}

}  // namespace

Result<nlohmann::json, std::string> json_text_to_value_strict(std::string_view text, std::size_t max_depth) {
  return read<nlohmann::json>(text, max_depth, RepeatedKeys::Refuse);
}

Result<nlohmann::ordered_json, std::string> json_text_to_ordered_value_strict(std::string_view text,
                                                                               std::size_t max_depth) {
  return read<nlohmann::ordered_json>(text, max_depth, RepeatedKeys::Refuse);
}

std::optional<nlohmann::json> json_text_to_value(std::string_view text) {
  Result<nlohmann::json, std::string> value = read<nlohmann::json>(text, kJsonNestingLimit, RepeatedKeys::LastCounts);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

}  // namespace qiv
