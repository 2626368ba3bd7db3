#include "apps/pos/commands/db_commands.h"

#include "apps/pos/lan/start_hub.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/lan/wire.h"
#include "libs/store_db/page_authorizer.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/reader_query.h"

namespace qiv {
namespace {

// Once a store is open, this PC serves counters. A hub that already serves is kept (a second
// startup reopens the database under it); one that failed to start gets a new attempt, on the
// port the environment names now.
void restart_lan_hub(AppState& state, const HubStartOptions& options) { start_hub(state, lan_port(), options); }

// The page's read on a reader of its own, so it never waits behind another command's work on
// the writer: its answer or failure, or none when the writer must answer (no reader free, the
// statement declined, or a read cut short by the store's swap, which the writer reads anew).
// `readers` is the pool, read here without the database mutex, which it never needs.
std::optional<Result<std::string, StoreDbError>> read_beside_writer(ReaderPool& readers, std::string_view sql,
                                                                    const nlohmann::json& params, QueryMethod method) {
  std::optional<ReaderPool::Lease> lease = readers.lend();
  if (!lease) return std::nullopt;
  readers.before_read(sql);
  auto answer = query_json_text_on_reader(lease->connection(), sql, params, method);
  const bool cut = lease->closed_meanwhile();
  lease.reset();
  if (!answer.ok()) {
    // A close interrupts the reads under way: such a read is read again by the writer, after
    // the swap, as if it had come after it.
    if (cut) return std::nullopt;
    return Result<std::string, StoreDbError>(err(std::move(answer).error()));
  }
  if (!answer.value()) return std::nullopt;
  return Result<std::string, StoreDbError>(std::move(*answer.value()));
}

}  // namespace

ArgResult<CommandBody> prepare_startup(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state, hub_options = hub_start_options(ctx.services.get())]() -> CommandResult {
    CounterLinkView role = counter_link_of(*state->lan);
    if (role.link) return startup_result_json(StartupReady{counter_config_snapshot(*role.link).store_id});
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
    // The first screens' reads come several at once; without this, all but one would wait for
    // a reader's opening.
    state->db->state.readers->open_ahead();
    // The cloud worker's first pass ran before the store was open; without this its first push
    // would wait out a whole idle wait.
    state->cloud_wake->store(true);
    restart_lan_hub(*state, hub_options);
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
    if (auto read = read_beside_writer(*state->db->state.readers, sql, params, method)) {
      if (!read->ok()) return err(AppError::from(read->error()));
      return std::move(*read).value();
    }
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
