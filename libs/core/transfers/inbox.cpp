/*
 * Keeps a local table of transfers on their way to this store and takes a row from listed, to
 * claimed with a payload, to completed. A refresh rewrites the listing columns inside a savepoint
 * and leaves payloads and completion times alone. The payload readers go through cached_payload,
 * which settles whether a row is missing, completed or not yet claimed before its text is checked
 * as JSON. The functions work on the connection and store id held in DbState, and lookups filter
 * by that id, so another store's row reads as absent. Statement errors come back as AppError,
 * except in read_client_branches, which answers with no value.
 */
#include "libs/core/transfers/inbox.h"

#include <array>
#include <span>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "libs/core/common/integer_text.h"
#include "libs/core/records/json.h"
#include "libs/core/store/app_meta.h"
#include "libs/core/transfers/records.h"
#include "libs/platform/json_text.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

// The list and its time are stored under separate keys. read_client_branches looks at the list
// alone, so the stored time has no say there in whether the cached list is used.
constexpr std::string_view kBranchesKey = "client_branches";
constexpr std::string_view kBranchesAtKey = "client_branches_at";

// ?1 id, ?2 store, ?3 number, ?4 from store, ?5 its name, ?6 sent, ?7 registered, ?8 total,
// ?9 claim time or NULL, ?10 now. The payload and the completion time are never touched.
constexpr const char* kRefreshUpsertSql =
    "INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, from_store_name, sent_at, "
    "registered_at, total_cost, claimed_at, cached_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(id) DO UPDATE SET transfer_no = excluded.transfer_no, from_store_id = excluded.from_store_id, "
    "from_store_name = excluded.from_store_name, sent_at = excluded.sent_at, "
    "registered_at = excluded.registered_at, total_cost = excluded.total_cost, cached_at = excluded.cached_at, "
    "claimed_at = COALESCE(incoming_transfers.claimed_at, excluded.claimed_at) "
    "WHERE incoming_transfers.store_id = excluded.store_id";

// Unopened rows that the fetch of ?2 did not list.
constexpr const char* kRefreshDeleteSql =
    "DELETE FROM incoming_transfers WHERE store_id = ?1 AND payload_json IS NULL AND claimed_at IS NULL "
    "AND completed_at IS NULL AND cached_at < ?2";

// Whether a payload is kept is read from its type alone: a test of the value itself reads the
// whole payload (hundreds of kilobytes of overflow pages for a claimed transfer) for every
// claimed row at every listing, which the open transfers screen asks for every few seconds.
constexpr const char* kListSql =
    "SELECT id, transfer_no, from_store_id, from_store_name, sent_at, total_cost, "
    "(typeof(payload_json) <> 'null' OR claimed_at IS NOT NULL), (completed_at IS NOT NULL), claimed_at "
    "FROM incoming_transfers WHERE store_id = ?1 ORDER BY sent_at, registered_at, id";

// The completion time is selected beside the payload because completing a row does not clear its
// payload. cached_payload must therefore test the time before it hands out the text.
constexpr const char* kGetSql =
    "SELECT payload_json, completed_at FROM incoming_transfers WHERE id = ?1 AND store_id = ?2";

// ?1 id, ?2 store, ?3 number, ?4 from store, ?5 its name, ?6 sent, ?7 registered, ?8 total,
// ?9 payload, ?10 now.
constexpr const char* kClaimSql =
    "INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, from_store_name, sent_at, "
    "registered_at, total_cost, payload_json, claimed_at, cached_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10) "
    "ON CONFLICT(id) DO UPDATE SET payload_json = excluded.payload_json, claimed_at = excluded.claimed_at";

constexpr const char* kCompletedAtSql = "SELECT completed_at FROM incoming_transfers WHERE id = ?1 AND store_id = ?2";

constexpr const char* kReceiptSql =
    "SELECT from_store_id, from_store_name, total_cost_received FROM stock_transfer_receipts "
    "WHERE transfer_id = ?1 AND store_id = ?2 AND deleted_at IS NULL LIMIT 1";

// ?1 id, ?2 store, ?3 from store, ?4 its name, ?5 total, ?6 now.
constexpr const char* kCompletionSql =
    "INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, from_store_name, sent_at, "
    "registered_at, total_cost, completed_at, cached_at) VALUES (?1, ?2, '', ?3, ?4, 0, 0, ?5, ?6, ?6) "
    "ON CONFLICT(id) DO UPDATE SET completed_at = excluded.completed_at";

// Two receipts created at the same moment are told apart by the larger id, so repeated reads
// settle on the same one.
constexpr const char* kReceiptSummarySql =
    "SELECT total_cost_received, total_cost_lost FROM stock_transfer_receipts "
    "WHERE transfer_id = ?1 AND store_id = ?2 AND deleted_at IS NULL ORDER BY created_at DESC, id DESC LIMIT 1";

// Parameters are matched by position, so an array must follow the ?1, ?2 order of its statement.
// Only success or failure is passed on: an upsert that its WHERE clause turns into no change also
// counts as success.
Result<void, AppError> exec(StoreConnection& conn, const char* sql, std::span<const ServiceParam> params) {
  auto ran = execute_with_params(conn, sql, params);
  if (!ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

Result<void, AppError> exec(StoreConnection& conn, const char* sql) {
  auto ran = execute_sql(conn, sql);
  if (!ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

// Undoes the refresh's writes and closes its savepoint. When the savepoint was the outermost
// transaction and cannot be closed, the transaction is rolled back: left open on the one
// connection, it would fail every later write plan's BEGIN until the program restarts.
void abandon_refresh(StoreConnection& conn) {
  (void)execute_sql(conn, "ROLLBACK TO transfer_inbox");
  (void)execute_sql(conn, "RELEASE transfer_inbox");
}

// Stops at the first failing statement with earlier rows already written, so it must run inside
// the caller's savepoint. With an empty item list the loop does nothing, and the delete clears the
// store's unopened rows that were cached before now.
Result<void, AppError> refresh_rows(StoreConnection& conn, const std::string& store_id,
                                    const std::vector<TransferInboxItem>& items, std::int64_t now) {
  for (const TransferInboxItem& item : items) {
    // Left unset, this is bound as NULL and the upsert keeps whatever claim time the row has. An
    // item claimed without a time gets now, but COALESCE prefers the stored one: a row claimed at
    // 900 stays at 900 when the item says 1200.
    ServiceParam claimed_at;
    if (item.claimed) claimed_at = item.claimed_at.value_or(now);
    const std::array<ServiceParam, 10> params{item.id,          store_id,      item.transfer_no, item.from_store_id,
                                              item.from_store_name, item.sent_at, item.registered_at,
                                              item.total_cost,  std::move(claimed_at), now};
    if (auto upserted = exec(conn, kRefreshUpsertSql, params); !upserted) return upserted;
  }
  // The same now has to stamp the upserts and bound the delete. With now at 5000, a listed row has
  // just been given cached_at 5000 and is not below the bound, while an unlisted one from 4000 is
  // removed. A bound later than the stamps would delete unopened rows just written.
  const std::array<ServiceParam, 2> params{store_id, now};
  return exec(conn, kRefreshDeleteSql, params);
}

}  // namespace

Result<void, AppError> refresh_incoming_transfers(DbState& db, const std::vector<TransferInboxItem>& items,
                                                  std::int64_t now) {
  if (!database_open(db)) return err(AppError::database_locked());
  StoreConnection& conn = *db.connection;
  // A savepoint works both on its own, where it starts a transaction, and inside one that is
  // already open, where BEGIN would fail. If it cannot be opened there is nothing to undo.
  if (auto opened = exec(conn, "SAVEPOINT transfer_inbox"); !opened) return opened;
  if (auto written = refresh_rows(conn, *db.store_id, items, now); !written) {
    // ROLLBACK TO takes back the writes but leaves the savepoint on the stack, so abandon_refresh
    // releases it as well. It ignores its own results, and the caller still gets the error that
    // stopped the refresh.
    abandon_refresh(conn);
    return written;
  }
  // Releasing an outermost savepoint is the commit, so it can fail even though all the rows were
  // written, for instance while another connection holds a lock.
  if (auto released = exec(conn, "RELEASE transfer_inbox"); !released) {
    abandon_refresh(conn);
    // SQLite reports 0 here while a transaction is still open. In that case the second release did
    // not end it either, and a full ROLLBACK is what frees the connection.
    if (sqlite3_get_autocommit(conn.handle()) == 0) (void)execute_sql(conn, "ROLLBACK");
    return released;
  }
  return {};
}

// The two flags are independent. A row made by record_transfer_completion has neither payload nor
// claim time, so it is listed as completed but not claimed.
Result<std::vector<TransferInboxItem>, AppError> list_incoming_transfers(DbState& db) {
  if (!database_open(db)) return err(AppError::database_locked());
  const std::array<ServiceParam, 1> params{*db.store_id};
  auto rows = query_list<TransferInboxItem>(
      *db.connection, kListSql, params, [](const ServiceRow& row) -> Result<TransferInboxItem, StoreDbError> {
        TransferInboxItem item;
        // Column numbers follow the select order of kListSql, so a column added in the middle of
        // that statement shifts the later ones here.
        auto id = row.text(0);
        auto no = row.text(1);
        auto from_id = row.text(2);
        auto from_name = row.text(3);
        auto sent_at = row.integer(4);
        auto total = row.integer(5);
        auto claimed = row.flag(6);
        auto completed = row.flag(7);
        auto claimed_at = row.optional_integer(8);
        // Each result is tested before its value is taken. One unreadable column fails the whole
        // listing instead of leaving that row out.
        if (!id.ok()) return err(std::move(id).error());
        if (!no.ok()) return err(std::move(no).error());
        if (!from_id.ok()) return err(std::move(from_id).error());
        if (!from_name.ok()) return err(std::move(from_name).error());
        if (!sent_at.ok()) return err(std::move(sent_at).error());
        if (!total.ok()) return err(std::move(total).error());
        if (!claimed.ok()) return err(std::move(claimed).error());
        if (!completed.ok()) return err(std::move(completed).error());
        if (!claimed_at.ok()) return err(std::move(claimed_at).error());
        item.id = std::move(id).value();
        item.transfer_no = std::move(no).value();
        item.from_store_id = std::move(from_id).value();
        item.from_store_name = std::move(from_name).value();
        item.sent_at = sent_at.value();
        item.total_cost = total.value();
        item.claimed = claimed.value();
        item.completed = completed.value();
        // Stays empty when the column is NULL, which is the normal state of a row that was listed
        // but not opened.
        item.claimed_at = claimed_at.value();
        return item;
      });
  if (!rows.ok()) return err(AppError::from(rows.error()));
  return std::move(rows).value();
}

namespace {

// The cached payload text of a row that is neither missing nor completed; none before a claim.
Result<std::optional<std::string>, AppError> cached_payload(DbState& db, std::string_view transfer_id) {
  if (!database_open(db)) return err(AppError::database_locked());
  struct Cached {
    std::optional<std::string> payload;
    bool completed = false;
  };
  const std::array<ServiceParam, 2> params{std::string(transfer_id), *db.store_id};
  // Both columns may be NULL, hence the optional reads: a NULL payload means no claim has stored
  // one, and a NULL time means not completed.
  auto row = query_one<Cached>(*db.connection, kGetSql, params,
                               [](const ServiceRow& r) -> Result<Cached, StoreDbError> {
                                 auto payload = r.optional_text(0);
                                 auto completed_at = r.optional_integer(1);
                                 if (!payload.ok()) return err(std::move(payload).error());
                                 if (!completed_at.ok()) return err(std::move(completed_at).error());
                                 return Cached{std::move(payload).value(), completed_at.value().has_value()};
                               });
  if (!row.ok()) return err(AppError::from(row.error()));
  // The query filters by store as well as id, so a transfer cached for another store ends here
  // too.
  if (!row.value().found()) return err(AppError::transfer_not_in_inbox());
  const Cached& cached = row.value().value();
  // Completion is tested before the payload, so a completed row is refused whether or not it still
  // holds its text.
  if (cached.completed) return err(AppError::transfer_already_received());
  return cached.payload;
}

// Takes every event and keeps none: reading the text is the check.
class NoEvents final : public JsonTextEvents {
 public:
  void null() override {}
  void boolean(bool) override {}
  void number_integer(std::int64_t) override {}
  void number_unsigned(std::uint64_t) override {}
  void number_float(double) override {}
  void string(std::string&) override {}
  void start_object() override {}
  void key(std::string&) override {}
  void end_object() override {}
  void start_array() override {}
  void end_array() override {}
};

}  // namespace

Result<std::optional<Json>, AppError> get_incoming_transfer(DbState& db, std::string_view transfer_id) {
  auto cached = cached_payload(db, transfer_id);
  if (!cached.ok()) return err(std::move(cached).error());
  // An unclaimed row is a success with no value, which callers must keep apart from the errors for
  // a missing or completed row.
  if (!cached.value()) return std::optional<Json>();
  // The text is parsed anew on each call, and a failure leaves the stored row as it is.
  RecordResult<Json> payload = parse_record_text(*cached.value());
  if (!payload.ok()) return err(transfer_payload_error(payload.error()));
  return std::optional<Json>(std::move(payload).value());
}

Result<std::optional<std::string>, AppError> get_incoming_transfer_text(DbState& db, std::string_view transfer_id) {
  auto cached = cached_payload(db, transfer_id);
  if (!cached.ok()) return err(std::move(cached).error());
  if (!cached.value()) return std::optional<std::string>();
  NoEvents events;
  // Checks the whole text, including how deeply it is nested, without building a value tree. Only
  // a text that fails goes through the slower value reader.
  if (!json_text_read_strict(*cached.value(), kJsonNestingLimit, events).ok()) {
    // Read again only to say why, in the words the value reader uses.
    RecordResult<Json> payload = parse_record_text(*cached.value());
    // The two readers are separate code, so the second might accept what the first refused. The
    // fixed word covers that case, and the text is still refused.
    return err(transfer_payload_error(payload.ok() ? std::string("unreadable") : payload.error()));
  }
  return std::move(cached).value();
}

// For a row already in the inbox the conflict clause of kClaimSql changes only the payload and the
// claim time. The name, times and total worked out here matter only when the claim has to insert
// the row. Claiming again replaces both values, unlike a refresh, which keeps the earlier claim
// time.
Result<void, AppError> cache_claimed_transfer(DbState& db, const ClaimedTransfer& claimed, std::int64_t now) {
  if (!db.store_id) return err(AppError::database_locked());
  const Json& payload = claimed.payload;
  const TransferState& state = claimed.state;
  std::string from_name;
  if (payload.is_object()) {
    auto name = payload.find("fromStoreName");
    // A missing name, or one that is not a string, is stored as empty text and does not fail the
    // claim.
    if (name != payload.end() && name->is_string()) from_name = name->get<std::string>();
  }
  // The times fall back in a chain. With now at 2000 and neither time known, both become 2000;
  // with a registration time of 1500 and no sentAt, both become 1500.
  const std::int64_t registered_at = state.registered_at.value_or(now);
  const std::int64_t sent_at = json_i64_member(payload, "sentAt").value_or(registered_at);
  const std::int64_t total = json_i64_member(payload, "totalCost").value_or(0);
  // This text is what get_incoming_transfer_text later returns unchanged, so the form written here
  // is the form its callers see.
  std::string payload_text = record_text(payload);
  if (!db.connection) return err(AppError::database_locked());
  // The last value is used twice by the statement, as claim time and as cache time.
  const std::array<ServiceParam, 10> params{state.id,    *db.store_id,  state.transfer_no, state.from_store_id,
                                            std::move(from_name), sent_at, registered_at, total,
                                            std::move(payload_text), now};
  return exec(*db.connection, kClaimSql, params);
}

Result<std::optional<std::int64_t>, AppError> transfer_completed_at(DbState& db, std::string_view transfer_id) {
  if (!database_open(db)) return err(AppError::database_locked());
  const std::array<ServiceParam, 2> params{std::string(transfer_id), *db.store_id};
  // There are two levels of absence: the query may find no row, and a row it finds may hold NULL.
  // The caller sees both as no completion time.
  auto row = query_one<std::optional<std::int64_t>>(
      *db.connection, kCompletedAtSql, params,
      [](const ServiceRow& r) -> Result<std::optional<std::int64_t>, StoreDbError> { return r.optional_integer(0); });
  if (!row.ok()) return err(AppError::from(row.error()));
  if (!row.value().found()) return std::optional<std::int64_t>();
  return row.value().value();
}

// Reads the local receipt first, but its values count only if the inbox has no row. An existing
// row with a total of 700 keeps it when the receipt says 650, and just its completion time is set.
// Confirming again moves that time to the new now.
Result<void, AppError> record_transfer_completion(DbState& db, std::string_view transfer_id, std::int64_t now) {
  if (!database_open(db)) return err(AppError::database_locked());
  struct From {
    std::string store_id;
    std::string name;
    std::int64_t received = 0;
  };
  const std::array<ServiceParam, 2> key{std::string(transfer_id), *db.store_id};
  auto receipt = query_one<From>(*db.connection, kReceiptSql, key,
                                 [](const ServiceRow& r) -> Result<From, StoreDbError> {
                                   auto id = r.text(0);
                                   auto name = r.text(1);
                                   auto received = r.integer(2);
                                   if (!id.ok()) return err(std::move(id).error());
                                   if (!name.ok()) return err(std::move(name).error());
                                   if (!received.ok()) return err(std::move(received).error());
                                   return From{std::move(id).value(), std::move(name).value(), received.value()};
                                 });
  if (!receipt.ok()) return err(AppError::from(receipt.error()));
  // Without a receipt the completion is still recorded, with an empty sender and a total of 0. A
  // row inserted here also has an empty number and a sending time of 0, so it sorts ahead of rows
  // with real times. The refresh's delete spares it because its completion time is set.
  From from = receipt.value().found() ? std::move(receipt).value().value() : From{};
  const std::array<ServiceParam, 6> params{std::string(transfer_id), *db.store_id, std::move(from.store_id),
                                           std::move(from.name),     from.received, now};
  return exec(*db.connection, kCompletionSql, params);
}

Result<Json, AppError> local_receipt_summary(DbState& db, std::string_view transfer_id) {
  if (!database_open(db)) return err(AppError::database_locked());
  const std::array<ServiceParam, 2> params{std::string(transfer_id), *db.store_id};
  auto row = query_one<Json>(*db.connection, kReceiptSummarySql, params,
                             [](const ServiceRow& r) -> Result<Json, StoreDbError> {
                               auto received = r.integer(0);
                               auto lost = r.integer(1);
                               if (!received.ok()) return err(std::move(received).error());
                               if (!lost.ok()) return err(std::move(lost).error());
                               // Uses the same builder as the summaries sent with completions, so
                               // both have the same keys.
                               return receipt_summary(received.value(), lost.value());
                             });
  if (!row.ok()) return err(AppError::from(row.error()));
  if (!row.value().found()) return err(AppError::transfer_not_received());
  return std::move(row).value().value();
}

Result<void, AppError> save_client_branches(DbState& db, const std::vector<Branch>& branches, std::int64_t now) {
  if (!database_open(db)) return err(AppError::database_locked());
  // If the list is saved and the time then fails, the new list stays beside the old time unless
  // the caller wraps both writes in a transaction.
  if (auto saved = set_app_meta(db, kBranchesKey, branches_text(branches)); !saved) return saved;
  return set_app_meta(db, kBranchesAtKey, i64_to_string(now));
}

// A locked database, a missing key and an unreadable list all give the same empty answer, so a
// caller cannot tell which one happened. A stored empty list that reads well is a value, not an
// absence.
std::optional<std::vector<Branch>> read_client_branches(DbState& db) {
  if (!database_open(db)) return std::nullopt;
  std::optional<std::string> text = get_app_meta(db, kBranchesKey);
  if (!text) return std::nullopt;
  RecordResult<std::vector<Branch>> branches = read_branch_list_text(*text);
  if (!branches.ok()) return std::nullopt;
  return std::move(branches).value();
}

}  // namespace qiv
