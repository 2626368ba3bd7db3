/*
 * Takes back a sent transfer in three stages: a plan made from the local row, a registration in
 * the cloud when the plan asks for one, and the cancel request, whose answer is written back to
 * the row. request_transfer_cancel drives the stages under the transfer lock and passes each
 * database step through Locally, so the database mutex is free while the cloud is asked. The plan
 * carries the decision and the payload out of the locked step, and the requests work from those
 * copies.
 */
#include "libs/core/transfers/cancel.h"

#include <array>
#include <memory>
#include <mutex>
#include <utility>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/log.h"
#include "libs/core/records/transfer.h"
#include "libs/core/store/name.h"
#include "libs/core/transfers/records.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

// The last condition makes the stamp a first-time mark: with a stamp of 1000, a second run at 2000
// matches no row and the 1000 stays. Matching no row is not an error for the callers.
constexpr const char* kStampSql =
    "UPDATE stock_transfers SET register_attempted_at = ?3, updated_at = ?3 "
    "WHERE id = ?1 AND store_id = ?2 AND status = 'sent' AND cloud_status = 'local' "
    "AND register_attempted_at IS NULL";

constexpr const char* kPlanSql =
    "SELECT status, cloud_status FROM stock_transfers WHERE id = ?1 AND store_id = ?2 AND deleted_at IS NULL";

Json cancelled_answer(std::string_view transfer_id) {
  return Json{{"id", std::string(transfer_id)}, {"status", "cancelled"}};
}

AppError already_receiving() { return AppError::from(CloudError::already_receiving()); }

// Runs `step` on the state under the database mutex.
struct Locally {
  std::mutex& mutex;
  DbState& db;
  // The plain auto return type drops references, so a step's result is copied or moved out before
  // the lock is released.
  template <class Step>
  auto operator()(Step&& step) {
    std::lock_guard lock(mutex);
    return step(db);
  }
};

}  // namespace

Result<void, AppError> mark_register_attempted(StoreConnection& conn, std::string_view store_id,
                                               std::string_view transfer_id, std::int64_t now) {
  const std::array<ServiceParam, 3> params{std::string(transfer_id), std::string(store_id), now};
  auto ran = execute_with_params(conn, kStampSql, params);
  if (!ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

Result<void, AppError> mark_register_attempted(StoreConnection& conn, std::string_view store_id,
                                               const std::vector<std::string>& transfer_ids, std::int64_t now) {
  for (const std::string& id : transfer_ids) {
    if (auto stamped = mark_register_attempted(conn, store_id, id, now); !stamped) return stamped;
  }
  return {};
}

Result<CancelPlan, AppError> plan_transfer_cancel(DbState& db, std::string_view transfer_id, std::int64_t now) {
  if (!database_open(db)) return err(AppError::database_locked());
  StoreConnection& conn = *db.connection;
  const std::string& store_id = *db.store_id;
  const std::array<ServiceParam, 2> params{std::string(transfer_id), store_id};
  auto row = query_one<std::pair<std::string, std::string>>(
      conn, kPlanSql, params, [](const ServiceRow& r) -> Result<std::pair<std::string, std::string>, StoreDbError> {
        auto status = r.text(0);
        auto cloud = r.text(1);
        if (!status.ok()) return err(std::move(status).error());
        if (!cloud.ok()) return err(std::move(cloud).error());
        return std::pair(std::move(status).value(), std::move(cloud).value());
      });
  if (!row.ok()) return err(AppError::from(row.error()));
  if (!row.value().found()) return err(AppError::transfer_not_in_inbox());
  const auto& [status, cloud_status] = row.value().value();

  CancelPlan plan;
  // The plan starts as Done, so returning it untouched means there is nothing to ask. This test
  // has to come before the next one, which would answer a locally cancelled transfer as not found.
  if (status == "cancelled" || (status == "sent" && cloud_status == "cancelled")) return plan;
  if (status != "sent") return err(AppError::transfer_not_in_inbox());
  if (cloud_status == "receiving" || cloud_status == "received") {
    plan.kind = CancelPlan::Kind::Refused;
    return plan;
  }
  plan.kind = CancelPlan::Kind::CancelInCloud;
  // A registered transfer is already in the cloud and needs neither stamp nor payload. Other cloud
  // states that get this far, 'local' among them, are registered first.
  if (cloud_status == "registered") return plan;
  plan.register_first = true;
  // Stamped before the payload is built, so a transfer is marked as offered before anything about
  // it can leave this PC. For a row that already has a stamp this changes nothing and the plan
  // goes on.
  if (auto stamped = mark_register_attempted(conn, store_id, transfer_id, now); !stamped) {
    return err(std::move(stamped).error());
  }
  auto payload = sent_transfer_payload(conn, transfer_id, store_id, store_name_setting(db));
  if (!payload.ok()) return err(std::move(payload).error());
  // This may be empty while register_first is set. That is not an error here: the caller then
  // skips the registration and still asks the cloud to cancel.
  plan.payload = std::move(payload).value();
  return plan;
}

Result<Json, AppError> request_transfer_cancel(std::mutex& db_mutex, DbState& state, CloudClient& client,
                                               std::string_view transfer_id, std::int64_t now) {
  Locally locally{db_mutex, state};
  // The copied shared_ptr keeps the mutex alive to the end of this function, even if the state's
  // own pointer changes meanwhile. It is declared before the guard, so the guard unlocks before
  // the pointer lets go.
  const std::shared_ptr<std::mutex> transfer_lock = locally([](DbState& db) { return db.transfer_lock; });
  if (!transfer_lock) return err(AppError::database_locked());
  std::lock_guard transfer(*transfer_lock);  // held through every request below

  auto planned = locally([&](DbState& db) { return plan_transfer_cancel(db, transfer_id, now); });
  if (!planned.ok()) return err(std::move(planned).error());
  CancelPlan plan = std::move(planned).value();
  if (plan.kind == CancelPlan::Kind::Done) return cancelled_answer(transfer_id);
  if (plan.kind == CancelPlan::Kind::Refused) return err(already_receiving());

  std::optional<DeviceCredentials> login;
  std::optional<std::string> store_id;
  // Login and store id are copied in one hold, so they belong to the same moment and can be used
  // after the mutex is released. The database may have been closed since the plan was made, hence
  // the check for a store id afterwards.
  locally([&](DbState& db) {
    login = load_cloud_credentials(db);
    store_id = db.store_id;
  });
  if (!login) return err(AppError::cloud_not_linked());
  if (!store_id) return err(AppError::database_locked());

  // Set when this request could not put the transfer in the cloud: only then does the cloud's
  // "not found" prove that it never got there.
  bool cloud_may_not_know = false;
  if (plan.register_first) {
    if (!plan.payload) {
      // Nothing was sent this time, but an earlier attempt may have reached the cloud, so the
      // cancel is still asked for.
      cloud_may_not_know = true;
    } else {
      auto registered = register_transfer_in_cloud(client, *login, *plan.payload);
      if (registered.ok()) {
        const TransferState& answer = registered.value();
        // The answer is stored before it is acted on, so the local row keeps the cloud's state
        // even when the request ends just below. A transfer the cloud held already can answer with
        // a later state: 'receiving' or 'received' ends in a refusal, 'cancelled' is the result
        // itself, and anything else goes on to the cancel.
        auto applied = locally([&](DbState& db) { return apply_transfer_state(db, *store_id, answer, now); });
        if (!applied.ok()) return err(std::move(applied).error());
        if (answer.status == "received" || answer.status == "receiving") return err(already_receiving());
        if (answer.status == "cancelled") return transfer_state_to_value(answer);
      } else if (registered.error().kind == CloudError::Kind::TransferRefused) {
        const CloudError& refusal = registered.error();
        log_warn(log_target::kTransfers, "transfer " + std::string(transfer_id) +
                                             " refused by the cloud while cancelling (" + refusal.code +
                                             "): " + refusal.text);
        auto recorded = locally([&](DbState& db) {
          return record_register_error(db, *store_id, transfer_id, refusal.code, now);
        });
        if (!recorded.ok()) return err(std::move(recorded).error());
        // A refused registration does not end the request, because the cloud may still hold the
        // transfer from an earlier attempt. The flag lets a "not found" from the cancel count as
        // success.
        cloud_may_not_know = true;
      } else {
        // Other failures, such as an offline cloud, leave open whether the registration arrived,
        // so the request stops here without a cancel and without marking the row cancelled.
        return err(AppError::from(registered.error()));
      }
    }
  }

  auto cancelled = cancel_transfer_in_cloud(client, *login, transfer_id);
  if (cancelled.ok()) {
    auto marked = locally([&](DbState& db) { return mark_transfer_cancelled(db, transfer_id, now); });
    if (!marked.ok()) return err(std::move(marked).error());
    return transfer_state_to_value(cancelled.value());
  }
  const CloudError::Kind kind = cancelled.error().kind;
  // The receiving branch got there first. The row is marked before the refusal is answered, so the
  // next plan can refuse from the local record without a request.
  if (kind == CloudError::Kind::AlreadyReceiving) {
    auto marked = locally([&](DbState& db) { return mark_transfer_receiving(db, transfer_id, now); });
    if (!marked.ok()) return err(std::move(marked).error());
    return err(already_receiving());
  }
  // Both conditions are needed. After a refused registration, "not found" means there is nothing
  // to cancel and the row is marked here. For a transfer planned as 'registered' the flag is still
  // false, so the same answer falls through to the error below.
  if (kind == CloudError::Kind::TransferNotFound && cloud_may_not_know) {
    auto marked = locally([&](DbState& db) { return mark_transfer_cancelled(db, transfer_id, now); });
    if (!marked.ok()) return err(std::move(marked).error());
    return cancelled_answer(transfer_id);
  }
  return err(AppError::from(cancelled.error()));
}

}  // namespace qiv
