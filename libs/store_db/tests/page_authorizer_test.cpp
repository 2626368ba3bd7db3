/*
 * Checks which SQL a page may run on the store, first through the bridge calls the page uses and
 * then against the authorizer function alone. The fixture builds a migrated store, attaches a
 * catalog and turns every answer into JSON or a StoreDbError. The refusal tests send each
 * statement by all three paths and compare a database dump taken before with one taken after, so a
 * refusal that still changed something would show. Another test runs permitted statements in
 * sequence on one connection. The final table test needs no database, because it passes action
 * codes and names straight to page_authorizer.
 */
#include "libs/store_db/page_authorizer.h"

#include <gtest/gtest.h>

#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/catalog_image.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;

// How the page sends a statement: db_query with "run" or "all", or a one-step db_batch.
enum class Path { Run, All, Batch };

class PageAuthorizerTest : public ::testing::Test {
 protected:
  // The order is fixed: the catalog file has to be written before it can be attached. The pa-1 row
  // goes in last and by the page's own batch path, so a fault that blocked plain inserts would
  // stop a test here, before its body runs.
  void SetUp() override {
    conn_ = testing::migrated_store(db_path());
    ASSERT_TRUE(conn_);
    ASSERT_TRUE(write_catalog_image(dir_ / "catalog.db").ok());
    ASSERT_TRUE(attach_catalog(*conn_, dir_ / "catalog.db").ok());
    ASSERT_TRUE(page(Path::Batch, account_insert("pa-1")).ok());
  }

  fs::path db_path() const { return dir_ / "pharmacy.db"; }

  // The id is pasted into the SQL text, so it must not contain a single quote. The fixed name
  // 'Cash' matters elsewhere: the test of permitted statements expects upper(name) to give CASH.
  static std::string account_insert(const std::string& id) {
    return "INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) VALUES ('" + id +
           "', 's1', 'Cash', 'cash', 1, 1)";
  }

  // The statement through the page's bridge; rows (or the change counts) as JSON.
  Result<json, StoreDbError> page(Path path, const std::string& sql) {
    if (path == Path::Batch) {
      // A plan of one step, viewed through a span that does not own it; the local step outlives
      // the call. The answer is an array of change counts, so inserting one account gives [1].
      PlanStep step;
      step.sql = sql;
      auto counts = run_plan_for_page(*conn_, std::span<const PlanStep>(&step, 1));
      if (!counts.ok()) return err(std::move(counts).error());
      return json(counts.value());
    }
    // Batch has already returned, so whatever is not Run here is All. The parameter array is empty
    // because the test statements carry their values inline.
    auto text = query_json_text_for_page(*conn_, sql, json::array(), path == Path::Run ? QueryMethod::Run : QueryMethod::All);
    if (!text.ok()) return err(std::move(text).error());
    return json::parse(text.value());
  }

  // Members are destroyed in reverse order of declaration, so the connection closes before the
  // directory object holding its files goes away. Keep conn_ after dir_.
  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(PageAuthorizerTest, RefusesWhatCouldRekeyOrCopyOutTheStoreAndRunsNothingOfIt) {
  const std::string leak = (dir_ / "leak.db").string();
  const std::string copy = (dir_ / "copy.db").string();
  const std::string other_key(64, 'b');
  struct Case {
    std::string sql;
    // VACUUM inside the plan's transaction is refused by the library before it attaches.
    bool batch_refused_by_library = false;
  };
  // Mixed case and the main. prefix are there because SQLite accepts both, so a rule comparing
  // exact lower-case text would miss them. Entries without a second value leave
  // batch_refused_by_library false.
  const std::vector<Case> cases = {
      {"PRAGMA key = 'other'"},
      {"PRAGMA rekey = 'other'"},
      {"PRAGMA main.ReKey = 'other'"},
      {"PRAGMA hexkey = '" + other_key + "'"},
      {"PRAGMA HEXREKEY = '" + other_key + "'"},
      {"PRAGMA cipher_version"},
      {"PRAGMA cipher_page_size = 1024"},
      {"PRAGMA Cipher_Plaintext_Header_Size = 32"},
      {"PRAGMA cipher_migrate"},
      {"ATTACH DATABASE '" + leak + "' AS leak KEY ''"},
      {"DETACH DATABASE catalog"},
      {"VACUUM", true},
      {"VACUUM INTO '" + copy + "'", true},
      {"SELECT sqlcipher_export('catalog')"},
      {"SELECT SQLCipher_Export('main')"},
      {"SELECT load_extension('libx')"},
      {"SELECT fts3_tokenizer('simple')"},
      // Hidden inside a statement the page does send.
      {"INSERT INTO payment_accounts (id, store_id, name, type, created_at, updated_at) "
       "SELECT 'pa-x', sqlcipher_export('catalog'), 'x', 'x', 1, 1"},
  };
  // Attaching or detaching alters the connection rather than the store's rows, so the list of
  // database names is kept as a second baseline beside the dump.
  const json catalogues = testing::rows(*conn_, "SELECT name FROM pragma_database_list ORDER BY name");
  for (const Case& c : cases) {
    for (Path path : {Path::Run, Path::All, Path::Batch}) {
      const json before = testing::dump_database(*conn_);
      auto r = page(path, c.sql);
      ASSERT_FALSE(r.ok()) << c.sql;
      // VACUUM does its work through an ATTACH of its own, which the authorizer denies on the Run
      // and All paths. In a batch the surrounding transaction stops it earlier, so the error is
      // SQLite's and not a page refusal.
      if (path == Path::Batch && c.batch_refused_by_library) {
        EXPECT_EQ(r.error().message(), "database error: cannot VACUUM from within a transaction");
      } else {
        EXPECT_EQ(r.error().kind, StoreDbError::Kind::PageRefused) << c.sql << ": " << r.error().message();
        // The first form is matched as a prefix because SQLite may add detail, as in "not
        // authorized to use function: sqlcipher_export". The second is SQLite's general text for
        // the same result code.
        EXPECT_TRUE(r.error().message().starts_with("this statement is not allowed from the page: not authorized") ||
                    r.error().message() == "this statement is not allowed from the page: authorization denied")
            << c.sql << ": " << r.error().message();
      }
      EXPECT_EQ(testing::dump_database(*conn_), before) << c.sql;
      EXPECT_EQ(testing::rows(*conn_, "SELECT name FROM pragma_database_list ORDER BY name"), catalogues) << c.sql;
    }
  }
  // VACUUM INTO writes a new file and leaves its source unchanged, so comparing dumps could not
  // reveal a copy; the disk has to be checked.
  EXPECT_FALSE(fs::exists(leak));
  EXPECT_FALSE(fs::exists(copy));

  // Outside the page's calls the connection judges nothing: the native paths still attach.
  EXPECT_TRUE(query_json_unguarded(*conn_, "PRAGMA cipher_version", json::array(), QueryMethod::All).ok());
  // The same DETACH was refused through the page above. Here it runs directly on the connection,
  // which shows that the refusal does not outlast the page's call.
  testing::exec_ok(*conn_, "DETACH DATABASE catalog");
  ASSERT_TRUE(attach_catalog(*conn_, dir_ / "catalog.db").ok());

  // The store still opens with its own key, whole.
  conn_.reset();
  conn_ = testing::open_store(db_path());
  ASSERT_TRUE(conn_);
  EXPECT_EQ(testing::rows(*conn_, "PRAGMA quick_check"), json::parse(R"([["ok"]])"));
  // Just pa-1 remains: the INSERT that hid sqlcipher_export in its SELECT would have added pa-x.
  EXPECT_EQ(testing::rows(*conn_, "SELECT id FROM payment_accounts"), json::parse(R"([["pa-1"]])"));
}

TEST_F(PageAuthorizerTest, RefusesSchemaChangesSoTheAuditGuardStaysAcrossRestarts) {
  // The log needs a row before the guard can be tried: SQLite triggers fire per row, so a DELETE
  // on an empty table would succeed without firing one.
  ASSERT_TRUE(
      page(Path::Batch, "INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 's1', 'x', 1)").ok());
  const std::vector<std::string> refused = {
      "DROP TRIGGER trg_audit_log_no_delete",
      "drop trigger main.TRG_AUDIT_LOG_NO_DELETE",
      "CREATE TRIGGER keep_nothing AFTER INSERT ON audit_log BEGIN DELETE FROM payment_accounts; END",
      "PRAGMA writable_schema = ON",
      "PRAGMA main.Writable_Schema = 1",
      "PRAGMA writable_schema",
      "DROP TABLE audit_log",
      "DROP INDEX audit_log_created_idx",
      "CREATE TABLE shadow (a)",
      "CREATE TABLE IF NOT EXISTS audit_log (a)",
      "CREATE INDEX shadow_idx ON audit_log (action)",
      "CREATE VIEW shadow_view AS SELECT 1",
      "CREATE VIRTUAL TABLE shadow_fts USING fts5(a)",
      "ALTER TABLE audit_log RENAME TO audit_log_old",
      "ALTER TABLE audit_log ADD COLUMN note text",
      "ALTER TABLE audit_log DROP COLUMN details",
      "CREATE TABLE catalog.shadow (a)",
  };
  // One refused statement aims at catalog.shadow, so the attached database's object names are
  // recorded here and compared after the loop.
  const json catalog_schema = testing::rows(*conn_, "SELECT name FROM catalog.sqlite_master ORDER BY name");
  for (const std::string& sql : refused) {
    for (Path path : {Path::Run, Path::All, Path::Batch}) {
      const json before = testing::dump_database(*conn_);
      auto r = page(path, sql);
      ASSERT_FALSE(r.ok()) << sql;
      EXPECT_EQ(r.error().kind, StoreDbError::Kind::PageRefused) << sql << ": " << r.error().message();
      EXPECT_EQ(testing::dump_database(*conn_), before) << sql;
    }
  }
  EXPECT_EQ(testing::rows(*conn_, "SELECT name FROM catalog.sqlite_master ORDER BY name"), catalog_schema);
  // Asked directly on the connection, since the page may not even read this setting. Zero means
  // that neither attempt to switch it on took effect.
  EXPECT_EQ(testing::rows(*conn_, "PRAGMA writable_schema"), json::parse("[[0]]"));

  // The connection's own temporary objects still come and go, as before.
  const std::vector<std::string> temporary = {
      "CREATE TEMP TABLE picks (id text)",
      "CREATE INDEX temp.picks_id ON picks (id)",
      "CREATE TEMP VIEW pick_count AS SELECT count(*) FROM picks",
      "CREATE TEMP TRIGGER picks_seen AFTER INSERT ON picks BEGIN SELECT 1; END",
      "ALTER TABLE temp.picks ADD COLUMN qty integer",
      "CREATE VIRTUAL TABLE temp.pick_words USING fts5(a)",
      "CREATE TABLE temp.notes (a)",
      "DROP TABLE notes",
      "DROP TABLE temp.pick_words",
      "DROP TRIGGER picks_seen",
      "DROP VIEW pick_count",
      "DROP INDEX picks_id",
      "DROP TABLE picks",
  };
  // These run in list order and depend on it. The index, view and trigger need picks to exist, and
  // picks is dropped last because dropping a table also removes its indexes and triggers, which
  // would make their own DROP statements fail.
  for (const std::string& sql : temporary) {
    auto r = page(Path::Batch, sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << r.error().message();
  }

  // The guard holds, in this run and after a restart.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(testing::rows(*conn_, "SELECT count(*) FROM sqlite_master WHERE name = 'trg_audit_log_no_delete'"),
              json::parse("[[1]]"));
    // A DELETE is not a schema change, so it passes the authorizer and reaches the table. The
    // append-only guard then stops it, hence the "database error" prefix instead of a page
    // refusal.
    auto removed = page(Path::Batch, "DELETE FROM audit_log");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message(), "database error: append-only table: audit_log");
    EXPECT_EQ(testing::rows(*conn_, "SELECT id FROM audit_log"), json::parse(R"([["a1"]])"));
    conn_.reset();
    conn_ = testing::open_store(db_path());
    ASSERT_TRUE(conn_);
  }
}

TEST_F(PageAuthorizerTest, EverythingThePageSendsStillRuns) {
  struct Case {
    Path path;
    std::string sql;
    const char* expected;  // JSON text of the answer, or null when only success matters
  };
  // Order matters here too. The cache_size read expects the value set just before it, and the
  // json_object query expects a single row because pa-2 is inserted later. In that query
  // 'sqlcipher' is a string of length 9, not a function call, so it is allowed.
  const std::vector<Case> cases = {
      {Path::All, "PRAGMA quick_check", R"([["ok"]])"},
      {Path::Run, "PRAGMA cache_size = -16000", "[]"},
      {Path::All, "PRAGMA cache_size", "[[-16000]]"},
      {Path::All, "PRAGMA data_version", nullptr},
      {Path::All, "EXPLAIN QUERY PLAN SELECT name FROM payment_accounts WHERE id = 'pa-1'", nullptr},
      {Path::All, "SELECT json_object('n', upper(name)), length('sqlcipher') FROM payment_accounts",
       R"([["{\"n\":\"CASH\"}",9]])"},
      // The attached catalogue and its full-text index (FTS5 runs its own statements).
      {Path::All, "SELECT count(*) > 0 FROM catalog.catalog_items", "[[1]]"},
      {Path::All,
       "SELECT count(*) > 0 FROM catalog.catalog_items_fts f JOIN catalog.catalog_items c ON c.rowid = f.rowid "
       "WHERE catalog_items_fts MATCH 'para*'",
       "[[1]]"},
      // A plan (BEGIN IMMEDIATE … COMMIT around it) whose statement fires the outbox trigger.
      {Path::Batch, account_insert("pa-2"), "[1]"},
      {Path::Batch, "UPDATE payment_accounts SET name = 'Till' WHERE id = 'pa-2'", "[1]"},
      {Path::All, "SELECT op FROM outbox WHERE row_id = 'pa-2' ORDER BY seq", R"([["insert"],["update"]])"},
  };
  for (const Case& c : cases) {
    auto r = page(c.path, c.sql);
    ASSERT_TRUE(r.ok()) << c.sql << ": " << r.error().message();
    if (c.expected != nullptr) {
      // A batch count covers the rows the statement itself changed: the insert of pa-2 gives [1]
      // although its trigger also writes to the outbox.
      EXPECT_EQ(r.value(), json::parse(c.expected)) << c.sql;
    }
  }
}

TEST(PageAuthorizerRules, OnlyKeyCipherAttachFileAndSchemaActionsAreDenied) {
  struct Case {
    int action;
    const char* name1;
    const char* name2;
    int answer;
    // For the other schema actions this names the target database. Left null it counts as not
    // temporary, so creating table t is denied with null, main or catalog and allowed with temp.
    const char* database = nullptr;
  };
  // Near misses mark the edges of the rules: "keys" passes where "KEY" is denied, and "sqlciphe",
  // one letter short of the prefix, passes too. The unknown action 9999 is allowed, so whatever no
  // rule names goes through.
  const Case cases[] = {
      {SQLITE_PRAGMA, "KEY", "x", SQLITE_DENY},
      {SQLITE_PRAGMA, "hexrekey", "00", SQLITE_DENY},
      {SQLITE_PRAGMA, "cipher_default_kdf_iter", nullptr, SQLITE_DENY},
      {SQLITE_PRAGMA, "keys", nullptr, SQLITE_OK},
      {SQLITE_PRAGMA, "cipher", nullptr, SQLITE_OK},  // no "_": not one of the cipher_ pragmas
      {SQLITE_PRAGMA, "table_info", "products", SQLITE_OK},
      {SQLITE_PRAGMA, "foreign_key_check", nullptr, SQLITE_OK},
      {SQLITE_FUNCTION, nullptr, "readfile", SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "WriteFile", SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "edit", SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "sqlcipher_anything", SQLITE_DENY},
      {SQLITE_FUNCTION, nullptr, "sqlciphe", SQLITE_OK},
      {SQLITE_FUNCTION, nullptr, "json_extract", SQLITE_OK},
      {SQLITE_ATTACH, "", nullptr, SQLITE_DENY},
      {SQLITE_DETACH, "catalog", nullptr, SQLITE_DENY},
      // What counters may not do, the page may.
      {SQLITE_TRANSACTION, "BEGIN", nullptr, SQLITE_OK},
      {SQLITE_SAVEPOINT, "BEGIN", "s", SQLITE_OK},
      {SQLITE_INSERT, "outbox", nullptr, SQLITE_OK},
      {SQLITE_READ, "device_credentials", "secret", SQLITE_OK},
      {SQLITE_PRAGMA, "writable_schema", "ON", SQLITE_DENY},
      {SQLITE_PRAGMA, "Writable_Schema", nullptr, SQLITE_DENY},
      // Read, never switched: the append-only guards rely on it for every caller.
      {SQLITE_PRAGMA, "recursive_triggers", nullptr, SQLITE_OK},
      {SQLITE_PRAGMA, "Recursive_Triggers", "OFF", SQLITE_DENY},
      // The store's schema changes only through the migrations; the temporary schema is the page's.
      {SQLITE_CREATE_TABLE, "t", nullptr, SQLITE_DENY},
      {SQLITE_CREATE_TABLE, "t", nullptr, SQLITE_DENY, "main"},
      {SQLITE_CREATE_TABLE, "t", nullptr, SQLITE_DENY, "catalog"},
      {SQLITE_CREATE_TABLE, "t", nullptr, SQLITE_OK, "temp"},  // CREATE TABLE temp.t
      {SQLITE_DROP_TRIGGER, "trg_audit_log_no_delete", "audit_log", SQLITE_DENY},
      {SQLITE_DROP_INDEX, "i", "t", SQLITE_DENY},
      {SQLITE_CREATE_VIEW, "v", nullptr, SQLITE_DENY},
      {SQLITE_ALTER_TABLE, "main", "audit_log", SQLITE_DENY},
      {SQLITE_ALTER_TABLE, "TEMP", "t", SQLITE_OK},
      {SQLITE_CREATE_VTABLE, "t", "fts5", SQLITE_DENY, "main"},
      {SQLITE_DROP_VTABLE, "t", "fts5", SQLITE_OK, "Temp"},
      {SQLITE_CREATE_TEMP_TABLE, "t", nullptr, SQLITE_OK},
      {SQLITE_CREATE_TEMP_TRIGGER, "t", "audit_log", SQLITE_OK},
      {SQLITE_DROP_TEMP_INDEX, "i", "t", SQLITE_OK},
      {9999, nullptr, nullptr, SQLITE_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_authorizer(c.action, c.name1, c.name2, c.database, nullptr), c.answer)
        << c.action << " " << (c.name1 ? c.name1 : "-") << " " << (c.name2 ? c.name2 : "-");
  }
}

}  // namespace
}  // namespace qiv
