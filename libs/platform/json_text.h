// Reading JSON text that comes from outside the program: a request body or page call of
// either host, a command's text argument, a file or message another program may have
// written, a record on the LAN wire. Any caller may use it; it holds no state.
//
// Both readers take the text as one JSON value, optionally surrounded by white space, whose
// arrays and objects nest at most a given number of levels (the outermost value is level 1).
// They build the value in one pass and stop at the first array or object that would open one
// level too deep, so no value deeper than the limit is ever built: values are copied and
// written out by recursion, and one nested deeper would run the stack out. A raw NUL byte is
// refused wherever it stands (JSON never allows one, and the parser would take it for the end
// of the text), and so are bytes that are not UTF-8.
//
// They differ in what they make of a key repeated within an object:
// - json_text_to_value_strict refuses it, at any level, and says why it refused a text: what
//   the fault is, ending with " at line L column C". Records and answers read with it can
//   never be read two ways. Lines are counted from 1 at each line feed; the column counts
//   characters (a UTF-8 sequence is one) and points at the last character read, the one where
//   the fault showed.
// - json_text_to_value takes it as the parser takes it (the last one counts) and only says
//   whether the text was read; its callers have no one to tell why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::size_t kJsonNestingLimit = 127;

// The value of `text`, or why it is not one JSON value within the rules above and
// `max_depth` levels.
Result<nlohmann::json, std::string> json_text_to_value_strict(std::string_view text,
                                                              std::size_t max_depth);

// The same reading, keeping each object's members in the text's order: for values written
// back unchanged, where another program's member order must survive.
Result<nlohmann::ordered_json, std::string> json_text_to_ordered_value_strict(std::string_view text,
                                                                               std::size_t max_depth);

// The value of `text`; none when it is not one JSON value within the rules above and
// kJsonNestingLimit levels.
std::optional<nlohmann::json> json_text_to_value(std::string_view text);

// For a reader that takes a long text's values as they come and never builds the whole value
// (a command argument of megabytes of byte values): the parser's events in the text's order.
// A key is handed over before its value; every array and object opens and closes.
class JsonTextEvents {
 public:
  virtual ~JsonTextEvents() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void number_integer(std::int64_t value) = 0;  // a negative integer
  virtual void number_unsigned(std::uint64_t value) = 0;
  virtual void number_float(double value) = 0;
  virtual void string(std::string& value) = 0;
  virtual void start_object() = 0;
  virtual void key(std::string& name) = 0;
  virtual void end_object() = 0;
  virtual void start_array() = 0;
  virtual void end_array() = 0;
};

// Reads `text` under json_text_to_value_strict's rules and with its words for a fault,
// handing each event to `events` as it comes. Events already handed over stay handed over
// when a fault shows later in the text.
Result<void, std::string> json_text_read_strict(std::string_view text, std::size_t max_depth,
                                                JsonTextEvents& events);

// For readers that check a value json_text_to_value_strict accepted and must say where a
// fault lies: the way from the outermost value to a nested one, each step a member name or an
// array index.
using JsonPathStep = std::variant<std::string_view, std::size_t>;

// " at line L column C" for the last character of the value at `path` in `text` (the closing
// bracket of an array or object), counted as json_text_to_value_strict counts; the end of the
// text when no value is there.
std::string json_text_where(std::string_view text, std::span<const JsonPathStep> path);

}  // namespace qiv
