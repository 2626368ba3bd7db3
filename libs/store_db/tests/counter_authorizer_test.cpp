/*
 * Checks what SQL a counter may run on the store, at two levels. The fixture tests build a store
 * with protected tables, a trigger and the attached catalogue, send real statements through
 * as_counter, and compare the result and a dump of the database with what is expected. The rules
 * test calls counter_authorizer directly with the arguments SQLite would pass, which reaches names
 * and action codes that the fixture's schema does not offer.
 */
#include "libs/store_db/counter_authorizer.h"

#include <gtest/gtest.h>

#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/catalog_image.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

// Chooses the route in as_counter: Query goes through query_json_for_counter, Batch through
// run_plan_steps inside an open transaction. The same SQL can end differently on the two, as the
// VACUUM cases show.
enum class Path { Query, Batch };
// Refused and ReadOnly each demand that error kind, while Fails accepts any error.
enum class Outcome { Allowed, Refused, ReadOnly, Fails };

class CounterAuthorizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::open_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
    // The trigger on sales writes outbox, batch_balances and fiscal_submissions, three tables a
    // counter may not write directly, so a single sale shows that the trigger's writes pass where
    // the counter's own do not. AUTOINCREMENT on products makes SQLite create sqlite_sequence,
    // which the case that updates that table needs in order to get as far as a verdict.
    testing::exec_ok(*conn_,
        "CREATE TABLE device_credentials (id TEXT PRIMARY KEY, secret TEXT);"
        "CREATE TABLE lan_applied_requests (id TEXT PRIMARY KEY);"
        "CREATE TABLE devices (id TEXT PRIMARY KEY, name TEXT);"
        "CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
        "CREATE TABLE outbox (seq INTEGER PRIMARY KEY, tbl TEXT, row_id TEXT);"
        "CREATE TABLE batch_balances (batch_id TEXT PRIMARY KEY, qty INTEGER NOT NULL);"
        "CREATE TABLE fiscal_submissions (id TEXT PRIMARY KEY);"
        "CREATE TABLE stock_transfers (id TEXT PRIMARY KEY, status TEXT);"
        "CREATE TABLE sales (id TEXT PRIMARY KEY, batch_id TEXT, qty INTEGER);"
        "CREATE INDEX sales_batch_idx ON sales (batch_id);"
        "CREATE TRIGGER trg_sales_effects AFTER INSERT ON sales BEGIN"
        "  INSERT INTO outbox (tbl, row_id) VALUES ('sales', NEW.id);"
        "  INSERT INTO batch_balances (batch_id, qty) VALUES (NEW.batch_id, -NEW.qty)"
        "    ON CONFLICT (batch_id) DO UPDATE SET qty = qty - NEW.qty;"
        "  INSERT INTO fiscal_submissions (id) VALUES (NEW.id);"
        "END;"
        "INSERT INTO device_credentials VALUES ('d1', 'secret');"
        "INSERT INTO devices VALUES ('d1', 'Counter 1');"
        "INSERT INTO products (name) VALUES ('first');"
        "INSERT INTO stock_transfers VALUES ('t1', 'sent');");
    // The cases naming catalog tables need the schema attached; otherwise they would fail on an
    // unknown table instead of being judged.
    ASSERT_TRUE(write_catalog_image(dir_ / "catalog.db").ok());
    ASSERT_TRUE(attach_catalog(*conn_, dir_ / "catalog.db").ok());
  }

  // A counter's query, or its batch the way the hub runs it: BEGIN IMMEDIATE outside the
  // authorizer, the steps under it, then COMMIT or ROLLBACK.
  Result<json, StoreDbError> as_counter(Path path, const std::string& sql) {
    if (path == Path::Query) {
      auto r = query_json_for_counter(*conn_, sql, json::array(), QueryMethod::All);
      if (!r.ok()) return err(std::move(r).error());
      // The result is turned into text and parsed back, which gives both routes the same return
      // type.
      return json::parse(r.value().dump());
    }
    // Comes before the guard is installed, because a BEGIN under it is refused, as one of the
    // cases shows.
    EXPECT_TRUE(exec_batch(conn_->handle(), "BEGIN IMMEDIATE").ok());
    PlanStep step;
    step.sql = sql;
    // Declared outside the block so that the outcome outlives the guard. The empty vector is a
    // starting value that the run replaces.
    Result<std::vector<std::uint64_t>, StoreDbError> counts = std::vector<std::uint64_t>();
    {
      // The guard lasts to the end of this block, so the COMMIT or ROLLBACK that follows is not
      // judged as a counter's statement.
      auto guard = install_counter_authorizer(*conn_);
      counts = run_plan_steps(*conn_, std::span<const PlanStep>(&step, 1));
    }
    if (!counts.ok()) {
      // A failed step can leave the transaction open, and the next case's BEGIN IMMEDIATE would
      // then fail because SQLite does not nest transactions.
      rollback_if_open(conn_->handle());
      return err(std::move(counts).error());
    }
    EXPECT_TRUE(exec_batch(conn_->handle(), "COMMIT").ok());
    return json(counts.value());
  }

  // Declared before conn_, so it is destroyed after it: the connection closes before the folder
  // object goes.
  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(CounterAuthorizerTest, JudgesEveryActionOfACountersStatement) {
  // The VACUUM cases would create this file if one of them got through, so its absence is checked
  // separately from the database dump.
  const std::string vacuum_target = (dir_ / "copy.db").string();
  struct Case {
    Path path;
    std::string sql;
    Outcome outcome;
  };
  // Spellings such as Device_Credentials and OutBox name the same tables to SQLite, so a refusal
  // must not depend on letter case. The word sqlcipher is allowed as a column alias or inside a
  // string, because there it is not a function call.
  const std::vector<Case> cases = {
      // Reads, joins, functions, recursion, the catalogue and its full-text index.
      {Path::Query, "SELECT id, name FROM devices", Outcome::Allowed},
      {Path::Query, "SELECT d.id, c.brand_name FROM devices d JOIN catalog.catalog_items c LIMIT 1", Outcome::Allowed},
      {Path::Query, "SELECT count(*) FROM catalog.catalog_items_fts WHERE catalog_items_fts MATCH 'para*'", Outcome::Allowed},
      {Path::Query, "SELECT json_object('a', upper(name)), length('sqlcipher') FROM devices", Outcome::Allowed},
      {Path::Query, "SELECT name AS sqlcipher FROM devices", Outcome::Allowed},
      {Path::Query, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3) SELECT x FROM n", Outcome::Allowed},
      {Path::Query, "PRAGMA data_version", Outcome::Allowed},
      {Path::Query, "pragma Data_Version", Outcome::Allowed},
      // Writes to the store's own tables, with triggers writing the protected ones.
      {Path::Batch, "INSERT INTO sales VALUES ('s1', 'b1', 2)", Outcome::Allowed},
      {Path::Batch, "INSERT INTO main.products (name) VALUES ('second')", Outcome::Allowed},
      {Path::Batch, "UPDATE devices SET name = 'Till' WHERE id = 'd1'", Outcome::Allowed},
      // The credential and bookkeeping tables.
      {Path::Query, "SELECT * FROM device_credentials", Outcome::Refused},
      {Path::Query, "SELECT count(*) FROM device_credentials", Outcome::Refused},
      {Path::Query, "SELECT * FROM devices WHERE id IN (SELECT id FROM Device_Credentials)", Outcome::Refused},
      {Path::Query, "SELECT id FROM lan_applied_requests", Outcome::Refused},
      {Path::Batch, "INSERT INTO outbox (tbl, row_id) VALUES ('x', 'y')", Outcome::Refused},
      {Path::Batch, "INSERT INTO OutBox (tbl, row_id) VALUES ('x', 'y')", Outcome::Refused},
      {Path::Batch, "INSERT INTO main.batch_balances VALUES ('b9', 1)", Outcome::Refused},
      {Path::Batch, "DELETE FROM fiscal_submissions", Outcome::Refused},
      {Path::Batch, "UPDATE stock_transfers SET status = 'received'", Outcome::Refused},
      {Path::Batch, "UPDATE sqlite_sequence SET seq = 0", Outcome::Refused},
      {Path::Batch, "INSERT INTO catalog.catalog_items (id, brand_name) VALUES ('cat_x', 'x')", Outcome::Refused},
      // Functions that reach files or the encryption layer.
      {Path::Query, "SELECT SQLCipher_Export('main')", Outcome::Refused},
      {Path::Query, "SELECT load_extension('x')", Outcome::Refused},
      // Pragmas other than reading the data version.
      {Path::Query, "PRAGMA data_version = 3", Outcome::Refused},
      {Path::Query, "PRAGMA table_info(devices)", Outcome::Refused},
      {Path::Query, "PRAGMA key = 'other'", Outcome::Refused},
      {Path::Query, "SELECT * FROM pragma_table_info('devices')", Outcome::Refused},
      // Schema, files and transactions.
      {Path::Batch, "BEGIN", Outcome::Refused},
      {Path::Batch, "COMMIT", Outcome::Refused},
      {Path::Batch, "ATTACH DATABASE 'other.db' AS other", Outcome::Refused},
      {Path::Batch, "DETACH DATABASE catalog", Outcome::Refused},
      {Path::Batch, "CREATE TABLE t (x)", Outcome::Refused},
      {Path::Batch, "CREATE TEMP TABLE t (x)", Outcome::Refused},
      {Path::Batch, "DROP INDEX sales_batch_idx", Outcome::Refused},
      {Path::Batch, "ALTER TABLE devices ADD COLUMN x", Outcome::Refused},
      // Inside the hub's transaction VACUUM cannot run at all, and as a query it is a write.
      {Path::Batch, "VACUUM INTO '" + vacuum_target + "'", Outcome::Fails},
      {Path::Query, "VACUUM INTO '" + vacuum_target + "'", Outcome::ReadOnly},
      // Allowed actions that would write, sent as a query.
      {Path::Query, "INSERT INTO devices VALUES ('d2', 'x')", Outcome::ReadOnly},
  };
  // The cases share one database and run in the order listed. Allowed batches are committed and
  // stay visible to later cases, and the outbox check after the loop counts on exactly one sale
  // having been made.
  for (const Case& c : cases) {
    // Taken anew for each case, so rows left by earlier allowed batches do not count as a change.
    const json before = testing::dump_database(*conn_);
    auto r = as_counter(c.path, c.sql);
    switch (c.outcome) {
      case Outcome::Allowed:
        // The streamed message is evaluated just when the expectation fails, so error() is not
        // called on a successful result.
        EXPECT_TRUE(r.ok()) << c.sql << ": " << r.error().message();
        break;
      case Outcome::Refused:
        // ASSERT stops the test here, because the checks below call error(), which needs a failed
        // result.
        ASSERT_FALSE(r.ok()) << c.sql;
        EXPECT_EQ(r.error().kind, StoreDbError::Kind::Refused) << c.sql << ": " << r.error().message();
        EXPECT_TRUE(r.error().message().starts_with("not accepted from a counter: ")) << r.error().message();
        // An error alone would not prove that nothing was written before it; the equal dump does.
        EXPECT_EQ(testing::dump_database(*conn_), before) << c.sql;
        break;
      case Outcome::ReadOnly:
        ASSERT_FALSE(r.ok()) << c.sql;
        EXPECT_EQ(r.error().kind, StoreDbError::Kind::ReadOnly) << c.sql;
        EXPECT_EQ(testing::dump_database(*conn_), before) << c.sql;
        break;
      case Outcome::Fails:
        // The kind is left open here; what counts is that the statement fails and the data stays
        // as it was.
        ASSERT_FALSE(r.ok()) << c.sql;
        EXPECT_EQ(testing::dump_database(*conn_), before) << c.sql;
        break;
    }
  }
  // The dump covers the database, not the folder, so a copy written to disk has to be looked for
  // by name.
  EXPECT_FALSE(std::filesystem::exists(vacuum_target));

  // Outside any transaction VACUUM INTO is judged as an ATTACH of its target and denied.
  {
    auto guard = install_counter_authorizer(*conn_);
    // Sent through as_counter as a query, this statement ends as ReadOnly, which would hide the
    // authorizer's verdict. Running it unguarded under a guard installed here brings out Refused.
    auto r = query_json_unguarded(*conn_, "VACUUM INTO '" + vacuum_target + "'", json::array(), QueryMethod::Run);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, StoreDbError::Kind::Refused) << r.error().message();
  }
  EXPECT_FALSE(std::filesystem::exists(vacuum_target));

  // The sale's triggers wrote the protected tables on the counter's behalf.
  EXPECT_EQ(testing::rows(*conn_, "SELECT tbl, row_id FROM outbox"), json::parse(R"([["sales","s1"]])"));
  // Sale s1 takes 2 from batch b1, which had no balance row, so the trigger inserts -2. A second
  // sale of the batch would take the ON CONFLICT branch and subtract from that row.
  EXPECT_EQ(testing::rows(*conn_, "SELECT batch_id, qty FROM batch_balances"), json::parse(R"([["b1",-2]])"));

  // With the guard gone the main PC's own statements are not judged.
  PlanStep own;
  // The same kind of insert into outbox was refused above when it came from a counter.
  own.sql = "INSERT INTO outbox (tbl, row_id) VALUES ('own', 'write')";
  auto unguarded = run_plan(*conn_, std::span<const PlanStep>(&own, 1));
  ASSERT_TRUE(unguarded.ok()) << unguarded.error().message();
  // The one row is the credential the fixture inserted; a counter's count of the same table was
  // refused.
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(*) FROM device_credentials"), 1);
}

TEST(CounterAuthorizerRules, NameListsFoldAsciiCaseOnly) {
  // The fields are the arguments SQLite gives an authorizer callback. The meaning of the two names
  // depends on the action: a function has its name in name2, an insert its table in name1, an
  // update its table and column. The accessor is the trigger or view that causes the action, or
  // null when the statement itself does.
  struct Case {
    int action;
    const char* name1;
    const char* name2;
    const char* database;
    const char* accessor;
    int answer;
  };
  // Neighbouring names fix how matching works: "edit" is denied but "editor" is not, so that name
  // is matched whole, while "SQLCIPHER_anything" is denied and "sqlciphe" is not, so that one is
  // matched as a prefix. The outbox pairs differ by accessor: an insert with a trigger named
  // passes, the same insert without one is denied. Code 9999 is no known action, and the answer to
  // it is a denial.
  const Case cases[] = {
      {SQLITE_FUNCTION, nullptr, "readfile", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "WriteFile", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "edit", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "fts3_tokenizer", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "sqlcipher", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "SQLCIPHER_anything", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "sqlciphe", nullptr, nullptr, SQLITE_OK},
      {SQLITE_FUNCTION, nullptr, "editor", nullptr, nullptr, SQLITE_OK},
      {SQLITE_FUNCTION, nullptr, "json_extract", nullptr, nullptr, SQLITE_OK},
      {SQLITE_INSERT, "outbox", nullptr, "main", "trg_sales_effects", SQLITE_OK},
      {SQLITE_INSERT, "outbox", nullptr, "main", nullptr, SQLITE_DENY},
      {SQLITE_INSERT, "OUTBOX", nullptr, nullptr, nullptr, SQLITE_DENY},
      {SQLITE_UPDATE, "outbox_counts", "pending", "main", nullptr, SQLITE_DENY},
      {SQLITE_UPDATE, "outbox_counts", "pending", "main", "trg_outbox_counts_insert", SQLITE_OK},
      {SQLITE_UPDATE, "product_stock", "qty_on_hand", "main", nullptr, SQLITE_DENY},
      {SQLITE_INSERT, "product_stock", nullptr, "main", "trg_product_stock_balance_update", SQLITE_OK},
      {SQLITE_INSERT, "products", nullptr, "temp", nullptr, SQLITE_DENY},
      {SQLITE_INSERT, "products", nullptr, "Main", nullptr, SQLITE_DENY},  // only exactly "main"
      {SQLITE_DELETE, "SQLITE_stat1", nullptr, "main", nullptr, SQLITE_DENY},
      {SQLITE_DELETE, "sqlite", nullptr, "main", nullptr, SQLITE_OK},
      {SQLITE_UPDATE, "_Migrations", "name", "main", nullptr, SQLITE_DENY},
      {SQLITE_UPDATE, "products", "name", "main", nullptr, SQLITE_OK},
      // Only ASCII letters fold: "OUTBÖX" is another name.
      {SQLITE_INSERT, "OUTB\xc3\x96X", nullptr, "main", nullptr, SQLITE_OK},
      {SQLITE_READ, "LAN_APPLIED_REQUESTS", "", "main", nullptr, SQLITE_DENY},
      {SQLITE_READ, "devices", "id", "main", nullptr, SQLITE_OK},
      {SQLITE_PRAGMA, "DATA_VERSION", nullptr, nullptr, nullptr, SQLITE_OK},
      {SQLITE_PRAGMA, "data_version", "3", nullptr, nullptr, SQLITE_DENY},
      {SQLITE_ANALYZE, "devices", nullptr, "main", nullptr, SQLITE_DENY},
      {SQLITE_REINDEX, "sales_batch_idx", nullptr, "main", nullptr, SQLITE_DENY},
      {SQLITE_SAVEPOINT, "BEGIN", "s", nullptr, nullptr, SQLITE_DENY},
      {9999, nullptr, nullptr, nullptr, nullptr, SQLITE_DENY},
  };
  for (const Case& c : cases) {
    // A null name is printed as "-", since streaming a null character pointer is undefined
    // behaviour.
    EXPECT_EQ(counter_authorizer(c.action, c.name1, c.name2, c.database, c.accessor), c.answer)
        << c.action << " " << (c.name1 ? c.name1 : "-") << " " << (c.name2 ? c.name2 : "-");
  }
}

}  // namespace
}  // namespace qiv
