#include <optional>
#include <string>
#include <vector>

#include "libs/platform/json_text.h"
#include "libs/platform/json_text_detail.h"

namespace qiv {

namespace json_text_detail {

std::string where_taken(std::string_view text, std::size_t taken) {
  std::string_view read = text.substr(0, taken);
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t at = read.find('\n'); at != std::string_view::npos; at = read.find('\n', at + 1)) {
    ++line;
    line_start = at + 1;
  }
  std::size_t column = 0;
  for (char c : read.substr(line_start)) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;  // not a continuation byte
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column == 0 ? 1 : column);
}

}  // namespace json_text_detail

namespace {

using Json = nlohmann::json;

// Walks the parser's events, keeping where each one stands, and stops where the value at the
// path ends. Run only after a reader has found a fault, so it builds nothing.
class ValueEndFinder {
 public:
  ValueEndFinder(std::string_view text, std::span<const JsonPathStep> path, const std::size_t& taken)
      : text_(text), path_(path), taken_(taken) {}

  bool null() { return ended(taken_); }
  bool boolean(bool) { return ended(taken_); }
  bool number_integer(Json::number_integer_t) { return ended(number_end()); }
  bool number_unsigned(Json::number_unsigned_t) { return ended(number_end()); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return ended(number_end()); }
  bool string(Json::string_t&) { return ended(taken_); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& name) {
    open_.back().key = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  std::optional<std::size_t> found() const { return found_; }

 private:
  struct Level {
    bool array = false;
    std::size_t next = 0;  // in an array, the index of the element being read
    std::string key;       // in an object, the key of the member being read
  };

  // The lexer reads one character past a number before the number is reported.
  std::size_t number_end() const {
    std::size_t at = taken_;
    if (at > 0 && (text_[at - 1] < '0' || text_[at - 1] > '9')) --at;
    return at;
  }

  bool open(bool array) {
    open_.push_back({array, 0, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return ended(taken_);
  }

  // A value ended after `at` bytes; false (stop) when it is the one looked for.
  bool ended(std::size_t at) {
    if (here()) {
      found_ = at;
      return false;
    }
    if (!open_.empty() && open_.back().array) ++open_.back().next;
    return true;
  }

  bool here() const {
    if (open_.size() != path_.size()) return false;
    for (std::size_t i = 0; i < path_.size(); ++i) {
      const Level& level = open_[i];
      if (const std::size_t* index = std::get_if<std::size_t>(&path_[i])) {
        if (!level.array || level.next != *index) return false;
      } else if (level.array || level.key != std::get<std::string_view>(path_[i])) {
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  std::span<const JsonPathStep> path_;
  const std::size_t& taken_;
  std::vector<Level> open_;
  std::optional<std::size_t> found_;
};

}  // namespace

std::string json_text_where(std::string_view text, std::span<const JsonPathStep> path) {
  std::size_t taken = 0;
  ValueEndFinder finder(text, path, taken);
  Json::sax_parse(json_text_detail::begin_counting(text, &taken), json_text_detail::end_counting(text), &finder,
                  Json::input_format_t::json, /*strict=*/false);
  return json_text_detail::where_taken(text, finder.found().value_or(text.size()));
}

}  // namespace qiv
