#include "libs/platform/json_text_check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libs/platform/json_text.h"

namespace qiv {
namespace {

// Past this many keys an object goes to the parser: the repeat check here is a plain scan.
constexpr std::size_t kQuickKeys = 64;
// Integers of up to 18 digits fit the parser's 64-bit integers whatever their sign.
constexpr std::size_t kQuickDigits = 18;

// Takes every event and keeps none: the parser's reading of the text is the check.
class NoEvents final : public JsonTextEvents {
 public:
  void null() override {}
  void boolean(bool) override {}
  void number_integer(std::int64_t) override {}
  void number_unsigned(std::uint64_t) override {}
  void number_float(double) override {}
  void string(std::string&) override {}
  void start_object() override {}
  void key(std::string&) override {}
  void end_object() override {}
  void start_array() override {}
  void end_array() override {}
};

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// One pass over the text with the grammar the parser reads, narrowed to what it can settle
// alone: every "false" here means "ask the parser", never "the text is wrong".
class QuickPass {
 public:
  QuickPass(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  bool run() {
    skip_space();
    if (!value()) return false;
    // Arrays and objects are walked here rather than by recursion: no depth runs the stack out.
    while (!open_.empty()) {
      skip_space();
      if (at_end()) return false;
      const char c = text_[pos_];
      const bool object = open_.back().object;
      const bool first = std::exchange(open_.back().empty, false);
      if (c == (object ? '}' : ']')) {
        ++pos_;
        keys_.resize(open_.back().keys_from);
        open_.pop_back();
        continue;
      }
      if (!first) {
        if (c != ',') return false;
        ++pos_;
        skip_space();
      }
      if (object && !key()) return false;
      if (!value()) return false;
    }
    skip_space();
    return at_end();
  }

 private:
  struct Open {
    bool object;
    std::size_t keys_from;  // where this object's keys start in keys_
    bool empty = true;      // no member read yet
  };

  bool at_end() const { return pos_ >= text_.size(); }

  void skip_space() {
    while (!at_end()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // A value where one must stand: a scalar is read whole, an array or object only opened.
  bool value() {
    if (at_end()) return false;
    const char c = text_[pos_];
    if (c == '{' || c == '[') {
      if (open_.size() >= max_depth_) return false;
      ++pos_;
      open_.push_back({c == '{', keys_.size()});
      return true;
    }
    if (c == '"') return string(nullptr);
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    if (c == '-' || in(static_cast<unsigned char>(c), '0', '9')) return number();
    return false;
  }

  // A member's name, its colon and the space before its value.
  bool key() {
    bool escaped = false;
    const std::size_t from = pos_ + 1;
    if (at_end() || text_[pos_] != '"' || !string(&escaped) || escaped) return false;
    const std::string_view name = text_.substr(from, pos_ - 1 - from);
    const auto mine = keys_.begin() + static_cast<std::ptrdiff_t>(open_.back().keys_from);
    if (keys_.end() - mine >= static_cast<std::ptrdiff_t>(kQuickKeys)) return false;
    if (std::find(mine, keys_.end(), name) != keys_.end()) return false;
    keys_.push_back(name);
    skip_space();
    if (at_end() || text_[pos_] != ':') return false;
    ++pos_;
    skip_space();
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool number() {
    if (text_[pos_] == '-') ++pos_;
    const std::size_t first = pos_;
    while (!at_end() && in(static_cast<unsigned char>(text_[pos_]), '0', '9')) ++pos_;
    const std::size_t digits = pos_ - first;
    if (digits == 0 || digits > kQuickDigits || (digits > 1 && text_[first] == '0')) return false;
    // A fraction or an exponent is the parser's to read.
    return at_end() || (text_[pos_] != '.' && text_[pos_] != 'e' && text_[pos_] != 'E');
  }

  // A string from its opening quote; `escaped`, when given, learns whether it held an escape.
  // Control characters, \u escapes and bytes that are not UTF-8 go to the parser.
  bool string(bool* escaped) {
    ++pos_;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return false;
        const char e = text_[pos_ + 1];
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') return false;
        if (escaped != nullptr) *escaped = true;
        pos_ += 2;
      } else if (c < 0x80) {
        ++pos_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
    return false;
  }

  // One multi-byte UTF-8 sequence, as RFC 3629 allows them: no overlong form, no surrogate, no
  // code point above U+10FFFF.
  bool utf8_sequence() {
    const auto byte = [&](std::size_t i) -> unsigned char {
      return pos_ + i < text_.size() ? static_cast<unsigned char>(text_[pos_ + i]) : 0;
    };
    const unsigned char c = byte(0);
    std::size_t length = 0;
    bool ok = false;
    if (in(c, 0xC2, 0xDF)) {
      length = 2;
      ok = in(byte(1), 0x80, 0xBF);
    } else if (c == 0xE0) {
      length = 3;
      ok = in(byte(1), 0xA0, 0xBF) && in(byte(2), 0x80, 0xBF);
    } else if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) {
      length = 3;
      ok = in(byte(1), 0x80, 0xBF) && in(byte(2), 0x80, 0xBF);
    } else if (c == 0xED) {
      length = 3;
      ok = in(byte(1), 0x80, 0x9F) && in(byte(2), 0x80, 0xBF);
    } else if (c == 0xF0) {
      length = 4;
      ok = in(byte(1), 0x90, 0xBF) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF);
    } else if (in(c, 0xF1, 0xF3)) {
      length = 4;
      ok = in(byte(1), 0x80, 0xBF) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF);
    } else if (c == 0xF4) {
      length = 4;
      ok = in(byte(1), 0x80, 0x8F) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF);
    }
    if (!ok) return false;
    pos_ += length;
    return true;
  }

  const std::string_view text_;
  const std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::vector<Open> open_;             // the arrays and objects not yet closed, outermost first
  std::vector<std::string_view> keys_;  // the keys of the open objects, outermost first
};

}  // namespace

namespace json_text_detail {

bool quick_text_valid(std::string_view text, std::size_t max_depth) { return QuickPass(text, max_depth).run(); }

}  // namespace json_text_detail

bool json_text_valid_strict(std::string_view text, std::size_t max_depth) {
  if (json_text_detail::quick_text_valid(text, max_depth)) return true;
  NoEvents events;
  return json_text_read_strict(text, max_depth, events).ok();
}

}  // namespace qiv
