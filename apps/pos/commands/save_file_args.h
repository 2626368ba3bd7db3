// save_file's arguments {fileName, bytes}, read from their JSON text as it streams by: the
// bytes go straight into one buffer, never one JSON value each (an export of a few megabytes
// would otherwise take a hundred times its size). The page's own shape of the text is read in
// one plain pass; any other text by the strict JSON reader, with the same answers. Called by
// save_file's decoder only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/pos/command_args.h"

namespace qiv {

struct SaveFileArgs {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
};

// The arguments in `args.argument_text()`, read under json_text_to_value_strict's rules. A
// refusal is worded as the decoders of command_args.h word it, and decided in their order:
// `fileName` missing or no text, then `bytes` missing, no list or holding a value that is no
// byte (the first such value). A text that is not one JSON value within the rules is refused
// before either.
ArgResult<SaveFileArgs> read_save_file_args(const CommandArgs& args);

}  // namespace qiv
