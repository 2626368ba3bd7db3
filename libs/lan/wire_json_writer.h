// The compact JSON text of one wire record, built member by member, for the writers of
// wire.h only. Member names are the protocol's own ASCII words and are written as they are;
// texts are escaped by the JSON rules, as the JSON library escapes them. A text that is not
// UTF-8 is either replaced (U+FFFD for each ill-formed part, as the platform's decoder reads
// it) or marks the record as failed, naming the first such member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"

namespace qiv::wire_detail {

enum class BadUtf8 { Replace, Fail };

class JsonWriter {
 public:
  explicit JsonWriter(BadUtf8 bad) : bad_(bad) {}

  // An object or array, as the whole record or as the next array element.
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& end_array();

  JsonWriter& text(std::string_view name, std::string_view value);
  JsonWriter& integer(std::string_view name, std::int64_t value);
  // A member holding any JSON value (a query's parameters, a command's arguments).
  JsonWriter& value(std::string_view name, const nlohmann::json& value);
  JsonWriter& begin_array(std::string_view name);

  // The text; with BadUtf8::Fail, the error text when a member was not UTF-8.
  Result<std::string, std::string> finish() &&;

 private:
  void name(std::string_view name);
  void separate();

  const BadUtf8 bad_;
  std::string out_;
  bool first_ = true;                // nothing written yet in the open object or array
  std::string_view failed_member_;  // the first member that was not UTF-8
};

// `text` as a JSON string at the end of `out`; false, with `out` partly written, when it is
// not UTF-8 and `bad` is Fail.
bool append_json_string(std::string& out, std::string_view text, BadUtf8 bad);

}  // namespace qiv::wire_detail
