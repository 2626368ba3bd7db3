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

  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  ArgResult<bool> boolean(std::string_view key) const;
  ArgResult<std::int64_t> integer(std::string_view key) const;
  ArgResult<std::vector<std::uint8_t>> bytes(std::string_view key) const;
  // all | get | run | values
  ArgResult<std::string> query_method(std::string_view key) const;
  ArgResult<nlohmann::json> any(std::string_view key) const;

  std::string_view command() const { return command_; }
  const nlohmann::json& raw() const { return args_; }

  // The argument-error text for `key`: "invalid args `<key>` for command `<command>`: <reason>",
  // for decoders that check more than the accessors above.
  std::string fail(std::string_view key, std::string_view reason) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace qiv
