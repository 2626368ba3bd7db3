/*
 * Turns the transfer commands into bodies that run later. Each prepare function decodes its
 * arguments first, so a bad argument ends the call before a body exists. Claim, complete and
 * request_cancel go through with_cloud, which checks for the client, reads the clock and hands
 * both to the work. The branch list takes a client that may be null, while the inbox and the watch
 * command use only local state. Values become text through answer_text, apart from the watch
 * command, which answers a plain null.
 */
#include "apps/pos/commands/transfer_commands.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/pos/app_state.h"
#include "libs/core/common/clock.h"
#include "libs/core/records/transfer.h"
#include "libs/core/transfers/cancel.h"
#include "libs/core/transfers/claims.h"
#include "libs/core/transfers/client_branches.h"
#include "libs/core/transfers/inbox.h"

namespace qiv {
namespace {

// How long a closed transfers screen leaves the inbox alone at least.
constexpr std::int64_t kClosedInboxWaitMs = 60'000;

// The answer as the channel sends it. Written strictly, so that text that is not UTF-8 fails
// here with the writer's message rather than reaching the page changed.
CommandTextResult answer_text(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return err(app_error_from_json(e));
  }
}

// with_cloud picks between these two overloads by what the work returns. A JSON value is written
// out here. Text that is already written must take the other one, or it would be quoted and
// escaped a second time.
CommandTextResult result_text(Result<nlohmann::json, AppError> value) {
  if (!value.ok()) return err(std::move(value).error());
  return answer_text(value.value());
}

// Already the answer's text.
CommandTextResult result_text(Result<std::string, AppError> text) { return text; }

// The transfer commands that speak with the cloud: `run` gets the client, or the command ends
// with CLOUD_NOT_CONFIGURED before anything else happens.
template <class Run>
CommandBody with_cloud(const CommandContext& ctx, Run run) {
  // The body runs after this function has returned, so it holds its own copy of ctx.state and owns
  // `run` rather than referring to either.
  return CommandBody::text([state = ctx.state, run = std::move(run)]() -> CommandTextResult {
    // Checked when the body runs, not while preparing: the dispatcher routes in between, so a
    // refused counter call gets the refusal and not this error.
    if (!state->cloud) return err(AppError::cloud_not_configured());
    return result_text(run(*state, *state->cloud, now_ms()));
  });
}

// The caller holds the database mutex, as these fields belong to the shared database state.
void watch_transfers(DbState& db, bool open, std::int64_t now) {
  db.transfers_watched = open;
  if (open) {
    db.transfer_next_sync_at = 0;
    db.transfer_inbox_refresh_at = 0;
    db.transfer_inbox_empty_fetches = 0;
  } else {
    // The later of the two times wins, so closing never brings a fetch forward. With now at
    // 1,000,000, a refresh due at 1,030,000 moves to 1,060,000, while one due at 1,200,000 stays.
    // The next sync time is left alone.
    db.transfer_inbox_refresh_at = std::max(db.transfer_inbox_refresh_at, now + kClosedInboxWaitMs);
  }
}

}  // namespace

ArgResult<CommandBody> prepare_client_branches(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody::text([state = ctx.state]() -> CommandTextResult {
    // The client goes in as a bare pointer, null when no cloud is set up, so this command does not
    // end with CLOUD_NOT_CONFIGURED here. The mutex is passed unlocked for the loader to take.
    auto branches = load_client_branches(state->db->mutex, state->db->state, state->cloud.get(), now_ms());
    if (!branches.ok()) return err(std::move(branches).error());
    return answer_text(branches_to_value(std::move(branches).value()));
  });
}

ArgResult<CommandBody> prepare_transfers_inbox(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody::text([state = ctx.state]() -> CommandTextResult {
    // Declared outside the locked block so that the list outlives the lock. A failed listing
    // returns from inside the block, and the guard still releases the mutex.
    std::vector<TransferInboxItem> items;
    {
      std::lock_guard lock(state->db->mutex);
      auto listed = list_incoming_transfers(state->db->state);
      if (!listed.ok()) return err(std::move(listed).error());
      items = std::move(listed).value();
    }
    // Written once the store is let go: the open transfers screen lists the inbox every few
    // seconds.
    return answer_text(transfer_inbox_to_value(items));
  });
}

ArgResult<CommandBody> prepare_transfers_watch(const CommandArgs& args, const CommandContext& ctx) {
  auto open = args.boolean("open");
  if (!open.ok()) return err(std::move(open).error());
  return CommandBody([state = ctx.state, open = open.value()]() -> CommandResult {
    const std::int64_t now = now_ms();
    {
      std::lock_guard lock(state->db->mutex);
      watch_transfers(state->db->state, open, now);
    }
    // Set after the new times are stored and the mutex is free, so a worker that sees the flag can
    // read them at once.
    state->cloud_wake->exchange(true);
    return CommandValue(nullptr);
  });
}

ArgResult<CommandBody> prepare_transfer_claim(const CommandArgs& args, const CommandContext& ctx) {
  auto id = args.text("id");
  if (!id.ok()) return err(std::move(id).error());
  return with_cloud(ctx, [id = std::move(id).value()](AppState& app, CloudClient& cloud, std::int64_t now) {
    // The mutex is handed over unlocked. Locking it here would hold the store for the whole cloud
    // request.
    return claim_transfer(app.db->mutex, app.db->state, cloud, id, now);
  });
}

ArgResult<CommandBody> prepare_transfer_complete(const CommandArgs& args, const CommandContext& ctx) {
  auto id = args.text("id");
  if (!id.ok()) return err(std::move(id).error());
  // Both arguments are decoded before the body is built: a bad id is reported ahead of a bad
  // summary, and neither gets as far as the cloud client.
  auto summary = args.any("summary");
  if (!summary.ok()) return err(std::move(summary).error());
  return with_cloud(ctx, [id = std::move(id).value(), summary = std::move(summary).value()](
                             AppState& app, CloudClient& cloud, std::int64_t now) {
    return complete_transfer(app.db->mutex, app.db->state, cloud, id, summary, now);
  });
}

ArgResult<CommandBody> prepare_transfer_request_cancel(const CommandArgs& args, const CommandContext& ctx) {
  auto id = args.text("id");
  if (!id.ok()) return err(std::move(id).error());
  return with_cloud(ctx, [id = std::move(id).value()](AppState& app, CloudClient& cloud, std::int64_t now) {
    return request_transfer_cancel(app.db->mutex, app.db->state, cloud, id, now);
  });
}

}  // namespace qiv
