#include "libs/lan/wire_json_writer.h"

#include <utility>

#include "libs/platform/json_dump.h"
#include "libs/platform/json_escape.h"
#include "libs/platform/unicode_text.h"

namespace qiv::wire_detail {

bool append_json_string(std::string& out, std::string_view text, BadUtf8 bad) {
  if (is_ascii(text)) {
    append_json_quoted(out, text);
    return true;
  }
  out += '"';
  std::size_t run = 0;  // start of the well-formed run not yet written
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    utf8_detail::Sequence s = utf8_detail::sequence_at(text, at);
    if (s.well_formed) {
      at += s.length;
      continue;
    }
    if (bad == BadUtf8::Fail) return false;
    append_json_escaped(out, text.substr(run, at - run));
    out += "\xEF\xBF\xBD";
    at += s.length;
    run = at;
  }
  append_json_escaped(out, text.substr(run));
  out += '"';
  return true;
}

void JsonWriter::separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

void JsonWriter::name(std::string_view name) {
  separate();
  out_ += '"';
  out_ += name;
  out_ += "\":";
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::begin_array(std::string_view member) {
  name(member);
  out_ += '[';
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  first_ = false;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view member, std::string_view value) {
  name(member);
  if (!append_json_string(out_, value, bad_) && failed_member_.empty()) failed_member_ = member;
  return *this;
}

JsonWriter& JsonWriter::integer(std::string_view member, std::int64_t value) {
  name(member);
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view member, const nlohmann::json& value) {
  name(member);
  // Written where it goes: an 8 MiB list of parameters is never a text of its own first.
  if (bad_ == BadUtf8::Replace) {
    append_json_dump(out_, value, nlohmann::json::error_handler_t::replace);
    return *this;
  }
  try {
    append_json_dump(out_, value);
  } catch (const nlohmann::json::type_error&) {  // the library's only complaint: a text not UTF-8
    // What was written of it stays, but a record with a failed member is never answered.
    if (failed_member_.empty()) failed_member_ = member;
  }
  return *this;
}

Result<std::string, std::string> JsonWriter::finish() && {
  if (!failed_member_.empty()) {
    return err("'" + std::string(failed_member_) + "' holds text that is not valid UTF-8");
  }
  return std::move(out_);
}

}  // namespace qiv::wire_detail
