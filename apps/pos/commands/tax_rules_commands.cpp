/*
 * Reads the tax rules book from the data directory, syncs it with the cloud and marks a version as
 * applied. Reading and syncing answer ready-made text, marking a plain null.
 */
#include "apps/pos/commands/tax_rules_commands.h"

#include <mutex>

#include "apps/pos/app_state.h"
#include "libs/core/fiscal/tax_rules.h"

namespace qiv {

// The state is answered as the file's own text, so `rules` reaches the page in the maker's
// member order.
ArgResult<CommandBody> prepare_tax_rules_get(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody::text([state = ctx.state]() -> CommandTextResult {
    std::lock_guard lock(state->db->mutex);
    std::optional<TaxRulesState> book = read_tax_rules(state->db->state.data_dir);
    // Without a book the answer is the JSON text null, not an error.
    return book ? tax_rules_state_text(*book) : std::string("null");
  });
}

ArgResult<CommandBody> prepare_tax_rules_sync(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody::text([state = ctx.state]() -> CommandTextResult {
    // The mutex is handed over unlocked, unlike in the other two bodies; locking it here as well
    // could deadlock.
    auto book = sync_tax_rules(state->db->mutex, state->db->state, state->cloud.get());
    if (!book.ok()) return err(std::move(book).error());
    return tax_rules_state_text(book.value());
  });
}

ArgResult<CommandBody> prepare_tax_rules_mark_applied(const CommandArgs& args, const CommandContext& ctx) {
  auto version = args.integer("version");
  if (!version.ok()) return err(std::move(version).error());
  return CommandBody([state = ctx.state, version = version.value()]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    // Needs only the data directory, so no open connection is checked for.
    auto marked = mark_tax_rules_applied(state->db->state.data_dir, version);
    if (!marked.ok()) return err(std::move(marked).error());
    return CommandValue(nullptr);
  });
}

}  // namespace qiv
