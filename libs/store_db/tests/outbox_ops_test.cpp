// The outbox statements of the cloud push on a migrated store, with outbox rows written by the
// real sync triggers (plans on the synced categories table); and the quoting and JSON-to-SQL
// helpers, checked by what SQLite itself makes of their output.
#include "libs/store_db/outbox_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/store_db/authorizer_guard.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sql_values.h"
#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

class OutboxOps : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::migrated_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
  }

  // Adds `count` categories cat-<first>… through one plan; the trigger writes one outbox row each.
  void add_categories(int first, int count) {
    ASSERT_EQ(testing::step_error(*conn_,
                                  "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
                                  "INSERT INTO categories (id, store_id, name, created_at, updated_at) "
                                  "SELECT 'cat-' || i, 'S1', 'Category ' || i, 1000, 1000 + i FROM n",
                                  json::array({first, first + count - 1})),
              "");
  }
  // Renames a category through a plan: one more outbox row for it. Answers that row's seq.
  std::int64_t rename_category(int n, const std::string& name) {
    EXPECT_EQ(testing::step_error(*conn_, "UPDATE categories SET name = ?1, updated_at = 5000 WHERE id = ?2",
                                  json::array({name, "cat-" + std::to_string(n)})),
              "");
    return last_seq();
  }
  std::int64_t last_seq() {
    return testing::scalar(*conn_, "SELECT COALESCE(max(seq), 0) FROM outbox").get<std::int64_t>();
  }
  // The seq of the category's first outbox row.
  std::int64_t seq_of(int n) {
    const json id = json::array({"cat-" + std::to_string(n)});
    return testing::rows(*conn_, "SELECT min(seq) FROM outbox WHERE row_id = ?", id)[0][0].get<std::int64_t>();
  }
  // [synced_at, last_error, attempts, parked] of one row.
  json state(std::int64_t seq) {
    return testing::rows(*conn_, "SELECT synced_at, last_error, attempts, parked FROM outbox WHERE seq = ?",
                         json::array({seq}))[0];
  }
  json synced_seqs() {
    return testing::rows(*conn_, "SELECT seq FROM outbox WHERE synced_at IS NOT NULL ORDER BY seq");
  }
  bool in_transaction() { return sqlite3_get_autocommit(conn_->handle()) == 0; }

  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

// What SQLite stores for a bound value: "typeof|quote".
std::string stored_as(StoreConnection& conn, const ServiceParam& value) {
  const ServiceParam params[] = {value};
  auto r = query_one<std::string>(conn, "SELECT typeof(?1) || '|' || quote(?1)", params,
                                  [](const ServiceRow& row) { return row.text(0); });
  EXPECT_TRUE(r.ok() && r.value().found());
  return r.ok() && r.value().found() ? r.value().value() : "error";
}

// The same through the SQL bridge's parameter rules: "refused" when check_sql_params refuses.
std::string bridge_stored_as(StoreConnection& conn, const json& value) {
  json params = json::array({value});
  if (!check_sql_params(params).ok()) return "refused";
  auto stmt = prepare_statement(conn.handle(), "SELECT typeof(?1) || '|' || quote(?1)");
  EXPECT_TRUE(stmt.ok());
  bind_json_params(stmt.value().get(), params);
  EXPECT_EQ(sqlite3_step(stmt.value().get()), SQLITE_ROW);
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt.value().get(), 0));
}

TEST_F(OutboxOps, QuotingAndJsonValuesFollowOneRule) {
  struct Quote {
    std::string text, identifier, literal;
  };
  const Quote quotes[] = {
      {"a\"b", "\"a\"\"b\"", "'a\"b'"},
      {"O'Neil", "\"O'Neil\"", "'O''Neil'"},
      {"", "\"\"", "''"},
      {"x'); DROP TABLE outbox; --", "\"x'); DROP TABLE outbox; --\"", "'x''); DROP TABLE outbox; --'"},
  };
  for (const Quote& q : quotes) {
    SCOPED_TRACE(q.text);
    EXPECT_EQ(quote_sql_identifier(q.text), q.identifier);
    EXPECT_EQ(quote_sql_string(q.text), q.literal);
    // SQLite reads each back as exactly the text: one string literal, one column name.
    const std::string sql = "SELECT " + quote_sql_string(q.text) + " AS " + quote_sql_identifier(q.text);
    auto stmt = prepare_statement(conn_->handle(), sql);
    ASSERT_TRUE(stmt.ok()) << stmt.error().message();
    ASSERT_EQ(sqlite3_step(stmt.value().get()), SQLITE_ROW);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt.value().get(), 0)), q.text);
    EXPECT_EQ(sqlite3_column_name(stmt.value().get(), 0), q.text);
  }

  struct Value {
    const char* json_text;
    const char* stored;  // by sql_value_from_json
    const char* bridge;  // by the bridge's parameter rules
  };
  const Value values[] = {
      {"null", "null|NULL", "null|NULL"},
      {"true", "integer|1", "integer|1"},
      {"false", "integer|0", "integer|0"},
      {"-1", "integer|-1", "integer|-1"},
      {"9223372036854775807", "integer|9223372036854775807", "integer|9223372036854775807"},
      {"-9223372036854775808", "integer|-9223372036854775808", "integer|-9223372036854775808"},
      {"9223372036854775808", "real|9.223372036854775808e+18", "real|9.223372036854775808e+18"},
      {"18446744073709551615", "real|1.844674407370955161e+19", "real|1.844674407370955161e+19"},
      {"1.5", "real|1.5", "real|1.5"},
      {"1e2", "real|100.0", "real|100.0"},
      {"\"O'Neil\"", "text|'O''Neil'", "text|'O''Neil'"},
      {R"({"b":1,"a":2})", R"(text|'{"a":2,"b":1}')", "refused"},
      {R"([1,{"z":null,"y":"é"},[]])", R"(text|'[1,{"y":"é","z":null},[]]')", "refused"},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.json_text);
    const json value = json::parse(v.json_text);
    EXPECT_EQ(stored_as(*conn_, sql_value_from_json(value)), v.stored);
    EXPECT_EQ(bridge_stored_as(*conn_, value), v.bridge);
  }
}

TEST_F(OutboxOps, MarkSyncedMarksEveryRowOrNone) {
  add_categories(1, 6);
  const std::int64_t s1 = seq_of(1), s2 = seq_of(2), s3 = seq_of(3), s4 = seq_of(4), s5 = seq_of(5), s6 = seq_of(6);
  testing::exec_ok(*conn_, "UPDATE outbox SET last_error = 'row categories/cat-1 rejected'");

  // A repeated seq marks once; a seq that no longer exists is no error.
  const std::vector<std::int64_t> twice = {s1, s1, last_seq() + 100};
  ASSERT_TRUE(mark_synced(*conn_, twice, 1000).ok());
  EXPECT_EQ(state(s1), json::parse("[1000, null, 0, 0]"));
  EXPECT_EQ(state(s2), json::parse(R"([null, "row categories/cat-1 rejected", 0, 0])"));
  EXPECT_FALSE(in_transaction());

  // A run that fails at the second seq: the first one's mark is undone too.
  testing::exec_ok(*conn_, "CREATE TRIGGER refuse_mark BEFORE UPDATE OF synced_at ON outbox WHEN NEW.seq = " +
                               std::to_string(s3) + " BEGIN SELECT RAISE(ABORT, 'outbox is read-only here'); END");
  const std::vector<std::int64_t> halfway = {s2, s3, s4};
  auto failed = mark_synced(*conn_, halfway, 2000);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "database error: outbox is read-only here");
  EXPECT_EQ(synced_seqs(), json::array({json::array({s1})}));
  EXPECT_FALSE(in_transaction());
  testing::exec_ok(*conn_, "DROP TRIGGER refuse_mark");

  // Every run succeeds but the release, which commits, fails on a deferred foreign key that a
  // trigger broke: the marks are undone and no transaction is left open.
  testing::exec_ok(*conn_,
                   "CREATE TABLE mark_parent (id text PRIMARY KEY);"
                   "CREATE TABLE mark_child (parent text REFERENCES mark_parent (id) DEFERRABLE INITIALLY DEFERRED);"
                   "CREATE TRIGGER orphan_on_mark AFTER UPDATE OF synced_at ON outbox WHEN NEW.seq = " +
                       std::to_string(s5) + " BEGIN INSERT INTO mark_child VALUES ('none'); END");
  const std::vector<std::int64_t> commit_fails = {s4, s5, s6};
  auto release = mark_synced(*conn_, commit_fails, 3000);
  ASSERT_FALSE(release.ok());
  EXPECT_EQ(release.error().message(), "database error: FOREIGN KEY constraint failed");
  EXPECT_FALSE(in_transaction());
  EXPECT_EQ(synced_seqs(), json::array({json::array({s1})}));
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM mark_child"), 0);

  testing::exec_ok(*conn_, "DROP TRIGGER orphan_on_mark");
  ASSERT_TRUE(mark_synced(*conn_, commit_fails, 3000).ok());
  EXPECT_EQ(synced_seqs(), json::array({json::array({s1}), json::array({s4}), json::array({s5}), json::array({s6})}));
}

TEST_F(OutboxOps, MarkSyncedInsideAnOpenTransactionUndoesOnlyItsOwnSavepoint) {
  add_categories(1, 3);
  const std::int64_t s1 = seq_of(1), s2 = seq_of(2), s3 = seq_of(3);
  testing::exec_ok(*conn_, "CREATE TRIGGER refuse_mark BEFORE UPDATE OF synced_at ON outbox WHEN NEW.seq = " +
                               std::to_string(s2) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");

  testing::exec_ok(*conn_, "BEGIN; UPDATE categories SET name = 'Renamed' WHERE id = 'cat-3'");
  const std::vector<std::int64_t> failing = {s1, s2};
  EXPECT_FALSE(mark_synced(*conn_, failing, 1000).ok());
  // The caller's transaction is still open, its own change still in it.
  ASSERT_TRUE(in_transaction());
  const std::vector<std::int64_t> third = {s3};
  ASSERT_TRUE(mark_synced(*conn_, third, 1000).ok());
  ASSERT_TRUE(in_transaction());
  testing::exec_ok(*conn_, "COMMIT");
  EXPECT_EQ(testing::scalar(*conn_, "SELECT name FROM categories WHERE id = 'cat-3'"), "Renamed");
  EXPECT_EQ(synced_seqs(), json::array({json::array({s3})}));

  // Nor does it commit the caller's transaction: the caller's rollback takes the marks back.
  testing::exec_ok(*conn_, "BEGIN");
  const std::vector<std::int64_t> first = {s1};
  ASSERT_TRUE(mark_synced(*conn_, first, 2000).ok());
  testing::exec_ok(*conn_, "ROLLBACK");
  EXPECT_EQ(synced_seqs(), json::array({json::array({s3})}));
}

TEST_F(OutboxOps, FreshScanReadsEveryPageAndFlagsSupersededRows) {
  // 1,100 rows: pages of 500, 500 and 100, the rows of cat-500 and cat-501 on both sides of
  // the first page's end.
  add_categories(1, 1100);
  std::vector<std::int64_t> expected;
  for (int n = 1; n <= 1100; ++n) expected.push_back(seq_of(n));
  // Newer twins: fresh (cat-500, on the last page), parked (cat-10), synced (cat-20) and
  // retried (cat-30). Only the fresh one is scanned itself.
  expected.push_back(rename_category(500, "Twin fresh"));
  const std::int64_t parked_twin = rename_category(10, "Twin parked");
  ASSERT_TRUE(park_outbox_row_not_object(*conn_, parked_twin).ok());
  const std::int64_t synced_twin = rename_category(20, "Twin synced");
  const std::vector<std::int64_t> synced = {synced_twin};
  ASSERT_TRUE(mark_synced(*conn_, synced, 9000).ok());
  const std::int64_t retried_twin = rename_category(30, "Twin retried");
  ASSERT_TRUE(record_outbox_refusal(*conn_, retried_twin, "row categories/cat-30 rejected").ok());
  const std::vector<std::int64_t> superseded = {seq_of(10), seq_of(20), seq_of(30), seq_of(500)};

  auto scan = FreshOutboxScan::start(*conn_);
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  std::vector<std::int64_t> seqs, flagged;
  std::vector<OutboxRow> rows;
  while (true) {
    auto next = scan.value().next();
    ASSERT_TRUE(next.ok()) << next.error().message();
    if (!next.value()) break;
    const FreshOutboxRow& fresh = *next.value();
    seqs.push_back(fresh.row.seq);
    if (fresh.superseded) flagged.push_back(fresh.row.seq);
    rows.push_back(fresh.row);
  }
  EXPECT_EQ(seqs, expected);
  EXPECT_EQ(flagged, superseded);
  // Over: a further call reads nothing more.
  auto after = scan.value().next();
  ASSERT_TRUE(after.ok());
  EXPECT_FALSE(after.value());

  const OutboxRow& twin = rows.back();
  EXPECT_EQ(twin.table_name, "categories");
  EXPECT_EQ(twin.row_id, "cat-500");
  EXPECT_EQ(json::parse(twin.payload)["name"], "Twin fresh");
}

TEST_F(OutboxOps, RowUpdatesRetryRowAndCounts) {
  auto counts = [&] {
    auto r = query_outbox_counts(*conn_);
    EXPECT_TRUE(r.ok());
    auto pending = count_pending_outbox(*conn_);
    EXPECT_TRUE(pending.ok());
    // The two counts of the pending rows agree.
    EXPECT_EQ(r.value().pending, pending.value());
    return json::array({r.value().pending, r.value().parked});
  };
  EXPECT_EQ(counts(), json::parse("[0, 0]"));
  EXPECT_FALSE(query_outbox_retry_rows(*conn_));

  add_categories(1, 4);
  const std::int64_t a = seq_of(1), b = seq_of(2), c = seq_of(3), d = seq_of(4);
  EXPECT_EQ(counts(), json::parse("[4, 0]"));

  ASSERT_TRUE(park_outbox_row_not_object(*conn_, a).ok());
  EXPECT_EQ(state(a), json::parse(R"([null, "payload is not a JSON object", 0, 1])"));
  EXPECT_EQ(counts(), json::parse("[3, 1]"));

  // Refused alone: counted, retried (oldest first) until the tenth refusal parks it.
  for (int i = 1; i <= 9; ++i) {
    ASSERT_TRUE(record_outbox_refusal(*conn_, c, "row categories/cat-3 rejected").ok());
    ASSERT_TRUE(record_outbox_refusal(*conn_, b, "row categories/cat-2 rejected " + std::to_string(i)).ok());
  }
  EXPECT_EQ(state(b), json::parse(R"([null, "row categories/cat-2 rejected 9", 9, 0])"));
  auto retry = query_outbox_retry_rows(*conn_);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->seq, b);
  EXPECT_EQ(retry->row_id, "cat-2");
  EXPECT_EQ(json::parse(retry->payload)["name"], "Category 2");
  EXPECT_EQ(counts(), json::parse("[3, 1]"));

  ASSERT_TRUE(record_outbox_refusal(*conn_, b, "row categories/cat-2 rejected 10").ok());
  EXPECT_EQ(state(b), json::parse(R"([null, "row categories/cat-2 rejected 10", 10, 1])"));
  EXPECT_EQ(query_outbox_retry_rows(*conn_)->seq, c);
  EXPECT_EQ(counts(), json::parse("[2, 2]"));

  // Synced rows count in neither column, parked or not; marking clears the last error.
  const std::vector<std::int64_t> done = {c, a};
  ASSERT_TRUE(mark_synced(*conn_, done, 7000).ok());
  EXPECT_EQ(state(c), json::parse("[7000, null, 9, 0]"));
  EXPECT_EQ(counts(), json::parse("[1, 1]"));
  EXPECT_FALSE(query_outbox_retry_rows(*conn_));

  // A damaged row (a blob where the trigger writes JSON text) is still read, bytes as stored,
  // so that the push can park it rather than stop at it.
  testing::exec_ok(*conn_, "UPDATE outbox SET payload = x'7b00ff', attempts = 1 WHERE seq = " + std::to_string(d));
  auto damaged = query_outbox_retry_rows(*conn_);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->payload, std::string("{\0\xff", 3));

  // Without the outbox and its counts every statement fails as a database error; the retried
  // row is none.
  testing::exec_ok(*conn_, "ALTER TABLE outbox RENAME TO outbox_gone; ALTER TABLE outbox_counts RENAME TO counts_gone");
  EXPECT_FALSE(query_outbox_retry_rows(*conn_));
  EXPECT_EQ(count_pending_outbox(*conn_).error().message(), "database error: no such table: outbox_counts");
  EXPECT_EQ(query_outbox_counts(*conn_).error().message(), "database error: no such table: outbox_counts");
  EXPECT_FALSE(park_outbox_row_not_object(*conn_, b).ok());
  EXPECT_FALSE(record_outbox_refusal(*conn_, b, "x").ok());
  EXPECT_FALSE(FreshOutboxScan::start(*conn_).ok());
  const std::vector<std::int64_t> one = {b};
  EXPECT_EQ(mark_synced(*conn_, one, 1).error().message(), "database error: no such table: outbox");
  EXPECT_FALSE(in_transaction());
  // An empty list runs nothing at all, so it cannot fail.
  EXPECT_TRUE(mark_synced(*conn_, {}, 1).ok());
}

// The counts as a plain count of the outbox gives them: [pending, parked].
json counted_by_hand(StoreConnection& conn) {
  return testing::rows(conn,
                       "SELECT COALESCE(SUM(parked = 0), 0), COALESCE(SUM(parked = 1), 0) FROM outbox "
                       "WHERE synced_at IS NULL")[0];
}

json kept_counts(StoreConnection& conn) {
  auto counts = query_outbox_counts(conn);
  EXPECT_TRUE(counts.ok()) << counts.error().message();
  auto pending = count_pending_outbox(conn);
  EXPECT_TRUE(pending.ok()) << pending.error().message();
  if (!counts.ok() || !pending.ok()) return json();
  EXPECT_EQ(pending.value(), counts.value().pending);
  return json::array({counts.value().pending, counts.value().parked});
}

// Refuses every read of the outbox itself.
int no_outbox_reads(int action, const char* name1, const char*, const char*, const char*) {
  return action == SQLITE_READ && name1 != nullptr && std::string_view(name1) == "outbox" ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(OutboxOps, CountsReadOneRowWhateverTheOutboxHolds) {
  add_categories(1, 3000);
  ASSERT_TRUE(park_outbox_row_not_object(*conn_, seq_of(7)).ok());
  const std::vector<std::int64_t> sent = {seq_of(1), seq_of(2)};
  ASSERT_TRUE(mark_synced(*conn_, sent, 1000).ok());

  AuthorizerGuard guard(*conn_, no_outbox_reads);
  EXPECT_FALSE(query_outbox_retry_rows(*conn_));  // the rule does refuse reading the outbox
  EXPECT_EQ(kept_counts(*conn_), json::parse("[2997, 1]"));
}

// Every kind of statement a writer of the outbox may run, chosen at random (with a fixed seed)
// and checked after each against the plain count: inserts by the sync triggers and by hand in
// every state, marks, parks, refusals, releases, un-marks, deletes, and plans undone half-way.
TEST_F(OutboxOps, CountsFollowEveryChangeOfTheOutboxExactly) {
  std::mt19937 random(20240611);
  auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  auto some_seqs = [&] {
    std::vector<std::int64_t> seqs;
    const std::int64_t top = last_seq() + 2;  // a seq that no longer or never existed now and then
    for (int n = pick(12); n > 0; --n) seqs.push_back(1 + pick(static_cast<int>(top)));
    return seqs;
  };
  int categories = 0;
  std::int64_t most_pending = 0, most_parked = 0;
  EXPECT_EQ(kept_counts(*conn_), json::parse("[0, 0]"));
  for (int round = 0; round < 400; ++round) {
    const int kind = pick(12);
    const std::string share = " WHERE seq % " + std::to_string(2 + pick(5)) + " = " + std::to_string(pick(2));
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + share);
    switch (kind) {
      case 0: {
        const int count = 1 + pick(20);
        add_categories(categories + 1, count);
        categories += count;
        break;
      }
      case 1:
        if (categories > 0) rename_category(1 + pick(categories), "Renamed " + std::to_string(round));
        break;
      case 2:
        testing::exec_ok(*conn_, "INSERT INTO outbox (table_name, row_id, op, payload, created_at, synced_at, parked) "
                                 "VALUES ('categories', 'x', 'insert', '{}', 1, " +
                                     std::string(pick(2) ? "NULL" : "5") + ", " + std::to_string(pick(2)) + ")");
        break;
      case 3: ASSERT_TRUE(mark_synced(*conn_, some_seqs(), 1000 + round).ok()); break;
      case 4: (void)park_outbox_row_not_object(*conn_, 1 + pick(static_cast<int>(last_seq() + 1))); break;
      case 5:
        for (int n = pick(12); n > 0; --n) {
          (void)record_outbox_refusal(*conn_, 1 + pick(static_cast<int>(last_seq() + 1)), "refused");
        }
        break;
      case 6: testing::exec_ok(*conn_, "UPDATE outbox SET parked = 0, attempts = 0 WHERE parked = 1 AND synced_at IS NULL"); break;
      case 7: testing::exec_ok(*conn_, "UPDATE outbox SET synced_at = NULL" + share); break;
      case 8: testing::exec_ok(*conn_, "UPDATE outbox SET parked = 1 - parked, last_error = 'turned'" + share); break;
      case 9: testing::exec_ok(*conn_, "DELETE FROM outbox" + share); break;
      case 10: {
        // A plan that writes and then fails: its outbox rows and marks go with it.
        const std::vector<PlanStep> steps = {
            {"UPDATE outbox SET synced_at = 7" + share, json::array(), std::nullopt},
            {"INSERT INTO categories (id, store_id, name, created_at, updated_at) VALUES ('undone', 'S1', 'x', 1, 1)",
             json::array(), std::nullopt},
            {"DELETE FROM outbox" + share, json::array(), std::nullopt},
            {"UPDATE outbox SET last_error = 'never' WHERE seq < 0", json::array(), 1},
        };
        EXPECT_EQ(testing::plan_error(*conn_, steps), "GUARD_FAILED:3:1:0");
        break;
      }
      default: testing::exec_ok(*conn_, "UPDATE outbox SET last_error = 'seen', synced_at = synced_at + 1" + share); break;
    }
    const json counts = counted_by_hand(*conn_);
    ASSERT_EQ(kept_counts(*conn_), counts);
    most_pending = std::max(most_pending, counts[0].get<std::int64_t>());
    most_parked = std::max(most_parked, counts[1].get<std::int64_t>());
  }
  // The rounds went through many rows in both states.
  EXPECT_GT(most_pending, 50);
  EXPECT_GT(most_parked, 10);
}

// A store from before the counts were kept gets them counted from its outbox as it stands.
TEST(OutboxCountsUpgrade, StartFromTheRowsAlreadyWaiting) {
  TempDir dir;
  std::size_t before_counts = 0;
  for (const Migration& m : embedded_migrations()) {
    if (m.name == "0055_outbox_counts") break;
    ++before_counts;
  }
  auto conn = testing::migrated_store(dir / "pharmacy.db", before_counts);
  ASSERT_TRUE(conn);
  testing::exec_ok(*conn,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                   "INSERT INTO outbox (table_name, row_id, op, payload, created_at, synced_at, parked) "
                   "SELECT 'categories', 'c' || i, 'insert', '{}', 1, CASE WHEN i % 4 = 0 THEN 9 END, i % 3 = 0 FROM n");
  ASSERT_TRUE(testing::migrate(*conn));
  EXPECT_EQ(kept_counts(*conn), json::parse("[20, 10]"));
  EXPECT_EQ(kept_counts(*conn), counted_by_hand(*conn));
}

}  // namespace
}  // namespace qiv
