// The compact text of a JSON value, written as json_text_read_strict hands over its events:
// the same bytes json_text_to_ordered_value_strict(text) would give through dump(), members in
// the text's order, without building the value. A megabyte of small objects is written in one
// pass instead of being made into many thousands of values first.
//
// It also notes, for each member of an outermost object, what kind of value it holds and where
// that value's compact text lies, so a reader can take a few top-level members out of a long
// record in the same pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/json_text.h"

namespace qiv {

class JsonCompactText final : public JsonTextEvents {
 public:
  struct Member {
    std::string name;
    // As the parser reads numbers: number_unsigned for an integer of at least 0,
    // number_integer for a negative one, number_float for any other.
    nlohmann::json::value_t kind = nlohmann::json::value_t::null;
    std::size_t begin = 0;  // where the value's compact text starts and ends in text()
    std::size_t end = 0;
  };

  JsonCompactText();

  void null() override;
  void boolean(bool value) override;
  void number_integer(std::int64_t value) override;
  void number_unsigned(std::uint64_t value) override;
  void number_float(double value) override;
  void string(std::string& value) override;
  void start_object() override;
  void key(std::string& name) override;
  void end_object() override;
  void start_array() override;
  void end_array() override;

  const std::string& text() const { return out_; }
  std::string take_text() && { return std::move(out_); }
  // Whether the whole value is an object, and then its member `name`, if it has one.
  bool is_object() const { return outer_kind_ == nlohmann::json::value_t::object; }
  const Member* member(std::string_view name) const;
  std::string_view member_text(const Member& m) const {
    return std::string_view(out_).substr(m.begin, m.end - m.begin);
  }
  // The member `name` when it holds an integer of at least 0 (one the value reader reads as
  // unsigned); none when it is missing or holds anything else.
  std::optional<std::uint64_t> unsigned_member(std::string_view name) const;

 private:
  struct Open {
    bool object;
    bool first;  // nothing written in it yet
  };

  bool at_outer_member() const { return open_.size() == 1 && open_.front().object; }
  void begin_value(nlohmann::json::value_t kind);
  void end_value();

  std::string out_;
  // The library's own number writer, for floats: its shortest round-trip form and notation.
  nlohmann::detail::serializer<nlohmann::json> float_writer_;
  std::vector<Open> open_;  // the arrays and objects not yet closed, outermost first
  std::optional<nlohmann::json::value_t> outer_kind_;
  std::vector<Member> members_;  // of the outermost object
};

}  // namespace qiv
