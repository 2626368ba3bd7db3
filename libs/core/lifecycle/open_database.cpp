#include "libs/core/lifecycle/open_database.h"

#include "libs/core/backup/service.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/keys/escrow_enrollment.h"
#include "libs/core/keys/pending_keystore.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/set_aside.h"
#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/catalog_image.h"
#include "libs/store_db/migrating_flag.h"
#include "libs/store_db/migration_runner.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

constexpr std::string_view kBindStoreIdSql =
    "INSERT INTO app_meta (key, value) VALUES ('store_id', ?1) ON CONFLICT(key) DO NOTHING";

Result<std::optional<std::string>, StoreDbError> read_store_id(StoreConnection& conn) {
  auto row = query_app_meta_text(conn, "store_id");
  if (!row.ok()) return err(std::move(row).error());
  if (!row.value().found()) return std::optional<std::string>();
  return std::optional<std::string>(row.value().value());
}

Result<DatabaseKey, AppError> obtain_key(const DbState& state, bool database_existed) {
  auto exists = keystore_exists(state.vault);
  if (!exists.ok()) return err(AppError::from(exists.error()));
  if (exists.value()) {
    auto key = unlock_with_dpapi(state.vault);
    if (!key.ok()) return err(AppError::from(key.error()));
    return std::move(key).value();
  }
  // A database without its vault is never given a fresh key: that would lose the data.
  if (database_existed) return err(AppError::database_without_keystore());
  auto key = create_keystore(state.vault);
  if (!key.ok()) return err(AppError::from(key.error()));
  return std::move(key).value();
}

Result<std::optional<std::string>, AppError> bind_store_id(StoreConnection& conn,
                                                          const std::optional<std::string>& expected) {
  if (expected) {
    // DO NOTHING, never an upsert: the schema refuses any update of the store_id row.
    std::array<ServiceParam, 1> params{ServiceParam(*expected)};
    auto bound = execute_with_params(conn, kBindStoreIdSql, params);
    if (!bound.ok()) return err(AppError::from(bound.error()));
  }
  auto stored = read_store_id(conn);
  if (!stored.ok()) return err(AppError::from(stored.error()));
  if (expected && stored.value() != expected) return err(AppError::store_mismatch());
  return std::move(stored).value();
}

Result<void, AppError> open_sequence(DbState& state, const std::optional<std::string>& expected_store_id,
                                     std::span<const Migration> migrations) {
  if (auto dir = ensure_private_dir(state.data_dir); !dir.ok()) return err(AppError::io(dir.error()));

  std::error_code ec;
  bool database_existed = std::filesystem::exists(database_path(state.data_dir), ec);
  if (ec) return err(AppError::io(ec.message()));

  auto obtained = obtain_key(state, database_existed);
  if (!obtained.ok()) return err(std::move(obtained).error());
  // A restore stopped between its two renames is finished (or a stale keystore.json.tmp
  // dropped) before the escrow enrolment, whose vault write goes through that same name.
  auto key = settle_pending_keystore(state.vault, database_path(state.data_dir), std::move(obtained).value());
  if (!key.ok()) return err(std::move(key).error());
  enroll_escrow(state.vault, key.value(), state.escrow_public_key);

  // Files of a store where a new database would be made are moved aside first: the new
  // database would otherwise drop a write-ahead log that may hold committed rows.
  auto set_aside = set_aside_stray_store_files(state.data_dir, now_ms());
  if (!set_aside.ok()) return err(std::move(set_aside).error());
  if (set_aside.value()) database_existed = false;

  std::unique_ptr<StoreConnection> conn;
  {
    SecretString literal = key_literal(key.value());
    auto opened = open_keyed_database(database_path(state.data_dir), literal.view());
    if (!opened.ok()) return err(AppError::from(opened.error()));
    conn = std::move(opened).value();
  }

  bool pending = false;
  if (database_existed) {
    auto p = has_pending_migrations(*conn, migrations);
    if (!p.ok()) return err(AppError::from(p.error()));
    pending = p.value();
  }
  {
    MigratingGuard migrating = set_migrating(state.migrating, pending);
    if (pending) {
      log_info(log_target::kDb, "pending migrations: taking a pre-update backup");
      std::optional<std::string> bind_id = expected_store_id;
      if (!bind_id) {
        auto stored = read_store_id(*conn);
        if (stored.ok()) bind_id = stored.value();
      }
      if (bind_id) {
        auto backup = create_backup_file(state, *conn, key.value(), *bind_id, BackupKind::PreUpdate);
        if (!backup.ok()) log_error(log_target::kBackup, "pre-update backup failed: " + backup.error().message);
      }
    }
    auto ran = run_migrations(*conn, migrations);
    if (!ran.ok()) {
      std::string sentence = ran.error().message();
      log_error(log_target::kDb, "migration failed, database left unchanged: " + sentence);
      return err(AppError::migration_failed(sentence));
    }
  }

  auto written = write_catalog_image(catalog_path(state.data_dir));
  if (!written.ok() && !std::filesystem::exists(catalog_path(state.data_dir), ec)) {
    return err(AppError::io(written.error()));
  }
  if (auto attached = attach_catalog(*conn, catalog_path(state.data_dir)); !attached.ok()) {
    return err(AppError::from(attached.error()));
  }

  auto store_id = bind_store_id(*conn, expected_store_id);
  if (!store_id.ok()) return err(std::move(store_id).error());

  // Install: the previous connection is closed only now, once the new one is complete. The
  // readers of the previous one go with it, and new ones open on this one's file and key.
  state.readers->close();
  state.connection.reset(conn.release());
  state.store_id = store_id.value();
  state.readers->open_on(database_path(state.data_dir), catalog_path(state.data_dir), key_literal(key.value()));

  if (state.store_id) {
    log_info(log_target::kDb, "database opened (" + *state.store_id + " v" + build::kVersion + ")");
    (void)housekeeping(state);
    if (auto recovered = fiscal_startup_recovery(state); !recovered.ok()) {
      log_error(log_target::kFiscal, "fiscal startup recovery failed: " + recovered.error().message);
    }
  }
  return {};
}

}  // namespace

Result<void, AppError> open_database(DbState& state, const std::optional<std::string>& expected_store_id,
                                     std::span<const Migration> migrations) {
  auto opened = open_sequence(state, expected_store_id, migrations);
  // A failed migration has its own line already; every other failure is written here once,
  // so the log says why the store did not open (the sentences carry no key or secret).
  if (!opened.ok() && opened.error().code != "MIGRATION_FAILED") {
    log_error(log_target::kDb,
              "database open failed (" + opened.error().code + "): " + opened.error().message);
  }
  return opened;
}

nlohmann::ordered_json startup_result_json(const StartupResult& result) {
  nlohmann::ordered_json j;
  if (const auto* ready = std::get_if<StartupReady>(&result)) {
    j["status"] = "ready";
    j["storeId"] = ready->store_id;
  } else if (const auto* counter = std::get_if<StartupCounter>(&result)) {
    j["status"] = "counter";
    j["code"] = counter->code;
    j["message"] = counter->message;
  } else {
    j["status"] = "noStore";
  }
  return j;
}

}  // namespace qiv
