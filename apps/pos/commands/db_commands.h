// The database commands: `startup` (opens the vault and the database at every boot) and the
// SQL bridge, `db_query` and `db_batch`, through which the page reads and writes.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_startup(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_db_query(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_db_batch(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
