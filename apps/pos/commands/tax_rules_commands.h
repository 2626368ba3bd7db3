// The tax rule book's commands on the main or stand-alone PC (a counter's are refused by the
// dispatcher before they run): tax_rules_get answers the stored state or null,
// tax_rules_mark_applied records the version the page applied, tax_rules_sync downloads and
// installs the book now (on the blocking pool: it waits on the network).
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_tax_rules_get(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_tax_rules_sync(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_tax_rules_mark_applied(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
