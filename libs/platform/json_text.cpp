#include "libs/platform/json_text.h"

#include <algorithm>
#include <set>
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

// The words for each fault, shared by the readers below so they refuse a text alike.

// The library's sentence without its id, its position (ours is added) and the echo of the
// last token, which may be megabytes long.
std::string parser_fault(const std::string& last_token, const nlohmann::json::exception& e) {
  if (e.id != 101) return "a number out of range";
  std::string what = e.what();
  std::size_t head = what.find(": ", what.find("parse error"));
  what.erase(0, head == std::string::npos ? 0 : head + 2);
  const std::string echo = "; last read: '" + last_token + "'";
  if (std::size_t at = what.find(echo); at != std::string::npos) what.erase(at, echo.size());
  return what;
}

std::string depth_fault(std::size_t max_depth) {
  return "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels";
}

std::string repeated_key_fault(const std::string& name) {
  return "duplicate key '" + escape_control_chars(utf8_prefix(name)) + "'";
}

// Runs the parser over the whole text with `sax`, which stops it at the first fault and keeps
// its words: one value, white space around it only, and no NUL byte anywhere. Json is the
// value type whose parser runs (its events carry that type's numbers and strings).
template <class Json, class Sax>
Result<void, std::string> parse_checked(std::string_view text, Sax& sax) {
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return err("a NUL byte in the text" + where_taken(text, nul + 1));
  }
  std::size_t taken = 0;
  // Strict: after the value only white space may follow.
  if (!Json::sax_parse(begin_counting(text, &taken), end_counting(text), &sax, nlohmann::json::input_format_t::json,
                       /*strict=*/true)) {
    return err(sax.fault() + where_taken(text, taken));
  }
  return {};
}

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
      fault_ = repeated_key_fault(name);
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
      fault_ = depth_fault(max_depth_);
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
  ValueBuilder<Json> builder(max_depth, repeated);
  if (auto parsed = parse_checked<Json>(text, builder); !parsed.ok()) return err(std::move(parsed).error());
  return std::move(builder).take_value();
}

// The keys seen so far in one open object. Most objects have a handful of short keys, so they
// are compared one by one; past kFew they are kept in a set, so a huge object stays linear.
class SeenKeys {
 public:
  // False when `name` was seen already.
  bool add(const std::string& name) {
    if (many_.empty()) {
      if (std::find(few_.begin(), few_.end(), name) != few_.end()) return false;
      if (few_.size() < kFew) {
        few_.push_back(name);
        return true;
      }
      many_.insert(few_.begin(), few_.end());
      few_.clear();
    }
    return many_.insert(name).second;
  }
  void clear() {
    few_.clear();
    many_.clear();
  }

 private:
  static constexpr std::size_t kFew = 16;
  std::vector<std::string> few_;
  std::set<std::string, std::less<>> many_;
};

// Hands the parser's events on to a JsonTextEvents, after the checks the value builder makes:
// no array or object one level too deep, no key repeated within an object.
class CheckedEvents {
 public:
  CheckedEvents(std::size_t max_depth, JsonTextEvents& events) : max_depth_(max_depth), events_(events) {}

  // The parser goes on after each event: only the checks here stop it.
  bool null() {
    events_.null();
    return true;
  }
  bool boolean(bool v) {
    events_.boolean(v);
    return true;
  }
  bool number_integer(std::int64_t v) {
    events_.number_integer(v);
    return true;
  }
  bool number_unsigned(std::uint64_t v) {
    events_.number_unsigned(v);
    return true;
  }
  bool number_float(double v, const std::string&) {
    events_.number_float(v);
    return true;
  }
  bool string(std::string& v) {
    events_.string(v);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) {
    if (!enter()) return false;
    // Each level's keys are kept for the next object at that level: no allocation per object.
    if (open_objects_ == keys_.size()) keys_.emplace_back();
    keys_[open_objects_++].clear();
    events_.start_object();
    return true;
  }
  bool key(std::string& name) {
    if (!keys_[open_objects_ - 1].add(name)) {
      fault_ = repeated_key_fault(name);
      return false;
    }
    events_.key(name);
    return true;
  }
  bool end_object() {
    --open_objects_;
    --depth_;
    events_.end_object();
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    events_.start_array();
    return true;
  }
  bool end_array() {
    --depth_;
    events_.end_array();
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::json::exception& e) {
    fault_ = parser_fault(last_token, e);
    return false;
  }

  const std::string& fault() const { return fault_; }

 private:
  bool enter() {
    if (depth_ >= max_depth_) {
      fault_ = depth_fault(max_depth_);
      return false;
    }
    ++depth_;
    return true;
  }

  const std::size_t max_depth_;
  JsonTextEvents& events_;
  std::size_t depth_ = 0;
  std::vector<SeenKeys> keys_;  // the keys seen in each open object, and room for more levels
  std::size_t open_objects_ = 0;
  std::string fault_;
};

}  // namespace

Result<void, std::string> json_text_read_strict(std::string_view text, std::size_t max_depth,
                                                JsonTextEvents& events) {
  CheckedEvents checked(max_depth, events);
  return parse_checked<nlohmann::json>(text, checked);
}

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
