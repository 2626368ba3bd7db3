/*
 * Chooses the credential for relay calls and keeps the token and status files behind it. A cloud
 * login goes before the shop's own token, and its sandbox flag comes from the status file, so that
 * file's freshness matters on a linked PC. Two counters in DbState track it: each saved token
 * raises one, and the status is current only while the other equals it. A move from sandbox to
 * live looks at the test rows first on both paths, but setting a token stops and asks, while
 * saving a status resolves the rows itself.
 */
#include "libs/core/fiscal/credential.h"

#include <array>
#include <utility>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/private_file.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/core/fiscal/test_mode.h"
#include "libs/core/keys/sealed_file.h"
#include "libs/core/records/cloud.h"
#include "libs/store_db/run_plan.h"

namespace qiv {
namespace {

// The shop's own token from fiscal-token.json; none for anything that does not read whole.
std::optional<FiscalCredential> load_own_token(DbState& db) {
  auto inner = read_sealed_file(db.vault.sealer, fiscal_token_path(db.data_dir), EnvelopeVersionWidth::Bits32);
  if (!inner.ok()) return std::nullopt;
  RecordResult<FiscalTokenOwned> read = read_secret_record_text(inner.value().view(), &read_fiscal_token_owned);
  if (!read.ok()) return std::nullopt;
  FiscalTokenOwned owned = std::move(read).value();
  // The record's plain string is handed to the secret buffer, which zeroes what it leaves.
  FiscalCredential credential{SecretString(std::move(owned.token)), owned.sandbox};
  if (credential.token.empty()) return std::nullopt;
  return credential;
}

}  // namespace

std::optional<FiscalCredential> load_fiscal_credential(DbState& db) {
  if (std::optional<DeviceCredentials> login = load_cloud_credentials(db)) {
    const std::optional<FiscalCloudStatus> status = read_fiscal_status(db);
    return FiscalCredential{SecretString(serialize_device_credentials(*login)), status && status->sandbox};
  }
  return load_own_token(db);
}

Result<void, AppError> save_fiscal_token(DbState& db, SecretString token, bool sandbox) {
  // The record's copy of the token zeroes itself when it goes; the text is kept the same way.
  const FiscalTokenOwned owned{std::string(token.view()), sandbox};
  SecretString inner(fiscal_token_owned_text(owned));
  auto written = write_sealed_file(db.vault.sealer, fiscal_token_path(db.data_dir), std::move(inner));
  // The fields below change only once the file is written, so a failed save leaves the pause, the
  // back-off and the status counter as they were.
  if (!written.ok()) return err(app_error_from_sealed_write(written.error()));
  db.fiscal_paused_reason.reset();
  db.fiscal_send_failures = 0;
  db.fiscal_next_send_at = 0;
  // A new token may stand for the other stage: a linked PC reads the status again before it
  // sends, and at once.
  db.fiscal_token_saves += 1;
  db.fiscal_status_tried_at = 0;
  return {};
}

// Counters instead of a flag: with both at 1 the status is current, and the next save makes it 1
// against 2, so the status is out of date without anyone having to clear a mark.
bool fiscal_status_current(const DbState& db) { return db.fiscal_status_read_for == db.fiscal_token_saves; }

bool fiscal_waits_for_status(const DbState& db) {
  // The counters are compared first, so the cloud login is loaded only when the status is out of
  // date.
  return !fiscal_status_current(db) && load_cloud_credentials(db).has_value();
}

Result<FiscalTokenSetResult, AppError> set_fiscal_token(DbState& db, SecretString token, bool sandbox,
                                                        const std::optional<std::string>& by) {
  // This test has to come before store_id is dereferenced.
  if (!database_open(db)) return err(AppError::database_locked());
  const std::string store_id = *db.store_id;
  if (!sandbox) {
    // This is the credential in use, not the stored token: on a linked PC the sandbox flag
    // compared here is the one from the status file.
    const std::optional<FiscalCredential> current = load_fiscal_credential(db);
    if (current && current->sandbox) {
      auto rows = count_test_mode_rows(db, store_id);
      if (!rows.ok()) return err(std::move(rows).error());
      // Returns before the save, so the passed token is dropped and the caller has to pass it
      // again once the rows are dealt with.
      if (rows.value() >= 1) return FiscalTokenSetResult{true, rows.value()};
    }
  }
  if (auto saved = save_fiscal_token(db, std::move(token), sandbox); !saved.ok()) return err(std::move(saved).error());

  // The audit detail carries the sandbox flag alone; the token must stay out of it.
  auto audit = fiscal_store_audit_step(db, store_id, "fiscal.token_set", nlohmann::json{{"sandbox", sandbox}}, by,
                                       now_ms());
  if (!audit.ok()) return err(std::move(audit).error());
  std::array<PlanStep, 1> plan{std::move(audit).value()};
  if (auto ran = run_plan(*db.connection, plan); !ran.ok()) return err(AppError::from(ran.error()));
  return FiscalTokenSetResult{false, 0};
}

FiscalTokenState fiscal_token_state(DbState& db) {
  const std::optional<FiscalCredential> credential = load_fiscal_credential(db);
  return FiscalTokenState{credential.has_value(), credential && credential->sandbox, db.fiscal_paused_reason,
                          fiscal_waits_for_status(db), db.fiscal_unreportable};
}

std::optional<FiscalCloudStatus> read_fiscal_status(DbState& db) {
  auto text = read_whole_file(fiscal_status_path(db.data_dir));
  if (!text.ok()) return std::nullopt;
  RecordResult<FiscalCloudStatus> status = read_record_text(text.value(), &read_fiscal_status);
  if (!status.ok()) return std::nullopt;
  return std::move(status).value();
}

FiscalCloudStatus default_fiscal_status() { return FiscalCloudStatus{}; }

nlohmann::ordered_json fiscal_connection_value(DbState& db) {
  return fiscal_status_json(read_fiscal_status(db).value_or(default_fiscal_status()));
}

Result<void, AppError> save_fiscal_status(DbState& db, const FiscalCloudStatus& status, std::int64_t now_ms) {
  if (!db.store_id) return err(AppError::database_locked());
  const std::string store_id = *db.store_id;
  const std::optional<FiscalCloudStatus> stored = read_fiscal_status(db);
  // A missing or unreadable file counts as not live: none to "live" and "sandbox" to "live" both
  // turn, "live" to "live" does not.
  const bool turns_live = status.stage == "live" && (!stored || stored->stage != "live");
  if (turns_live && database_open(db)) {
    auto rows = count_test_mode_rows(db, store_id);
    if (!rows.ok()) return err(std::move(rows).error());
    if (rows.value() >= 1) {
      if (auto resolved = resolve_test_mode_rows(db, store_id, true, std::nullopt, now_ms); !resolved.ok()) {
        return err(std::move(resolved).error());
      }
    }
  }
  // The file is written last. If resolving the rows fails, the old stage is still on disk, so the
  // next call sees the same turn and tries again.
  const std::filesystem::path file = fiscal_status_path(db.data_dir);
  if (auto written = replace_file(file, with_json_extension(file, "json.tmp"), record_text(fiscal_status_json(status)));
      !written.ok()) {
    return err(AppError::io(std::move(written).error()));
  }
  return {};
}

}  // namespace qiv
