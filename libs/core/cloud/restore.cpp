#include "libs/core/cloud/restore.h"

#include <sodium.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/cloud/link.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/integer_text.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/queue.h"
#include "libs/core/keys/database_key.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/database_swap.h"
#include "libs/core/store/backup_store_rule.h"
#include "libs/store_db/migration_runner.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sql_values.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

constexpr std::string_view kTriggerListSql =
    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND sql IS NOT NULL ORDER BY name";
constexpr std::string_view kSyncedPrefix = "trg_";
constexpr std::string_view kSyncedSuffix = "_outbox_insert";
constexpr std::string_view kBeginBuild = "PRAGMA foreign_keys = OFF; BEGIN IMMEDIATE;";
constexpr std::string_view kRollbackBuild = "ROLLBACK; PRAGMA foreign_keys = ON;";
constexpr std::string_view kCommitBuild = "COMMIT; PRAGMA foreign_keys = ON;";
constexpr std::string_view kCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE);";
// The build writes every page once and reads few back: held at the library's default cache
// instead of the live connection's large one, its memory stays the same whatever the store's
// size (one page of rows and this cache).
constexpr std::string_view kBuildCache = "PRAGMA cache_size = -2000;";

// The derived tables rebuilt from the restored rows (the balances from the movements, each
// product's stock from the balances and its reorder level from the products), and the outbox
// emptied: the restored rows are the cloud's already. Document numbers are a prefix, "-", a
// four-digit year, "-" and six digits, so each sequence continues after the highest number of
// its prefix and year. The transfer and receipt numbers are rebuilt too: without their rows
// the next transfer would take a number the restored ones already hold.
constexpr std::string_view kRebuildDerived =
    "DELETE FROM batch_balances;\n"
    "INSERT INTO batch_balances (batch_id, qty_on_hand) SELECT batch_id, SUM(qty_base) FROM stock_movements "
    "GROUP BY batch_id;\n"
    "DELETE FROM product_stock;\n"
    "INSERT INTO product_stock (store_id, product_id, qty_on_hand) "
    "SELECT b.store_id, b.product_id, SUM(bb.qty_on_hand) FROM batches b JOIN batch_balances bb ON bb.batch_id = b.id "
    "WHERE b.deleted_at IS NULL AND b.status = 'active' GROUP BY b.store_id, b.product_id;\n"
    "INSERT INTO product_stock (store_id, product_id, qty_on_hand, reorder_level) "
    "SELECT store_id, id, 0, reorder_level FROM products WHERE deleted_at IS NULL AND is_active = 1 AND reorder_level > 0 "
    "ON CONFLICT (store_id, product_id) DO UPDATE SET reorder_level = excluded.reorder_level;\n"
    "DELETE FROM sequences;\n"
    "INSERT INTO sequences (name, year, next_value) "
    "SELECT 'invoice:' || substr(invoice_no, 1, length(invoice_no) - 12), CAST(substr(invoice_no, -11, 4) AS INTEGER), "
    "MAX(CAST(substr(invoice_no, -6) AS INTEGER)) + 1 "
    "FROM sales WHERE length(invoice_no) > 12 GROUP BY 1, 2;\n"
    "INSERT INTO sequences (name, year, next_value) "
    "SELECT 'return', CAST(substr(return_no, -11, 4) AS INTEGER), MAX(CAST(substr(return_no, -6) AS INTEGER)) + 1 "
    "FROM sale_returns WHERE length(return_no) > 12 GROUP BY 2;\n"
    "INSERT INTO sequences (name, year, next_value) "
    "SELECT 'transfer', CAST(substr(transfer_no, -11, 4) AS INTEGER), "
    "MAX(CAST(substr(transfer_no, -6) AS INTEGER)) + 1 "
    "FROM stock_transfers WHERE length(transfer_no) > 12 GROUP BY 2;\n"
    "INSERT INTO sequences (name, year, next_value) "
    "SELECT 'transfer_receipt', CAST(substr(receipt_no, -11, 4) AS INTEGER), "
    "MAX(CAST(substr(receipt_no, -6) AS INTEGER)) + 1 "
    "FROM stock_transfer_receipts WHERE length(receipt_no) > 12 GROUP BY 2;\n"
    "DELETE FROM outbox;";

// This PC's own search indexes (never synced) are kept by triggers on the product, maker and
// salt tables, and the outbox's counts by triggers on the outbox. They stay in place through the
// build, so every restored name is found by the search and the counts follow the emptied outbox;
// they write no outbox rows, balances or fiscal submissions.
bool kept_through_build(std::string_view trigger) {
  return trigger.find("_search_") != std::string_view::npos || trigger.starts_with("trg_outbox_counts_");
}

std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
  return std::filesystem::path(file.native() + std::string(suffix));
}

// Missing files, and files that cannot be deleted, are passed over.
void delete_build(const std::filesystem::path& target) {
  std::error_code ignored;
  std::filesystem::remove(target, ignored);
  std::filesystem::remove(with_suffix(target, "-wal"), ignored);
  std::filesystem::remove(with_suffix(target, "-shm"), ignored);
}

AppError db_error(const StoreDbError& e) { return AppError::from(e); }

Result<std::vector<SavedTrigger>, StoreDbError> read_triggers(StoreConnection& conn) {
  return query_list<SavedTrigger>(conn, kTriggerListSql, {},
                                  [](const ServiceRow& row) -> Result<SavedTrigger, StoreDbError> {
                                    auto name = row.text(0);
                                    if (!name.ok()) return err(std::move(name).error());
                                    auto sql = row.text(1);
                                    if (!sql.ok()) return err(std::move(sql).error());
                                    return SavedTrigger{std::move(name).value(), std::move(sql).value()};
                                  });
}

// The tables the outbox sends: those with a "trg_<table>_outbox_insert" trigger.
std::set<std::string, std::less<>> synced_tables(const std::vector<SavedTrigger>& triggers) {
  std::set<std::string, std::less<>> tables;
  for (const SavedTrigger& t : triggers) {
    const std::string_view name = t.name;
    if (name.size() >= kSyncedPrefix.size() + kSyncedSuffix.size() && name.starts_with(kSyncedPrefix) &&
        name.ends_with(kSyncedSuffix)) {
      tables.emplace(name.substr(kSyncedPrefix.size(), name.size() - kSyncedPrefix.size() - kSyncedSuffix.size()));
    }
  }
  return tables;
}

Result<std::set<std::string, std::less<>>, StoreDbError> column_names(StoreConnection& conn, std::string_view table) {
  auto names = query_list<std::string>(conn, "SELECT name FROM pragma_table_info(" + quote_sql_string(table) + ")", {},
                                       [](const ServiceRow& row) { return row.text(0); });
  if (!names.ok()) return err(std::move(names).error());
  return std::set<std::string, std::less<>>(names.value().begin(), names.value().end());
}

// One prepared insert per column list, kept for the whole snapshot and finalized with it.
class RowInserter {
 public:
  explicit RowInserter(StoreConnection& conn) : db_(conn.handle()) {}

  // The payload's keys that are columns, in its key order (ascending); the others dropped.
  Result<void, StoreDbError> insert(std::string_view quoted_table, const std::set<std::string, std::less<>>& columns,
                                    const nlohmann::json& payload) {
    std::string sql = "INSERT INTO ";
    sql += quoted_table;
    sql += " (";
    std::string placeholders;
    values_.clear();
    for (const auto& [key, value] : payload.items()) {
      if (!columns.contains(key)) continue;
      if (!values_.empty()) {
        sql += ", ";
        placeholders += ", ";
      }
      sql += quote_sql_identifier(key);
      values_.push_back(sql_value_from_json(value));
      placeholders += "?" + std::to_string(values_.size());
    }
    sql += ") VALUES (" + placeholders + ")";

    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      auto prepared = prepare_statement(db_, sql);
      if (!prepared.ok()) return err(std::move(prepared).error());
      found = statements_.emplace(std::move(sql), std::move(prepared).value()).first;
    }
    sqlite3_stmt* stmt = found->second.get();
    auto bound = bind_service_params(db_, stmt, values_);
    int rc = bound.ok() ? sqlite3_step(stmt) : SQLITE_DONE;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!bound.ok()) return bound;
    if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db_, rc));
    return {};
  }

 private:
  sqlite3* db_;
  std::vector<ServiceParam> values_;
  std::map<std::string, Statement, std::less<>> statements_;
};

// Every page of one table, then its count checked. Answers the rows counted.
Result<std::int64_t, AppError> restore_table(StoreConnection& conn, RowInserter& inserter, const std::string& table,
                                             std::int64_t expected, CloudClient& client,
                                             const DeviceCredentials& login) {
  auto columns = column_names(conn, table);
  if (!columns.ok()) return err(db_error(columns.error()));
  const std::string quoted = quote_sql_identifier(table);
  std::optional<std::string> cursor;
  for (;;) {
    auto page = pull_restore_rows(client, login, table, cursor, kRestorePageRows);
    if (!page.ok()) return err(AppError::from(page.error()));
    if (page.value().empty()) break;
    cursor = page.value().back().id;
    for (const PulledRow& row : page.value()) {
      // Not written; the count check below reports it.
      if (!row.payload.is_object()) continue;
      if (auto r = inserter.insert(quoted, columns.value(), row.payload); !r.ok()) return err(db_error(r.error()));
    }
  }
  auto counted = query_table_row_count(conn, table);
  if (!counted.ok()) return err(db_error(counted.error()));
  if (counted.value() != expected) {
    return err(AppError::cloud_restore_failed(table + ": expected " + i64_to_string(expected) + " rows, received " +
                                              i64_to_string(counted.value())));
  }
  return counted.value();
}

// Runs the build on an open target; the caller deletes the target after a failure.
Result<RestoreReport, AppError> build_target(StoreConnection& conn, const std::map<std::string, std::int64_t>& counts,
                                             CloudClient& client, const DeviceCredentials& login,
                                             const std::string& store_id) {
  if (auto r = exec_batch(conn.handle(), kBuildCache); !r.ok()) return err(db_error(r.error()));
  if (auto r = run_migrations(conn, embedded_migrations()); !r.ok()) return err(db_error(r.error()));
  auto triggers = read_triggers(conn);
  if (!triggers.ok()) return err(db_error(triggers.error()));
  const auto synced = synced_tables(triggers.value());
  for (const auto& [table, count] : counts) {
    if (!synced.contains(table)) {
      return err(AppError::cloud_restore_failed("the cloud has data this version of the app does not know (" + table +
                                                "); update the app first"));
    }
  }
  // Nothing to bring back (an enrolment the cloud tied to no stored copy, say): swapping in an
  // empty store would lose this PC's own data and leave the owner on the set-up screen.
  if (std::ranges::none_of(counts, [](const auto& entry) { return entry.second > 0; })) {
    return err(AppError::cloud_backup_empty());
  }
  std::vector<SavedTrigger> dropped;
  for (SavedTrigger& t : triggers.value()) {
    if (!kept_through_build(t.name)) dropped.push_back(std::move(t));
  }

  sqlite3* db = conn.handle();
  if (auto r = exec_batch(db, kBeginBuild); !r.ok()) return err(db_error(r.error()));
  auto total = apply_restore_snapshot(conn, dropped, counts, client, login, store_id);
  if (!total.ok()) {
    (void)exec_batch(db, kRollbackBuild);
    return err(std::move(total).error());
  }
  if (auto r = exec_batch(db, kCommitBuild); !r.ok()) return err(db_error(r.error()));
  auto issues = count_foreign_key_issues(conn);
  if (!issues.ok()) return err(db_error(issues.error()));
  if (auto r = exec_batch(db, kCheckpoint); !r.ok()) return err(db_error(r.error()));
  return RestoreReport{counts.size(), total.value(), issues.value(), false};
}

// The live store is the one the build was made for: the same store id and key, and when the
// build adopts another store, still an installation that was never set up.
Result<void, AppError> check_still_prepared(const DbState& state, const PreparedCloudRestore& prepared,
                                            const BuiltCloudRestore& built) {
  const AppError changed =
      AppError::cloud_restore_failed("the store changed while the cloud copy was downloaded; nothing was replaced");
  if (!state.store_id || *state.store_id != prepared.store_id) return err(changed);
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) return err(changed);
  const SecretString literal = key_literal(key.value());
  if (literal.size() != prepared.key_literal.size() ||
      sodium_memcmp(literal.str().data(), prepared.key_literal.str().data(), literal.size()) != 0) {
    return err(changed);
  }
  if (built.store_id != prepared.store_id && !store_is_adoptable(state)) return err(AppError::store_mismatch());
  return {};
}

}  // namespace

std::filesystem::path cloud_restore_target(const std::filesystem::path& data_dir) {
  return with_suffix(database_path(data_dir), ".cloud-restore");
}

Result<PreparedCloudRestore, AppError> prepare_cloud_restore(DbState& state) {
  if (!state.store_id) return err(AppError::database_locked());
  auto key = unlock_with_dpapi(state.vault);
  if (!key.ok()) return err(AppError::from(key.error()));
  PreparedCloudRestore prepared;
  prepared.key_literal = key_literal(key.value());
  prepared.target = cloud_restore_target(state.data_dir);
  prepared.store_id = *state.store_id;
  prepared.adoptable = store_is_adoptable(state);
  state.key_from_escrow_release = false;
  return prepared;
}

Result<BuiltCloudRestore, AppError> restore_from_cloud(const PreparedCloudRestore& prepared, CloudClient& client) {
  auto login = enrol_device_in_cloud(client, enrolment_request(prepared.store_id));
  if (!login.ok()) return err(AppError::from(login.error()));
  std::string store_id = prepared.store_id;
  if (login.value().store_id != prepared.store_id) {
    if (!prepared.adoptable) return err(AppError::store_mismatch());
    store_id = login.value().store_id;
    log_info(log_target::kBackup,
             "restoring another store into an empty installation: " + prepared.store_id + " → " + store_id);
  }
  auto counts = pull_restore_counts(client, login.value());
  if (!counts.ok()) return err(AppError::from(counts.error()));

  delete_build(prepared.target);
  Result<RestoreReport, AppError> report = [&]() -> Result<RestoreReport, AppError> {
    auto opened = open_keyed_database(prepared.target, prepared.key_literal.view());
    if (!opened.ok()) return err(db_error(opened.error()));
    return build_target(*opened.value(), counts.value(), client, login.value(), store_id);
  }();
  if (!report.ok()) {
    delete_build(prepared.target);
    return err(std::move(report).error());
  }
  return BuiltCloudRestore{std::move(login).value(), report.value(), std::move(store_id)};
}

Result<std::int64_t, AppError> apply_restore_snapshot(StoreConnection& conn, const std::vector<SavedTrigger>& triggers,
                                                      const std::map<std::string, std::int64_t>& counts,
                                                      CloudClient& client, const DeviceCredentials& login,
                                                      std::string_view store_id) {
  sqlite3* db = conn.handle();
  for (const SavedTrigger& t : triggers) {
    if (auto r = exec_batch(db, "DROP TRIGGER " + quote_sql_identifier(t.name)); !r.ok()) return err(db_error(r.error()));
  }
  std::int64_t total = 0;
  {
    RowInserter inserter(conn);
    for (const auto& [table, expected] : counts) {
      auto counted = restore_table(conn, inserter, table, expected, client, login);
      if (!counted.ok()) return counted;
      total += counted.value();
    }
  }
  if (auto r = exec_batch(db, kRebuildDerived); !r.ok()) return err(db_error(r.error()));
  if (auto r = upsert_store_id_for_restore(conn, store_id); !r.ok()) return err(db_error(r.error()));
  for (const SavedTrigger& t : triggers) {
    if (auto r = exec_batch(db, t.sql); !r.ok()) return err(db_error(r.error()));
  }
  return total;
}

Result<bool, AppError> finish_cloud_restore(DbState& state, const PreparedCloudRestore& prepared,
                                            const BuiltCloudRestore& built, const RestoreActors& actors,
                                            const RestoreContext& ctx) {
  if (auto same = check_still_prepared(state, prepared, built); !same.ok()) {
    delete_build(prepared.target);
    return err(std::move(same).error());
  }
  const NewestTimes before = newest_times(state);
  auto swapped = replace_database(state, prepared.target, prepared.key_literal.view(), built.store_id, std::nullopt,
                                  ctx.backups);
  delete_build(prepared.target);
  if (!swapped.ok()) return err(std::move(swapped).error());

  if (auto linked = link_cloud(state, built.enrolment); !linked.ok()) return err(std::move(linked).error());

  const std::int64_t restored_at = ctx.backups.clock();
  auto fiscal =
      ctx.fiscal_recovery ? ctx.fiscal_recovery(state, restored_at) : fiscal_restore_recovery(state, restored_at);
  if (!fiscal.ok()) log_error(log_target::kFiscal, "post-restore fiscal recovery failed: " + fiscal.error().message);

  const std::int64_t now = ctx.backups.clock();
  auto audited = audit_backup_event(state, "cloud", now, actors, before, now);
  if (!audited.ok()) {
    log_error(log_target::kBackup, "the restore's audit entry could not be written: " + audited.error().message);
  }
  return audited.ok();
}

}  // namespace qiv
