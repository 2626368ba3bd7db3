#include "apps/pos/commands/db_commands.h"

#include "libs/core/open_database.h"
#include "libs/store_db/page_authorizer.h"
#include "libs/store_db/plan_step.h"

namespace qiv {
namespace {

// The LAN hub starts once a store is open on a main PC; it is not part of this build yet.
void restart_lan_hub(AppState&) {}

}  // namespace

ArgResult<CommandBody> prepare_startup(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    CounterLinkView role = counter_link_of(*state->lan);
    if (role.link) return startup_result_json(StartupReady{role.link->store_id()});
    if (role.unpaired) {
      return startup_result_json(StartupCounter{role.unpaired->code, role.unpaired->message});
    }
    std::optional<std::string> store_id;
    {
      std::lock_guard lock(state->db->mutex);
      auto opened = open_database(state->db->state, std::nullopt);
      if (!opened.ok()) return err(std::move(opened).error());
      store_id = state->db->state.store_id;
    }
    // The hub takes the LAN mutex and then the database mutex: start it only after releasing.
    if (!store_id) return startup_result_json(StartupNoStore{});
    restart_lan_hub(*state);
    return startup_result_json(StartupReady{*store_id});
  });
}

ArgResult<CommandBody> prepare_db_query(const CommandArgs& args, const CommandContext& ctx) {
  auto sql = args.text("sql");
  if (!sql.ok()) return err(std::move(sql).error());
  auto params = args.any("params");
  if (!params.ok()) return err(std::move(params).error());
  if (!params.value().is_array()) {
    return err(args.fail("params", invalid_type_text(params.value(), "a sequence")));
  }
  auto method_text = args.query_method("method");
  if (!method_text.ok()) return err(std::move(method_text).error());
  QueryMethod method = *parse_query_method(method_text.value());
  return CommandBody::text([state = ctx.state, sql = std::move(sql).value(), params = std::move(params).value(),
                            method]() -> CommandTextResult {
    std::lock_guard lock(state->db->mutex);
    if (!state->db->state.connection) return err(AppError::database_locked());
    auto rows = query_json_text_for_page(*state->db->state.connection, sql, params, method);
    if (!rows.ok()) return err(AppError::from(rows.error()));
    return std::move(rows).value();
  });
}

ArgResult<CommandBody> prepare_db_batch(const CommandArgs& args, const CommandContext& ctx) {
  auto raw = args.any_in_place("steps");
  if (!raw.ok()) return err(std::move(raw).error());
  auto steps = decode_plan_steps(*raw.value());
  if (!steps.ok()) return err(args.fail("steps", steps.error()));
  return CommandBody([state = ctx.state, steps = std::move(steps).value()]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    if (!state->db->state.connection) return err(AppError::database_locked());
    auto counts = run_plan_for_page(*state->db->state.connection, steps);
    if (!counts.ok()) return err(AppError::from(counts.error()));
    return CommandValue(counts.value());
  });
}

}  // namespace qiv
