#include "apps/pos/commands/save_file_args.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "libs/platform/json_text.h"
#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

// Follows the events down to the two members it wants and keeps only those: the name, and
// the bytes until the first value that is no byte (then only that value's fault).
class ArgsReader final : public JsonTextEvents {
 public:
  explicit ArgsReader(std::size_t expected_bytes) { bytes_.reserve(expected_bytes); }

  void null() override { value(nlohmann::json(nullptr)); }
  void boolean(bool v) override { value(nlohmann::json(v)); }
  void number_integer(std::int64_t v) override { value(nlohmann::json(v)); }
  void number_unsigned(std::uint64_t v) override {
    if (in_bytes() && v <= 255) {
      if (!bytes_fault_) bytes_.push_back(static_cast<std::uint8_t>(v));
      return;
    }
    value(nlohmann::json(v));
  }
  void number_float(double v) override { value(nlohmann::json(v)); }
  void string(std::string& v) override {
    if (depth_ == 1 && member_ == Member::FileName) {
      name_ = std::move(v);
      return;
    }
    value(nlohmann::json(v));
  }

  void start_object() override { open(nlohmann::json::object()); }
  void start_array() override { open(nlohmann::json::array()); }
  void end_object() override { --depth_; }
  void end_array() override { --depth_; }

  void key(std::string& name) override {
    if (depth_ != 1) return;
    member_ = name == "fileName" ? Member::FileName : name == "bytes" ? Member::Bytes : Member::Other;
  }

  ArgResult<SaveFileArgs> take(const CommandArgs& args) && {
    if (!name_ && !name_fault_) return err(args.missing("fileName"));
    if (name_fault_) return err(args.fail("fileName", *name_fault_));
    if (!bytes_open_ && !bytes_fault_) return err(args.missing("bytes"));
    if (bytes_fault_) return err(args.fail("bytes", *bytes_fault_));
    return SaveFileArgs{std::move(*name_), std::move(bytes_)};
  }

 private:
  enum class Member { None, FileName, Bytes, Other };

  bool in_bytes() const { return depth_ == 2 && member_ == Member::Bytes && bytes_open_; }

  // A value other than a byte, a name or the bytes' list: a fault when it stands where a
  // wanted value should.
  void value(const nlohmann::json& v) {
    if (depth_ == 1 && member_ == Member::FileName) {
      name_fault_ = invalid_type_text(v, "a string");
    } else if (depth_ == 1 && member_ == Member::Bytes) {
      bytes_fault_ = byte_list_fault(v);
    } else if (in_bytes() && !bytes_fault_) {
      if (auto fault = byte_item_fault(v)) {
        bytes_fault_ = std::move(fault);
        drop_bytes();
      } else {
        bytes_.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));  // "-0"
      }
    }
  }

  void open(const nlohmann::json& empty) {
    if (depth_ == 1 && member_ == Member::Bytes && !empty.is_array()) {
      value(empty);
    } else if (depth_ == 1 && member_ == Member::Bytes) {
      bytes_open_ = true;
    } else if (depth_ == 1 || in_bytes()) {
      value(empty);
    }
    ++depth_;
  }

  void drop_bytes() { std::vector<std::uint8_t>().swap(bytes_); }

  int depth_ = 0;  // 1 inside the outermost object or array
  Member member_ = Member::None;
  std::optional<std::string> name_;
  std::optional<std::string> name_fault_;
  bool bytes_open_ = false;
  std::vector<std::uint8_t> bytes_;
  std::optional<std::string> bytes_fault_;
};

// The shape the page sends, {"fileName":"…","bytes":[…]} in that order, with a name free of
// escapes and control characters and every byte a plain decimal 0–255, read in one pass. The
// general reader's lexer spends about a tenth of a microsecond on each character of a byte
// list, most of save_file's time for an export of a few megabytes. A text of any other shape,
// or with anything the strict rules would refuse, answers none and goes to the general reader,
// so that every text is read alike: what this accepts, the general reader reads the same way.
class PageShapeReader {
 public:
  explicit PageShapeReader(std::string_view text) : text_(text) {}

  std::optional<SaveFileArgs> read() && {
    SaveFileArgs args;
    if (!(take('{') && key("fileName") && name(args.file_name) && take(',') && key("bytes") && take('[') &&
          bytes(args.bytes) && take('}'))) {
      return std::nullopt;
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return args;
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  // The character `c` after any white space.
  bool take(char c) {
    skip_space();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // "`name`" and its colon.
  bool key(std::string_view name) {
    if (!take('"') || text_.substr(at_, name.size()) != name) return false;
    at_ += name.size();
    // The closing quote right after the name: white space there would be part of the key.
    if (at_ == text_.size() || text_[at_] != '"') return false;
    ++at_;
    return take(':');
  }

  // A string of well-formed UTF-8 with no escape and no control character.
  bool name(std::string& out) {
    if (!take('"')) return false;
    const std::size_t begin = at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out.assign(text_.substr(begin, at_ - begin));
        ++at_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      if (c < 0x80) {
        ++at_;
      } else if (!decode_utf8_strict(text_, at_)) {
        return false;
      }
    }
    return false;
  }

  // The list's items after its "[", and its "]": none, or bytes between commas.
  bool bytes(std::vector<std::uint8_t>& out) {
    if (take(']')) return true;
    const std::string_view rest = text_.substr(at_);
    out.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ',')) + 1);
    for (;;) {
      skip_space();
      if (!one_byte(out)) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // 0, or one to three digits without a leading zero, at most 255; no fraction or exponent
  // follows (the caller wants white space, a comma or "]" next).
  bool one_byte(std::vector<std::uint8_t>& out) {
    unsigned value = 0;
    std::size_t digits = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (digits == 3 || (digits == 1 && value == 0)) return false;
      value = value * 10 + static_cast<unsigned>(text_[at_] - '0');
      ++digits;
      ++at_;
    }
    if (digits == 0 || value > 255) return false;
    out.push_back(static_cast<std::uint8_t>(value));
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

ArgResult<SaveFileArgs> read_save_file_args(const CommandArgs& args) {
  const std::string_view text = args.argument_text();
  if (auto quick = PageShapeReader(text).read()) return std::move(*quick);
  // Each byte but the last is followed by a comma: room for them all at once, so the buffer
  // never holds a grown copy beside the text (a few commas of other members add little).
  ArgsReader reader(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  if (auto read = json_text_read_strict(text, kJsonNestingLimit, reader); !read.ok()) {
    return err("invalid args for command `" + std::string(args.command()) + "`: " + read.error());
  }
  return std::move(reader).take(args);
}

}  // namespace qiv
