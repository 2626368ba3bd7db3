// The command `network_time`: this PC's clock against the network's, for the page's clock
// guard. It runs on a blocking thread and holds no lock.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

// No arguments. Answers {"realMs","skewMs","sources"} or null when no site gave a sample.
ArgResult<CommandBody> prepare_network_time(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
