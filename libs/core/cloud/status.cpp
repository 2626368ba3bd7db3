/*
 * Assembles one CloudStatus from the environment's settings, the stored login, the outbox counts,
 * app_meta and the push state held in memory. The reads come first, because state_word judges the
 * link and the counts already filled in, together with the last push failure. The JSON value for
 * diagnostics is made from the same record.
 */
#include "libs/core/cloud/status.h"

#include "libs/cloud/cloud_config.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/store/app_meta.h"
#include "libs/store_db/outbox_ops.h"

namespace qiv {
namespace {

// The order of the tests is the priority, and the first match wins. One parked row with an Offline
// failure gives Attention, not Offline; a BadRows failure with two pending rows matches no failure
// test and gives Uploading.
CloudState state_word(const CloudStatus& status, const std::optional<CloudError>& last_failure) {
  using Kind = CloudError::Kind;
  const std::optional<Kind> kind = last_failure ? std::optional<Kind>(last_failure->kind) : std::nullopt;
  if (!status.linked) return CloudState::Hidden;
  if (kind == Kind::Unauthorized || kind == Kind::DeviceInactive) return CloudState::Attention;
  if (status.parked > 0) return CloudState::Attention;
  if (kind == Kind::Offline || kind == Kind::Server) return CloudState::Offline;
  if (status.pending > 0) return CloudState::Uploading;
  return CloudState::Ok;
}

}  // namespace

std::string cloud_error_word(const CloudError& error) {
  switch (error.kind) {
    case CloudError::Kind::Offline: return "OFFLINE";
    case CloudError::Kind::Unauthorized: return "UNAUTHORIZED";
    case CloudError::Kind::DeviceInactive: return "DEVICE_INACTIVE";
    case CloudError::Kind::BadRows: return "BAD_ROWS";
    case CloudError::Kind::Server: return "SERVER";
    case CloudError::Kind::AlreadyTaken: return "ALREADY_TAKEN";
    case CloudError::Kind::AlreadyReceiving: return "ALREADY_RECEIVING";
    case CloudError::Kind::NotReceiving: return "NOT_RECEIVING";
    case CloudError::Kind::TransferNotFound: return "TRANSFER_NOT_FOUND";
    case CloudError::Kind::TransferRefused: return error.code;
    case CloudError::Kind::ClientChanged: return "CLIENT_CHANGED";
  }
  // The switch has no default, so a compiler can point out a kind added later without a word.
  return {};
}

Result<CloudStatus, AppError> cloud_status(DbState& state, std::int64_t now) {
  CloudStatus status;
  status.configured = cloud_config_from_env().ok();
  // Without an open database linked stays false, so state_word answers Hidden even when a last
  // failure is reported beside it.
  if (database_open(state)) {
    status.linked = load_cloud_credentials(state).has_value();
    auto counts = query_outbox_counts(*state.connection);
    if (!counts.ok()) return err(AppError::from(counts.error()));
    status.pending = counts->pending;
    status.parked = counts->parked;
  }
  if (std::optional<std::string> text = get_app_meta(state, kCloudLastPushAtKey)) {
    status.last_push_at = app_meta_i64(*text);
  }
  const std::optional<CloudError>& last_failure = state.cloud_push.last_failure;
  status.state = state_word(status, last_failure);
  if (last_failure) status.last_error = cloud_error_word(*last_failure);
  status.sync_interval_secs = sync_interval_ms(state) / 1000;
  status.next_manual_at = next_manual_cloud_backup(state, now);
  return status;
}

std::optional<nlohmann::json> DbCloudStatusSource::cloud_status_value(DbState& state, std::int64_t now_ms) const {
  auto status = cloud_status(state, now_ms);
  if (!status.ok()) return std::nullopt;
  return cloud_status_to_value(status.value());
}

}  // namespace qiv
