/*
 * Runs the migration runner on real databases in temporary folders and compares what it returns
 * with what the database then holds. Small Migration constants are the input: a test opens a
 * store, passes a list to run_migrations, then reads back tables, the _migrations bookkeeping or a
 * full dump taken before and after. A second group builds an old cash_entries layout by hand and
 * checks its repair, both succeeding and failing. The rest covers the text of the embedded
 * migrations, the migrating flag and the tool that generates the embedded source. Order within a
 * list matters, because later fixtures change tables that earlier ones create.
 */
#include "libs/store_db/migration_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "libs/store_db/migrating_flag.h"
#include "libs/store_db/statement_text.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::TempDir;

// Cannot run twice on one database: CREATE TABLE has no IF NOT EXISTS and the row has a fixed
// primary key. A runner that forgot what it had applied would therefore fail loudly.
const Migration kItems{"0000_items",
                       "CREATE TABLE items (id TEXT PRIMARY KEY, name TEXT NOT NULL);\n"
                       "--> statement-breakpoint\n"
                       "INSERT INTO items VALUES ('i1', 'first');"};
// Needs kItems first, since it alters the items table. The row i1 that is already there takes the
// default, so its price reads 0 afterwards.
const Migration kNotes{"0001_notes",
                       "CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT);\n"
                       "--> statement-breakpoint\n"
                       "ALTER TABLE items ADD COLUMN price INTEGER NOT NULL DEFAULT 0;\n"
                       "--> statement-breakpoint\n"
                       "INSERT INTO notes VALUES ('n1', 'hello');"};
// Fails in its third statement, after two that changed the schema and a row.
const Migration kBroken{"0002_broken",
                        "CREATE TABLE more (id TEXT);\n"
                        "--> statement-breakpoint\n"
                        "UPDATE items SET name = 'changed';\n"
                        "--> statement-breakpoint\n"
                        "INSERT INTO missing_table VALUES (1);\n"
                        "--> statement-breakpoint\n"
                        "CREATE TABLE never (x);"};
// Stands in for kBroken under the same name and creates the same table. It can only succeed after
// a failed kBroken if that run's CREATE TABLE more was rolled back.
const Migration kMore{"0002_more", "CREATE TABLE more (id TEXT PRIMARY KEY);"};

// Uses the wall clock in milliseconds since the epoch, because the result is compared with the
// applied_at values that the runner stores.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(MigrationRunner, AppliesPendingInOrderWithOneTimestamp) {
  TempDir dir;
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  const std::vector<Migration> set = {kItems, kNotes, kMore};

  // The two clock readings bracket the run, so the stored stamp can be checked as a range without
  // faking the clock.
  const std::int64_t before = now_ms();
  auto applied = run_migrations(*conn, set);
  const std::int64_t after = now_ms();
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  EXPECT_EQ(applied.value(), (std::vector<std::string>{"0000_items", "0001_notes", "0002_more"}));

  json recorded = testing::rows(*conn, "SELECT name, applied_at FROM _migrations ORDER BY name");
  ASSERT_EQ(recorded.size(), 3u);
  // Each recorded row is [name, applied_at], so index 1 is the stamp. The first one is checked
  // against the bracket and the others only need to equal it, which shows that one run shares one
  // timestamp.
  const std::int64_t stamp = recorded[0][1];
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  for (const auto& row : recorded) EXPECT_EQ(row[1], stamp);
  // The third column exists only if the ALTER of 0001 ran, and its 0 is the column default given
  // to a row inserted by 0000.
  EXPECT_EQ(testing::rows(*conn, "SELECT id, name, price FROM items"), json::parse(R"([["i1","first",0]])"));

  // Everything recorded: nothing runs again (re-running 0000 would fail on its INSERT).
  auto again = run_migrations(*conn, set);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_TRUE(again.value().empty());
}

TEST(MigrationRunner, FailureMidFileLeavesSchemaAndRowsAsTheyWere) {
  TempDir dir;
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  const std::vector<Migration> first = {kItems};
  ASSERT_TRUE(run_migrations(*conn, first).ok());
  // Taken after 0000 is committed, so the baseline already holds items, its row and its
  // _migrations entry. A failed second run has to return to this point, not to an empty database.
  const json before = testing::dump_database(*conn);

  // 0001 applies cleanly, then 0002 fails half-way: neither may stay.
  const std::vector<Migration> set = {kItems, kNotes, kBroken};
  auto r = run_migrations(*conn, set);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreDbError::Kind::Sqlite);
  EXPECT_EQ(r.error().message(), "database error: no such table: missing_table");
  // The dump would differ if the notes table, the price column, the changed name or a record for
  // 0001 had survived. The failure therefore undoes the whole run, not just the migration that
  // failed.
  EXPECT_EQ(testing::dump_database(*conn), before);
  // Autocommit is nonzero only when no transaction is open. A rollback left unfinished would make
  // later statements on this connection join the old transaction.
  EXPECT_TRUE(sqlite3_get_autocommit(conn->handle()));

  // The next run (with the file mended) applies both.
  const std::vector<Migration> mended = {kItems, kNotes, kMore};
  auto retry = run_migrations(*conn, mended);
  ASSERT_TRUE(retry.ok()) << retry.error().message();
  // 0000 is missing from the list because its record survived. 0001 is present because its record
  // was rolled back with its tables, although it had run without error the first time.
  EXPECT_EQ(retry.value(), (std::vector<std::string>{"0001_notes", "0002_more"}));
}

TEST(MigrationRunner, FailedFirstRunLeavesOnlyAnEmptyBookkeepingTable) {
  TempDir dir;
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  // Data that no migration made, so the test also notices a rollback that removes or alters tables
  // the runner does not own.
  testing::exec_ok(*conn, "CREATE TABLE foreign_data (id TEXT PRIMARY KEY); INSERT INTO foreign_data VALUES ('a');");
  const json before = testing::dump_database(*conn);

  const std::vector<Migration> set = {kItems, kBroken};
  ASSERT_FALSE(run_migrations(*conn, set).ok());
  json after = testing::dump_database(*conn);
  // The table exists but is empty: it was created outside the part that was rolled back, while the
  // record of 0000 was inside it.
  EXPECT_EQ(after["rows"]["_migrations"], json::array());
  after["rows"].erase("_migrations");
  // Removes the two schema entries that the bookkeeping adds, the table and the index SQLite
  // creates for its TEXT primary key. Field 1 of an entry is the object's name. What remains must
  // equal the dump taken before the run.
  json schema = json::array();
  for (const auto& entry : after["schema"]) {
    if (entry[1] != "_migrations" && entry[1] != "sqlite_autoindex__migrations_1") schema.push_back(entry);
  }
  after["schema"] = schema;
  EXPECT_EQ(after, before);
}

// Takes one database through three states: no bookkeeping table yet, one of two migrations
// recorded, and both recorded beside a name that is not in the list.
TEST(MigrationRunner, PendingCheck) {
  TempDir dir;
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  const std::vector<Migration> one = {kItems};
  const std::vector<Migration> two = {kItems, kNotes};

  // Never migrated: nothing counts as pending.
  auto fresh = has_pending_migrations(*conn, two);
  ASSERT_TRUE(fresh.ok());
  EXPECT_FALSE(fresh.value());

  ASSERT_TRUE(run_migrations(*conn, one).ok());
  auto partial = has_pending_migrations(*conn, two);
  ASSERT_TRUE(partial.ok());
  EXPECT_TRUE(partial.value());

  // Names recorded by a newer build are ignored.
  testing::exec_ok(*conn, "INSERT INTO _migrations VALUES ('9999_future', 1)");
  // With 9999_future recorded, 0001 must still be applied. A runner that compared only the highest
  // recorded name, or the number of names, could wrongly take the work as done.
  ASSERT_TRUE(run_migrations(*conn, two).ok());
  auto done = has_pending_migrations(*conn, two);
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done.value());
}

// The cash_entries repair, built from fixture versions of the two migrations it uses.
const Migration kOutbox{"0000_init", "CREATE TABLE outbox (seq INTEGER PRIMARY KEY, tbl TEXT, row_id TEXT);"};
// Its trigger writes the marker 'stale trigger' into the outbox. If the repair took its triggers
// from this older migration instead of kSync, the outbox check after inserting c3 would show that
// marker.
const Migration kOldSync{"0001_sync_triggers",
                         "CREATE TRIGGER trg_cash_entries_outbox_insert AFTER INSERT ON cash_entries BEGIN\n"
                         "  INSERT INTO outbox (tbl, row_id) VALUES ('stale trigger', NEW.id);\nEND;"};
// The wanted layout has 11 columns, with ref_id placed before created_at; the old table has 10 and
// ends with created_at. Columns past device_id do not line up by position, so old rows have to be
// copied by column name.
const Migration kCashBook{"0042_cash_book",
                          "CREATE TABLE cash_entries (id TEXT PRIMARY KEY, store_id TEXT NOT NULL, "
                          "account_id TEXT NOT NULL, type TEXT NOT NULL, amount INTEGER NOT NULL, counted "
                          "INTEGER, note TEXT, user_id TEXT, device_id TEXT, ref_id TEXT, created_at INTEGER "
                          "NOT NULL);\n"
                          "--> statement-breakpoint\n"
                          "CREATE INDEX cash_entries_store_created_idx ON cash_entries (store_id, created_at);\n"
                          "--> statement-breakpoint\n"
                          "CREATE INDEX cash_entries_account_idx ON cash_entries (account_id);"};
// The first piece names no cash_entries trigger and would leave a visible outbox row if the repair
// ran the whole migration. Only the insert trigger is dropped before it is created, so an old
// no_delete trigger must already be gone when its CREATE runs, or that statement fails.
const Migration kSync{"0047_sync_triggers",
                      "INSERT INTO outbox (tbl, row_id) VALUES ('piece without the mark', 'x');\n"
                      "--> statement-breakpoint\n"
                      "DROP TRIGGER IF EXISTS trg_cash_entries_outbox_insert;\n"
                      "--> statement-breakpoint\n"
                      "CREATE TRIGGER trg_cash_entries_outbox_insert AFTER INSERT ON cash_entries BEGIN\n"
                      "  INSERT INTO outbox (tbl, row_id) VALUES ('cash_entries', NEW.id);\nEND;\n"
                      "--> statement-breakpoint\n"
                      "CREATE TRIGGER trg_cash_entries_no_update BEFORE UPDATE ON cash_entries BEGIN\n"
                      "  SELECT RAISE(ABORT, 'cash entries are append-only');\nEND;\n"
                      "--> statement-breakpoint\n"
                      "CREATE TRIGGER trg_cash_entries_no_delete BEFORE DELETE ON cash_entries BEGIN\n"
                      "  SELECT RAISE(ABORT, 'cash entries are append-only');\nEND;"};

// A database whose cash_entries predates ref_id, with every fixture name recorded.
std::unique_ptr<StoreConnection> old_cash_book_db(const std::filesystem::path& path) {
  auto conn = testing::open_store(path);
  // A null result lets the calling test stop at its own ASSERT_TRUE, which cannot be used in a
  // function that returns a value.
  if (!conn) return nullptr;
  // The two rows carry NULL in different columns, and c2 has a negative amount, so a shifted or
  // defaulted column shows up after the copy. The old delete guard has its own message to tell it
  // from the new one. There is no insert trigger yet, so the outbox starts empty. The recorded
  // stamps 1, 1, 2 and 3 reveal a migration that was recorded again.
  testing::exec_ok(*conn,
      "CREATE TABLE outbox (seq INTEGER PRIMARY KEY, tbl TEXT, row_id TEXT);"
      "CREATE TABLE cash_entries (id TEXT PRIMARY KEY, store_id TEXT NOT NULL, account_id TEXT NOT NULL,"
      " type TEXT NOT NULL, amount INTEGER NOT NULL, counted INTEGER, note TEXT, user_id TEXT,"
      " device_id TEXT, created_at INTEGER NOT NULL);"
      "CREATE INDEX cash_entries_store_created_idx ON cash_entries (store_id, created_at);"
      "CREATE INDEX cash_entries_account_idx ON cash_entries (account_id);"
      "INSERT INTO cash_entries VALUES ('c1', 's', 'a1', 'in', 500, NULL, 'float', 'u', 'd', 10),"
      " ('c2', 's', 'a2', 'out', -200, 300, NULL, 'u', 'd', 20);"
      "CREATE TRIGGER trg_cash_entries_no_delete BEFORE DELETE ON cash_entries BEGIN"
      "  SELECT RAISE(ABORT, 'old guard'); END;"
      "CREATE TABLE _migrations (name TEXT PRIMARY KEY, applied_at INTEGER NOT NULL);"
      "INSERT INTO _migrations VALUES ('0000_init', 1), ('0001_sync_triggers', 1),"
      " ('0042_cash_book', 2), ('0047_sync_triggers', 3);");
  return conn;
}

TEST(MigrationRunner, RebuildsCashEntriesWithoutRefId) {
  TempDir dir;
  auto conn = old_cash_book_db(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  const std::vector<Migration> set = {kOutbox, kOldSync, kCashBook, kSync};

  auto r = run_migrations(*conn, set);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The repair is not reported as an applied migration: all four names were already recorded, so
  // the returned list is empty even though a table was rebuilt.
  EXPECT_TRUE(r.value().empty());
  EXPECT_EQ(testing::rows(*conn, "SELECT name, applied_at FROM _migrations ORDER BY name"),
            json::parse(R"([["0000_init",1],["0001_sync_triggers",1],["0042_cash_book",2],["0047_sync_triggers",3]])"));
  // Old rows get NULL for ref_id, and their other values stay in their own columns; for c2,
  // counted is still 300 and created_at still 20.
  EXPECT_EQ(testing::rows(*conn, "SELECT id, amount, counted, note, ref_id, created_at FROM cash_entries ORDER BY id"),
            json::parse(R"([["c1",500,null,"float",null,10],["c2",-200,300,null,null,20]])"));
  // The index SQLite makes for the primary key has no SQL text, so the NOT NULL test leaves it
  // out. The remaining names are the two indexes from kCashBook and the three triggers from kSync.
  EXPECT_EQ(testing::rows(*conn, "SELECT name FROM sqlite_master WHERE tbl_name = 'cash_entries' "
                                 "AND type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY name"),
            json::parse(R"([["cash_entries_account_idx"],["cash_entries_store_created_idx"],
                            ["trg_cash_entries_no_delete"],["trg_cash_entries_no_update"],
                            ["trg_cash_entries_outbox_insert"]])"));
  // No table of that name may remain, since it would keep a second copy of the rows.
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM sqlite_master WHERE name = 'cash_entries_old'"), 0);
  // Only the pieces naming the cash_entries triggers ran, from the last sync migration, and
  // copying the old rows wrote no outbox rows.
  EXPECT_EQ(testing::rows(*conn, "SELECT tbl FROM outbox"), json::array());
  // One real insert proves that the new trigger is live. It must write exactly one row, with tbl
  // 'cash_entries'.
  testing::exec_ok(*conn, "INSERT INTO cash_entries (id, store_id, account_id, type, amount, created_at, ref_id)"
                          " VALUES ('c3', 's', 'a1', 'in', 1, 30, 'r')");
  EXPECT_EQ(testing::rows(*conn, "SELECT tbl, row_id FROM outbox"), json::parse(R"([["cash_entries","c3"]])"));
  auto update = run_migrations(*conn, set);  // the check now answers false
  ASSERT_TRUE(update.ok());
  char* message = nullptr;
  // The table holds three rows here, so the row trigger fires. The message must be the one from
  // kSync; 'old guard' would mean the old trigger had survived.
  EXPECT_NE(sqlite3_exec(conn->handle(), "DELETE FROM cash_entries", nullptr, nullptr, &message), SQLITE_OK);
  EXPECT_STREQ(message, "cash entries are append-only");
  // sqlite3_exec allocates the error text and the caller owns it, so it is freed after the
  // comparison. Freeing null is harmless if no message was set.
  sqlite3_free(message);
}

TEST(MigrationRunner, FailedRepairChangesNothing) {
  TempDir dir;
  auto conn = old_cash_book_db(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  const json before = testing::dump_database(*conn);

  Migration broken_sync = kSync;
  // This piece names a cash_entries trigger, so the repair picks it up, but its target table does
  // not exist and SQLite rejects it. The dump must then show the old table, rows and guard
  // unchanged.
  broken_sync.sql = "CREATE TRIGGER trg_cash_entries_outbox_insert AFTER INSERT ON no_such_table BEGIN SELECT 1; END;";
  const std::vector<Migration> with_bad_trigger = {kOutbox, kCashBook, broken_sync};
  ASSERT_FALSE(run_migrations(*conn, with_bad_trigger).ok());
  EXPECT_EQ(testing::dump_database(*conn), before);

  // Without 0042_cash_book in the list there is no definition to rebuild the table from. The run
  // must fail and name the migration it needs, rather than skip the repair quietly.
  const std::vector<Migration> without_cash_book = {kOutbox, kSync};
  auto r = run_migrations(*conn, without_cash_book);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("0042_cash_book"), std::string::npos) << r.error().message();
  EXPECT_EQ(testing::dump_database(*conn), before);
}

// Splits a migration text into statements the way the library reads them.
std::vector<std::string> statements_of(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    current += c;
    // sqlite3_complete is true only when the semicolon really ends a statement, so those inside
    // strings, comments and trigger bodies do not split. The cheap character test comes first
    // because the call scans all of the current text. A breakpoint line begins with two dashes, so
    // SQL reads it as a comment and it stays at the front of the next statement.
    if (c == ';' && sqlite3_complete(current.c_str())) {
      out.push_back(current);
      current.clear();
    }
  }
  // Text after the last semicolon may be a final statement without one, so it is kept unless
  // is_statement_trailer says it is only a trailer.
  if (!is_statement_trailer(current)) out.push_back(current);
  return out;
}

std::vector<std::string> transaction_statements(std::string_view text) {
  std::vector<std::string> found;
  for (const std::string& s : statements_of(text)) {
    if (is_transaction_control(s)) found.push_back(s);
  }
  return found;
}

TEST(EmbeddedMigrations, HoldNoTransactionStatements) {
  // The check itself: trigger bodies' BEGIN and END are not transaction statements.
  EXPECT_TRUE(transaction_statements(kSync.sql).empty());
  // Splits into three statements. The second is a comment followed by COMMIT and the third is
  // BEGIN TRANSACTION, so the count is 2; the comment in front must not hide the keyword.
  EXPECT_EQ(transaction_statements("CREATE TABLE a (x);\n-- note\n COMMIT;\nBEGIN TRANSACTION;").size(), 2u);

  // A migration that ended the runner's transaction would break its all-or-nothing promise.
  for (const Migration& m : embedded_migrations()) {
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // offending statements beside the migration's name.
    EXPECT_EQ(transaction_statements(m.sql), std::vector<std::string>()) << m.name;
  }
  std::vector<std::string> names;
  for (const Migration& m : embedded_migrations()) names.emplace_back(m.name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(MigratingFlag, RaisedOnlyWhilePendingWorkRuns) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    MigratingGuard guard = set_migrating(flag, true);
    EXPECT_TRUE(flag->load());
    // Moving hands over the duty to lower the flag. Both guards end at the closing brace, and the
    // flag must stay raised until then.
    MigratingGuard moved = std::move(guard);
    EXPECT_TRUE(flag->load());
  }
  EXPECT_FALSE(flag->load());

  // The flag is raised by hand first, so a guard made with false would be caught if its destructor
  // lowered a flag it had not raised.
  flag->store(true);
  { MigratingGuard guard = set_migrating(flag, false); }
  EXPECT_TRUE(flag->load());  // nothing pending: left alone
}

// The build step that embeds migrations/*.sql, run on fixture folders.
class EmbedMigrationsTool : public ::testing::Test {
 protected:
  // Runs the tool on `folder`; answers its exit status and fills `output` with what it said.
  int run(const std::filesystem::path& folder, std::string& output) {
    const auto out = dir_ / "out.cpp";
    const auto log = dir_ / "log.txt";
    // Single quotes keep paths with spaces whole in the shell. The log redirection comes before
    // 2>&1 so that error output follows standard output into the log; the reverse order would send
    // it elsewhere.
    std::string command = std::string("'") + QIV_BINARY_DIR + "/tools/qiv_embed_migrations' '" +
                          folder.string() + "' '" + out.string() + "' >'" + log.string() + "' 2>&1";
    // The value is the platform's encoded status, not a plain exit code, so callers only compare
    // it with 0.
    int status = std::system(command.c_str());
    output = testing::read_file_bytes(log);
    return status;
  }
  std::filesystem::path folder(const std::string& name) {
    auto p = dir_ / name;
    std::filesystem::create_directories(p);
    return p;
  }

  // GoogleTest builds a new fixture for each test, so the out.cpp of one test is not seen by
  // another.
  TempDir dir_;
};

TEST_F(EmbedMigrationsTool, RefusesBadSets) {
  const std::string cash = "CREATE TABLE cash_entries (id TEXT);";
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    const char* message;
  };
  // The first two sets include both a cash book and a sync migration, so only the bad file can be
  // the reason for refusal: byte 0xff never occurs in UTF-8. The last two sets are well-formed
  // text but each lacks one half of that pair.
  const Case cases[] = {
      {{{"0042_cash_book.sql", cash}, {"0043_sync_triggers.sql", "SELECT 1;"}, {"0044_bad.sql", "SELECT '\xff';"}},
       "migration must be UTF-8"},
      {{{"0042_cash_book.sql", cash}, {"0043_sync_triggers.sql", "SELECT 1;"}, {"\xff\xfe.sql", "SELECT 1;"}},
       "migration file name"},
      {{{"0001_sync_triggers.sql", "SELECT 1;"}}, "0042_cash_book is embedded"},
      {{{"0042_cash_book.sql", cash}, {"0043_more.sql", "SELECT 1;"}}, "sync triggers are embedded"},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto f = folder("case" + std::to_string(n++));
    for (const auto& [name, text] : c.files) testing::write_file_bytes(f / name, text);
    std::string output;
    EXPECT_NE(run(f, output), 0) << c.message;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // The cases share one output path, so this also shows that no earlier refusal left a generated
    // file behind for a build to pick up.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.cpp"));
  }
}

TEST_F(EmbedMigrationsTool, EmbedsTopLevelSqlFilesInNameOrder) {
  auto f = folder("set");
  testing::write_file_bytes(f / "0043_sync_triggers.sql", "SELECT 'sync';");
  // Quotes, a backslash, a newline and a two-byte UTF-8 character all need care inside a C++
  // literal. Here they must not make the tool fail. The files are also written out of name order,
  // so the order found later comes from the tool.
  testing::write_file_bytes(f / "0042_cash_book.sql", "SELECT 'cash \"quoted\" \\ ?\n\xc3\xa9';");
  testing::write_file_bytes(f / "0042_cash_book_2.sql", "SELECT 2;");
  testing::write_file_bytes(f / "_journal.json", "{}");
  std::filesystem::create_directories(f / "meta");
  testing::write_file_bytes(f / "meta" / "0000_snapshot.sql", "not embedded");
  std::string output;
  ASSERT_EQ(run(f, output), 0) << output;
  const std::string source = testing::read_file_bytes(dir_ / "out.cpp");
  // The closing quote is part of the search text; without it, the search for 0042_cash_book would
  // also match 0042_cash_book_2.
  const auto a = source.find("\"0042_cash_book\"");
  const auto b = source.find("\"0042_cash_book_2\"");
  const auto c = source.find("\"0043_sync_triggers\"");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(source.find("snapshot"), std::string::npos);
  EXPECT_EQ(source.find("_journal"), std::string::npos);

  // No folder, or an empty one: an empty set.
  ASSERT_EQ(run(dir_ / "missing", output), 0) << output;
  // Neither half of the cash book and sync pair is demanded when there are no migrations at all.
  ASSERT_EQ(run(folder("empty"), output), 0) << output;
}

}  // namespace
}  // namespace qiv
