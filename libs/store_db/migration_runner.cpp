/*
 * Brings a store database up to a given set of migrations and mends tables that recorded
 * migrations should have left behind. The public entry opens the transaction, and a helper does
 * the work in a fixed order: new migrations, search indexes, the cash table, then COMMIT. Errors
 * travel back as results through every level, and the entry alone rolls back. The repairs reuse
 * the SQL of the migrations themselves, so they depend on the set passed in as well as on the
 * database.
 */
#include "libs/store_db/migration_runner.h"

#include <chrono>
#include <optional>

#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

// The primary key makes a second record of the same name fail, and with it the whole run.
constexpr std::string_view kCreateMigrationsTable =
    "CREATE TABLE IF NOT EXISTS _migrations (name TEXT PRIMARY KEY, applied_at INTEGER NOT NULL);";

// Answers 1 only for a table that exists without the column. A database with no `cash_entries`
// answers 0, as does one that already has `ref_id`.
constexpr std::string_view kCashEntriesNeedRepair =
    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cash_entries')\n"
    "            AND NOT EXISTS(SELECT 1 FROM pragma_table_info('cash_entries') WHERE name = 'ref_id')";

// A renamed table keeps its triggers and indexes, and their names stay taken in the schema. They
// are dropped first so that the migration texts can create them again on the new table.
constexpr std::string_view kCashEntriesSetAside =
    "DROP TRIGGER IF EXISTS trg_cash_entries_outbox_insert;\n"
    "DROP TRIGGER IF EXISTS trg_cash_entries_no_update;\n"
    "DROP TRIGGER IF EXISTS trg_cash_entries_no_delete;\n"
    "DROP INDEX IF EXISTS cash_entries_store_created_idx;\n"
    "DROP INDEX IF EXISTS cash_entries_account_idx;\n"
    "ALTER TABLE cash_entries RENAME TO cash_entries_old;";

// `ref_id` is left out of the column list, so each copied row takes that column's default.
constexpr std::string_view kCashEntriesCopyBack =
    "INSERT INTO cash_entries (id, store_id, account_id, type, amount, counted, note, user_id, "
    "device_id, created_at)\n"
    "SELECT id, store_id, account_id, type, amount, counted, note, user_id, device_id, created_at "
    "FROM cash_entries_old;\n"
    "DROP TABLE cash_entries_old;";

// The search indexes are the store's own caches of product, maker and salt texts: when the
// tables of one are gone (a copy made without them), it is dropped whole and made again from its
// migration.
struct LocalSearchIndex {
  // Serves twice: to find the SQL in the migration set and as the name bound to ?1 in `missing`.
  std::string_view migration;
  // Answers 1 when the migration ran (?1 binds its name) but a table of the index is missing.
  std::string_view missing;
  // Each drop says IF EXISTS, because it is not known which parts of the index are still there.
  std::string_view set_aside;
};

// The count is 2 when both tables are there, so the check answers 0; with one or none left it is
// below 2, and the index is rebuilt if its migration is recorded. Dropping an FTS5 table takes its
// side tables along, so the separate drops for `_data`, `_idx`, `_docsize` and `_config` matter
// when the main table is gone but those remain.
constexpr LocalSearchIndex kProductSearch{
    "0050_product_search",
    "SELECT EXISTS(SELECT 1 FROM _migrations WHERE name = ?1)\n"
    "            AND (SELECT count(*) FROM sqlite_master WHERE type = 'table'\n"
    "                 AND name IN ('product_search', 'product_search_rows')) < 2",
    "DROP TRIGGER IF EXISTS trg_products_search_insert;\n"
    "DROP TRIGGER IF EXISTS trg_products_search_update;\n"
    "DROP TRIGGER IF EXISTS trg_products_search_delete;\n"
    "DROP INDEX IF EXISTS idx_products_manufacturer_id;\n"
    "DROP INDEX IF EXISTS idx_products_master_id;\n"
    "DROP INDEX IF EXISTS idx_products_lower_name;\n"
    "DROP TABLE IF EXISTS product_search;\n"
    "DROP TABLE IF EXISTS product_search_data;\n"
    "DROP TABLE IF EXISTS product_search_idx;\n"
    "DROP TABLE IF EXISTS product_search_docsize;\n"
    "DROP TABLE IF EXISTS product_search_config;\n"
    "DROP TABLE IF EXISTS product_search_rows;"};

// Dropping a table removes only the triggers attached to it, so triggers that sit on other tables
// are dropped by name.
constexpr LocalSearchIndex kNameSearch{
    "0052_name_search",
    "SELECT EXISTS(SELECT 1 FROM _migrations WHERE name = ?1)\n"
    "            AND (SELECT count(*) FROM sqlite_master WHERE type = 'table'\n"
    "                 AND name IN ('name_search', 'name_search_rows')) < 2",
    "DROP TRIGGER IF EXISTS trg_manufacturers_name_search_insert;\n"
    "DROP TRIGGER IF EXISTS trg_manufacturers_name_search_update;\n"
    "DROP TRIGGER IF EXISTS trg_manufacturers_name_search_delete;\n"
    "DROP TRIGGER IF EXISTS trg_generics_name_search_insert;\n"
    "DROP TRIGGER IF EXISTS trg_generics_name_search_update;\n"
    "DROP TRIGGER IF EXISTS trg_generics_name_search_delete;\n"
    "DROP TRIGGER IF EXISTS trg_products_name_search_insert;\n"
    "DROP TRIGGER IF EXISTS trg_products_name_search_update;\n"
    "DROP TRIGGER IF EXISTS trg_products_name_search_delete;\n"
    "DROP TABLE IF EXISTS name_search;\n"
    "DROP TABLE IF EXISTS name_search_data;\n"
    "DROP TABLE IF EXISTS name_search_idx;\n"
    "DROP TABLE IF EXISTS name_search_docsize;\n"
    "DROP TABLE IF EXISTS name_search_config;\n"
    "DROP TABLE IF EXISTS name_search_rows;"};

constexpr LocalSearchIndex kLocalSearchIndexes[] = {kProductSearch, kNameSearch};

constexpr std::string_view kCashBookMigration = "0042_cash_book";
constexpr std::string_view kSyncTriggersSuffix = "_sync_triggers";
// The marker starts with `--`, which SQL reads as a comment, so a text holding it can be run whole
// or cut into pieces.
constexpr std::string_view kBreakpoint = "--> statement-breakpoint";
constexpr std::string_view kCashEntriesTriggerMark = "trg_cash_entries_";

std::int64_t epoch_ms_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A system clock set before 1970 gives 0, not a negative time.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Runs a one-row, one-column query answering 0 or 1; `name` binds ?1 when given.
Result<bool, StoreDbError> query_flag(sqlite3* db, std::string_view sql,
                                      std::optional<std::string_view> name = std::nullopt) {
  auto stmt = prepare_statement(db, sql);
  if (!stmt.ok()) return err(std::move(stmt).error());
  sqlite3_stmt* s = stmt.value().get();
  if (name) sqlite3_bind_text64(s, 1, name->data(), name->size(), SQLITE_STATIC, SQLITE_UTF8);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return sqlite3_column_int64(s, 0) != 0;
  // A query that yields no row counts as false.
  if (rc == SQLITE_DONE) return false;
  return err(store_db_error_from_connection(db, rc));
}

// Runs in the same transaction as the migration's SQL, so the change and its record stay or vanish
// together.
Result<void, StoreDbError> record_applied(sqlite3* db, std::string_view name, std::int64_t applied_at) {
  auto stmt = prepare_statement(db, "INSERT INTO _migrations (name, applied_at) VALUES (?1, ?2)");
  if (!stmt.ok()) return err(std::move(stmt).error());
  sqlite3_stmt* s = stmt.value().get();
  sqlite3_bind_text64(s, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
  sqlite3_bind_int64(s, 2, applied_at);
  int rc = sqlite3_step(s);
  if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return {};
}

// The pointer leads into the caller's span and is valid only as long as that is; null means the
// name is not in the set.
const Migration* find_migration(std::span<const Migration> migrations, std::string_view name) {
  for (const Migration& m : migrations) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Compares names and does not rely on position: of `0040_sync_triggers` and `0051_sync_triggers`
// it picks the second in either order.
const Migration* last_sync_triggers(std::span<const Migration> migrations) {
  const Migration* last = nullptr;
  for (const Migration& m : migrations) {
    if (m.name.ends_with(kSyncTriggersSuffix) && (last == nullptr || m.name > last->name)) last = &m;
  }
  return last;
}

// Rebuilds a `cash_entries` table made before it had `ref_id`, keeping every row, inside the
// caller's transaction.
Result<void, StoreDbError> repair_cash_entries(sqlite3* db, std::span<const Migration> migrations) {
  const Migration* cash_book = find_migration(migrations, kCashBookMigration);
  const Migration* sync = last_sync_triggers(migrations);
  // The build refuses an embedded set without them; only a partial fixture set gets here.
  if (cash_book == nullptr) {
    return err(StoreDbError::sqlite("cash_entries needs rebuilding but 0042_cash_book is not in the migration set"));
  }
  if (sync == nullptr) {
    return err(StoreDbError::sqlite("cash_entries needs rebuilding but no sync triggers migration is in the set"));
  }
  // The order matters: the old table gives up its name, the migration creates the new one, and the
  // rows are copied back before the sync triggers below are made, so those do not fire for the
  // copied rows.
  if (auto r = exec_batch(db, kCashEntriesSetAside); !r.ok()) return r;
  if (auto r = exec_batch(db, cash_book->sql); !r.ok()) return r;
  if (auto r = exec_batch(db, kCashEntriesCopyBack); !r.ok()) return r;
  std::string_view rest = sync->sql;
  while (true) {
    std::size_t cut = rest.find(kBreakpoint);
    std::string_view piece = rest.substr(0, cut);
    // Only the pieces naming a cash entries trigger are run; the rest of that migration is not
    // repeated.
    if (piece.find(kCashEntriesTriggerMark) != std::string_view::npos) {
      if (auto r = exec_batch(db, piece); !r.ok()) return r;
    }
    // Tested after the piece was handled, so the text behind the last marker is not lost. For `A`,
    // marker, `B`, the first pass handles `A`; the second finds no marker, takes all of `B` and
    // ends.
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + kBreakpoint.size());
  }
  return {};
}

// Builds a search index again when its migration ran but its tables are missing, inside the
// caller's transaction. Sets without that migration have nothing to rebuild.
Result<void, StoreDbError> rebuild_missing_search_index(sqlite3* db, std::span<const Migration> migrations,
                                                        const LocalSearchIndex& index) {
  const Migration* made_by = find_migration(migrations, index.migration);
  if (made_by == nullptr) return {};
  auto missing = query_flag(db, index.missing, made_by->name);
  if (!missing.ok()) return err(std::move(missing).error());
  if (!missing.value()) return {};
  if (auto r = exec_batch(db, index.set_aside); !r.ok()) return r;
  // Nothing is recorded here: the name is already in `_migrations`, and a second insert would
  // break its primary key.
  return exec_batch(db, made_by->sql);
}

// Expects an open transaction and ends it only on success. Every early return leaves it to the
// caller to roll back.
Result<std::vector<std::string>, StoreDbError> apply_in_transaction(
    sqlite3* db, std::span<const Migration> migrations, std::int64_t applied_at) {
  std::vector<std::string> applied;
  for (const Migration& m : migrations) {
    // Asked afresh for each migration, so a name that occurs twice in the set is run once: the
    // second time, its record from this transaction is found.
    auto known = query_flag(db, "SELECT EXISTS(SELECT 1 FROM _migrations WHERE name = ?1)", m.name);
    if (!known.ok()) return err(std::move(known).error());
    if (known.value()) continue;
    if (auto r = exec_batch(db, m.sql); !r.ok()) return err(std::move(r).error());
    if (auto r = record_applied(db, m.name, applied_at); !r.ok()) return err(std::move(r).error());
    applied.emplace_back(m.name);
  }
  // Comes after the loop, so an index whose migration has just run already has its tables and is
  // not built twice.
  for (const LocalSearchIndex& index : kLocalSearchIndexes) {
    if (auto r = rebuild_missing_search_index(db, migrations, index); !r.ok()) return err(std::move(r).error());
  }
  auto needs_repair = query_flag(db, kCashEntriesNeedRepair);
  if (!needs_repair.ok()) return err(std::move(needs_repair).error());
  if (needs_repair.value()) {
    if (auto r = repair_cash_entries(db, migrations); !r.ok()) return err(std::move(r).error());
  }
  if (auto r = exec_batch(db, "COMMIT"); !r.ok()) return err(std::move(r).error());
  return applied;
}

}  // namespace

Result<std::vector<std::string>, StoreDbError> run_migrations(StoreConnection& conn,
                                                              std::span<const Migration> migrations) {
  sqlite3* db = conn.handle();
  // Being outside the transaction, this table stays even when the run is rolled back.
  if (auto r = exec_batch(db, kCreateMigrationsTable); !r.ok()) return err(std::move(r).error());
  const std::int64_t applied_at = epoch_ms_now();
  if (auto r = exec_batch(db, "BEGIN DEFERRED"); !r.ok()) return err(std::move(r).error());
  auto applied = apply_in_transaction(db, migrations, applied_at);
  // A failed statement, bookkeeping row, repair or COMMIT leaves the transaction open (or the
  // library already ended it); either way nothing of this run may stay.
  if (!applied.ok()) rollback_if_open(db);
  return applied;
}

Result<bool, StoreDbError> has_pending_migrations(StoreConnection& conn,
                                                  std::span<const Migration> migrations) {
  sqlite3* db = conn.handle();
  auto has_table = query_flag(
      db, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_migrations')");
  // Passes on a failed query as well as a plain false.
  if (!has_table.ok() || !has_table.value()) return has_table;
  for (const Migration& m : migrations) {
    auto known = query_flag(db, "SELECT EXISTS(SELECT 1 FROM _migrations WHERE name = ?1)", m.name);
    if (!known.ok()) return err(std::move(known).error());
    if (!known.value()) return true;
  }
  return false;
}

}  // namespace qiv
