#include "libs/core/fiscal/recovery.h"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libs/core/common/clock.h"
#include "libs/core/common/log.h"
#include "libs/core/common/private_file.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/fiscal/queue.h"
#include "libs/platform/unicode_text.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

constexpr std::string_view kStoreAuthoritySql = "SELECT fiscal_authority FROM store WHERE store_id = ?1";

// The rows a journal line can still accept: every live row of the store but the accepted ones
// (the status check constraint lists the others, which lets the status index serve the read).
constexpr std::string_view kOpenRowsSql =
    "SELECT id, status, authority, doc_type, doc_id FROM fiscal_submissions "
    "WHERE store_id = ?1 AND status IN ('queued', 'sending', 'rejected', 'needs_check', 'before_go_live') "
    "AND deleted_at IS NULL";

constexpr std::string_view kStaleSendingSql =
    "UPDATE fiscal_submissions SET status = ?2, updated_at = ?3\n"
    " WHERE store_id = ?1 AND status = 'sending' AND sent_at IS NOT NULL AND sent_at < ?4";

// Only mirrors that differ are written: every write of a sale or return queues it for the
// cloud, and these run at every open.
constexpr std::string_view kSaleMirrorSql =
    "UPDATE sales SET fbr_status = ?2 WHERE id IN (SELECT doc_id FROM fiscal_submissions WHERE store_id = ?1 AND "
    "doc_type = ?3 AND status = ?2) AND fbr_status IS NOT ?2";
constexpr std::string_view kReturnMirrorSql =
    "UPDATE sale_returns SET fbr_status = ?2 WHERE id IN (SELECT doc_id FROM fiscal_submissions WHERE store_id = ?1 "
    "AND doc_type = ?3 AND status = ?2) AND fbr_status IS NOT ?2";

constexpr std::int64_t kEveryRow = std::numeric_limits<std::int64_t>::max();

// A row the replay may accept, as the line-by-line read would see it; `unreadable` holds the
// read error of a row with a column that is not text, answered only when a line reaches it.
struct OpenRow {
  std::string status;
  std::string authority;
  std::string doc_type;
  std::string doc_id;
  std::optional<StoreDbError> unreadable;
};

using OpenRows = std::unordered_map<std::string, OpenRow>;

// Read once per replay: a years-long journal must not cost a statement per line.
Result<OpenRows, AppError> read_open_rows(StoreConnection& conn, const std::string& store_id) {
  OpenRows rows;
  std::array<ServiceParam, 1> params{ServiceParam(store_id)};
  auto ran = run_service_rows(conn, kOpenRowsSql, params, false,
                              [&](const ServiceRow& r) -> Result<void, StoreDbError> {
                                auto id = r.text(0);
                                // The line-by-line read binds a text id, which such a row never matches.
                                if (!id.ok()) return {};
                                OpenRow row;
                                std::array<std::string*, 4> into{&row.status, &row.authority, &row.doc_type,
                                                                 &row.doc_id};
                                for (int i = 0; i < 4; ++i) {
                                  auto text = r.text(i + 1);
                                  if (!text.ok()) {
                                    row.unreadable = std::move(text).error();
                                    break;
                                  }
                                  *into[static_cast<std::size_t>(i)] = std::move(text).value();
                                }
                                rows.emplace(std::move(id).value(), std::move(row));
                                return {};
                              });
  if (!ran.ok()) return err(AppError::from(ran.error()));
  return rows;
}

// The store's authority; none for no row or NULL.
Result<std::optional<std::string>, AppError> read_store_authority(StoreConnection& conn, const std::string& store_id) {
  std::array<ServiceParam, 1> params{ServiceParam(store_id)};
  auto row = query_one<std::optional<std::string>>(conn, kStoreAuthoritySql, params,
                                                   [](const ServiceRow& r) { return r.optional_text(0); });
  if (!row.ok()) return err(AppError::from(row.error()));
  if (!row.value().found()) return std::optional<std::string>();
  return std::move(row).value().value();
}

// The whole journal, or none when it cannot be read (nothing to replay then).
std::optional<std::string> read_journal_bytes(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

// Sets `to` on the sale and return of every row of the store that holds it: sales first.
Result<void, AppError> refresh_mirrors(DbState& db, const std::string& store_id, std::string_view to) {
  const std::pair<std::string_view, const char*> mirrors[] = {{kSaleMirrorSql, "sale"},
                                                              {kReturnMirrorSql, "sale_return"}};
  for (const auto& [sql, doc_type] : mirrors) {
    if (!database_open(db)) return err(AppError::database_locked());
    std::array<ServiceParam, 3> params{ServiceParam(store_id), ServiceParam(std::string(to)),
                                       ServiceParam(std::string(doc_type))};
    if (auto ran = execute_with_params(*db.connection, sql, params); !ran.ok()) {
      return err(AppError::from(ran.error()));
    }
  }
  return {};
}

const char* release_status(const DbState& db) { return db.fiscal_resubmit_safe ? "queued" : "needs_check"; }

}  // namespace

Result<void, AppError> fiscal_startup_recovery(DbState& db) {
  if (!database_open(db)) return {};
  const std::int64_t now = now_ms();
  if (auto replayed = replay_fiscal_journal(db, now); !replayed.ok()) return replayed;
  return fiscal_reset_statuses(db, {"sending"}, release_status(db), kEveryRow, now);
}

Result<void, AppError> fiscal_restore_recovery(DbState& db, std::int64_t now_ms) {
  if (!database_open(db)) return {};
  if (auto replayed = replay_fiscal_journal(db, now_ms); !replayed.ok()) return replayed;
  // Without a safe resend a queued row of the older copy may already have gone from the
  // database the restore replaced: it is looked up rather than sent twice.
  if (db.fiscal_resubmit_safe) return fiscal_reset_statuses(db, {"sending"}, "queued", now_ms, now_ms);
  return fiscal_reset_statuses(db, {"queued", "sending"}, "needs_check", now_ms, now_ms);
}

Result<void, AppError> replay_fiscal_journal(DbState& db, std::int64_t time_ms) {
  if (!db.store_id) return err(AppError::database_locked());
  // Each line is checked on its own, invalid UTF-8 included: a crash during an append can cut
  // a character at the tail, and that must cost only the torn line, never the whole journal.
  const std::optional<std::string> journal = read_journal_bytes(fiscal_journal_path(db.data_dir));
  if (!journal) return {};
  if (!db.connection) return err(AppError::database_locked());
  const std::string store_id = *db.store_id;

  auto authority_read = read_store_authority(*db.connection, store_id);
  if (!authority_read.ok()) return err(std::move(authority_read).error());
  const std::optional<std::string> authority = std::move(authority_read).value();
  const bool reporting = authority && !authority->empty();

  std::optional<OpenRows> rows;  // read when the first line needs it
  // The acceptances to record, in journal order: one commit for them all, however many.
  std::vector<std::vector<PlanStep>> recordings;
  auto record_all = [&]() -> Result<void, AppError> {
    RecordedAnswers recorded = record_answers_together(db, recordings);
    if (recorded.refusal) return err(std::move(*recorded.refusal));
    return {};
  };
  const std::string_view text = *journal;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view trimmed = trim_white_space(raw);
    if (trimmed.empty()) continue;

    auto parsed = parse_journal_line(trimmed);
    if (!parsed.ok()) {
      log_warn(log_target::kFiscal, "skipping malformed fiscal journal line: " + parsed.error());
      continue;
    }
    const JournalLine line = std::move(parsed).value();
    if (line.status != "accepted") continue;
    // A sandbox answer never counts as reported: the test-mode resolution may have cleared its
    // row since, and replaying it would undo that at every open. A row whose sandbox answer was
    // lost before its write is simply sent again (or looked up).
    if (line.test_mode.value_or(0) != 0) continue;

    if (!database_open(db)) return err(AppError::database_locked());
    if (!rows) {
      auto read = read_open_rows(*db.connection, store_id);
      if (!read.ok()) return err(std::move(read).error());
      rows = std::move(read).value();
    }
    auto found = rows->find(line.submission_id);
    if (found == rows->end()) continue;  // accepted already, gone, deleted or another store's
    OpenRow& row = found->second;
    if (row.unreadable) {
      // The lines before it are still applied.
      if (auto recorded = record_all(); !recorded.ok()) return recorded;
      return err(AppError::from(*row.unreadable));
    }
    if (row.status == "accepted" || !reporting || row.authority != *authority) continue;

    recordings.push_back(fiscal_outcome_steps(line.submission_id, row.doc_type, row.doc_id, "accepted",
                                              line.fiscal_invoice_no, line.qr_payload, std::nullopt, std::nullopt,
                                              false, time_ms));
    row.status = "accepted";
  }
  return record_all();
}

Result<void, AppError> fiscal_reset_statuses(DbState& db, const std::vector<std::string_view>& from,
                                             std::string_view to, std::int64_t cutoff, std::int64_t time_ms) {
  if (!db.store_id) return err(AppError::database_locked());
  std::string list;
  for (std::string_view status : from) {
    if (!list.empty()) list += ", ";
    list += quote_sql_string(status);
  }
  if (!database_open(db)) return err(AppError::database_locked());
  const std::string store_id = *db.store_id;
  const std::string sql = "UPDATE fiscal_submissions SET status = ?2, updated_at = ?3\n"
                          " WHERE store_id = ?1 AND status IN (" +
                          list + ") AND created_at < ?4 AND status <> 'accepted'";
  std::array<ServiceParam, 4> params{ServiceParam(store_id), ServiceParam(std::string(to)), ServiceParam(time_ms),
                                     ServiceParam(cutoff)};
  if (auto ran = execute_with_params(*db.connection, sql, params); !ran.ok()) return err(AppError::from(ran.error()));
  return refresh_mirrors(db, store_id, to);
}

Result<std::int64_t, AppError> fiscal_recover_stale_sending(DbState& db, std::int64_t now_ms) {
  if (!db.connection) return std::int64_t{0};
  if (!db.store_id) return err(AppError::database_locked());
  const std::string store_id = *db.store_id;
  const std::string to = release_status(db);
  std::array<ServiceParam, 4> params{ServiceParam(store_id), ServiceParam(to), ServiceParam(now_ms),
                                     ServiceParam(now_ms - kFiscalStaleSendingMs)};
  auto ran = execute_with_params(*db.connection, kStaleSendingSql, params);
  if (!ran.ok()) return err(AppError::from(ran.error()));
  const std::int64_t moved = ran.value();
  if (moved == 0) return std::int64_t{0};
  if (auto mirrored = refresh_mirrors(db, store_id, to); !mirrored.ok()) return err(std::move(mirrored).error());
  return moved;
}

}  // namespace qiv
