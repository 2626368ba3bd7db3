// save_file: writes a file the page made (an export) where the user wants it, on this PC, also
// on a counter. The name is cleaned, the host says where (the window asks with its save-as
// dialog, the serve host claims a free name in Downloads), and the bytes replace the chosen
// file atomically. Runs on the blocking pool: it waits for the user and writes megabytes. It
// takes no lock of the application state, least of all while the dialog is open.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "apps/pos/command_spec.h"
#include "apps/pos/commands/save_file_args.h"
#include "apps/pos/save_files.h"
#include "apps/pos/save_location.h"

namespace qiv {

// The most characters of a saved file's name.
inline constexpr std::size_t kSavedFileNameLimit = 150;

ArgResult<CommandBody> prepare_save_file(const CommandArgs& args, const CommandContext& ctx);

// The body: the chosen path as text, null when the user cancelled, IO_ERROR "io error: …"
// when the place is no file on this PC or the write fails. A new file gets 0666 less
// `user_umask`; a replaced one keeps its mode.
CommandResult save_file(const SaveFileArgs& args, SaveLocations& locations, SaveFiles& files, mode_t user_umask);

}  // namespace qiv
