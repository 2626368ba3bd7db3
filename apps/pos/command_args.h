// Decoding of a command's page arguments. Each decoder looks its key up in the argument
// object (unknown keys are ignored) and answers the value or the plain argument-error text
// that the page receives: "invalid args `key` for command `name`: reason".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/store_db/json_describe.h"

namespace qiv {

template <class T>
using ArgResult = Result<T, std::string>;

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}
  // The arguments as their JSON text, unread, for a command that reads them itself
  // (CommandSpec::takes_text); the decoders below find no key in them.
  static CommandArgs from_text(std::string_view command, std::string_view text) {
    CommandArgs args(command, no_args());
    args.text_ = text;
    return args;
  }

  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  ArgResult<bool> boolean(std::string_view key) const;
  ArgResult<std::int64_t> integer(std::string_view key) const;
  ArgResult<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  // all | get | run | values
  ArgResult<std::string> query_method(std::string_view key) const;
  ArgResult<nlohmann::json> any(std::string_view key) const;
  // The value under `key` where it lies in the arguments, not copied: for a decoder that reads
  // a large value (a plan's steps) once and keeps only what it decodes.
  ArgResult<const nlohmann::json*> any_in_place(std::string_view key) const;

  std::string_view command() const { return command_; }
  const nlohmann::json& raw() const { return args_; }
  std::string_view argument_text() const { return text_; }

  // The argument-error text for `key`: "invalid args `<key>` for command `<command>`: <reason>",
  // for decoders that check more than the accessors above.
  std::string fail(std::string_view key, std::string_view reason) const;
  // The argument-error text for a required key that is not there.
  std::string missing(std::string_view key) const;

 private:
  static const nlohmann::json& no_args();
  const nlohmann::json* find(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
  std::string_view text_;
};

// Why a byte list's `item` is not a byte (0-255), in the decoder's words ("invalid value:
// integer `256`, expected u8"); none when it is one. For readers of byte lists that never hold
// the list as JSON values.
std::optional<std::string> byte_item_fault(const nlohmann::json& item);
// Why `value`, which is no array, is not a byte list.
std::string byte_list_fault(const nlohmann::json& value);

}  // namespace qiv
