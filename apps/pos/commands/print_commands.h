// The raw printing commands: list_printers names this PC's printers for the printer settings,
// default first; print_raw sends a formatted byte stream to one of them as a single raw job.
// Both run on this PC, also on a counter, on the blocking pool (a scheduler call may wait up to
// its time-out), and take no lock of the application state, so a stuck printer never holds the
// till or the hub. Failures are the printing layer's, never retried.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_list_printers(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_print_raw(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
