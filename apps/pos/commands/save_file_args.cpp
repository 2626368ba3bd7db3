#include "apps/pos/commands/save_file_args.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "libs/platform/json_text.h"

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

}  // namespace

ArgResult<SaveFileArgs> read_save_file_args(const CommandArgs& args) {
  const std::string_view text = args.argument_text();
  // Each byte but the last is followed by a comma: room for them all at once, so the buffer
  // never holds a grown copy beside the text (a few commas of other members add little).
  ArgsReader reader(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
  if (auto read = json_text_read_strict(text, kJsonNestingLimit, reader); !read.ok()) {
    return err("invalid args for command `" + std::string(args.command()) + "`: " + read.error());
  }
  return std::move(reader).take(args);
}

}  // namespace qiv
