#include "libs/core/fiscal/journal_plain_line.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace qiv {
namespace {

// A value of the plain kinds; `text` holds a string's bytes.
struct PlainValue {
  enum class Kind { String, Integer, Null, Boolean } kind = Kind::Null;
  std::string_view text;
  std::int64_t integer = 0;
};

// Integers of at most this many digits always fit a signed 64-bit integer.
constexpr std::size_t kMaxDigits = 18;

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A string without escapes whose bytes are all printable ASCII.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const std::size_t begin = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') return text_.substr(begin, pos_++ - begin);
      if (c == '\\' || c < 0x20 || c >= 0x7f) return std::nullopt;
      ++pos_;
    }
    return std::nullopt;
  }

  std::optional<PlainValue> value() {
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      return PlainValue{PlainValue::Kind::String, *s, 0};
    }
    using Kind = PlainValue::Kind;
    constexpr std::array<std::pair<std::string_view, Kind>, 3> kWords{
        {{"null", Kind::Null}, {"true", Kind::Boolean}, {"false", Kind::Boolean}}};
    for (const auto& [word, kind] : kWords) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return PlainValue{kind, {}, 0};
      }
    }
    return integer();
  }

 private:
  // -?(0|[1-9][0-9]*) of at most kMaxDigits digits, not followed by a fraction or exponent.
  std::optional<PlainValue> integer() {
    const bool negative = take('-');
    const std::size_t begin = pos_;
    std::int64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    const std::size_t digits = pos_ - begin;
    if (digits == 0 || digits > kMaxDigits || (digits > 1 && text_[begin] == '0')) return std::nullopt;
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) return std::nullopt;
    return PlainValue{PlainValue::Kind::Integer, {}, negative ? -value : value};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A string, or none for null; false for any other kind.
bool optional_text(const std::optional<PlainValue>& value, std::optional<std::string>& into) {
  if (!value || value->kind == PlainValue::Kind::Null) return true;
  if (value->kind != PlainValue::Kind::String) return false;
  into = std::string(value->text);
  return true;
}

}  // namespace

std::optional<JournalLine> read_plain_journal_line(std::string_view text) {
  PlainReader in(text);
  in.skip_space();
  if (!in.take('{')) return std::nullopt;
  // The journal's keys; any other key is passed over, as the full reader does.
  constexpr std::array<std::string_view, 5> kKeys{"submissionId", "status", "fiscalInvoiceNo", "qrPayload", "testMode"};
  std::array<std::optional<PlainValue>, kKeys.size()> found;
  std::array<std::string_view, 16> seen{};
  std::size_t count = 0;
  in.skip_space();
  if (!in.take('}')) {
    do {
      in.skip_space();
      auto key = in.string();
      if (!key) return std::nullopt;
      // A repeated key is refused by the full reader; more keys than a journal line has are
      // left to it too.
      if (count == seen.size()) return std::nullopt;
      for (std::size_t i = 0; i < count; ++i) {
        if (seen[i] == *key) return std::nullopt;
      }
      seen[count++] = *key;
      in.skip_space();
      if (!in.take(':')) return std::nullopt;
      in.skip_space();
      auto value = in.value();
      if (!value) return std::nullopt;
      for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (*key == kKeys[i]) found[i] = value;
      }
      in.skip_space();
    } while (in.take(','));
    if (!in.take('}')) return std::nullopt;
  }
  in.skip_space();
  if (!in.at_end()) return std::nullopt;

  const auto& [id, status, number, qr, mode] = found;
  if (!id || id->kind != PlainValue::Kind::String) return std::nullopt;
  if (!status || status->kind != PlainValue::Kind::String) return std::nullopt;
  JournalLine line{std::string(id->text), std::string(status->text), std::nullopt, std::nullopt, std::nullopt};
  if (!optional_text(number, line.fiscal_invoice_no) || !optional_text(qr, line.qr_payload)) return std::nullopt;
  if (mode) {
    if (mode->kind != PlainValue::Kind::Integer) return std::nullopt;
    line.test_mode = mode->integer;
  }
  return line;
}

}  // namespace qiv
