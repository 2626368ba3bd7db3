/*
 * Checks the opening sequence of the store database: creating the vault, migrating, attaching the
 * catalogue and binding the store id, and then the refusals, which must leave the files and a
 * running connection as they were. Each test works in its own temporary folder with a short
 * migration history. A second DbState on the same data folder plays the part of a restarted
 * program, because it shares the files but none of the memory of the first.
 */
#include "libs/core/open_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "libs/core/data_dir.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// A two-step history standing in for the real schema: what the opening sequence needs of it
// is the app_meta table and the refusal to rewrite the store_id row.
const Migration kInit{"0000_init",
                      "CREATE TABLE app_meta (key text PRIMARY KEY NOT NULL, value text NOT NULL);\n"
                      "--> statement-breakpoint\n"
                      "CREATE TRIGGER app_meta_store_id_no_update BEFORE UPDATE ON app_meta "
                      "WHEN OLD.key = 'store_id' BEGIN SELECT RAISE(ABORT, 'store id is fixed'); END;"};
const Migration kSecond{"0001_items", "CREATE TABLE items (id text PRIMARY KEY NOT NULL);"};
// The first statement is valid and the second fails, so a table named more that survives would
// show a migration that was only half undone.
const Migration kBroken{"0002_broken", "CREATE TABLE more (id text);\n--> statement-breakpoint\nSELECT nope FROM nowhere;"};

class OpenDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time apart. Clearing the
    // folder first removes what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("qiv-open-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    state_ = fresh_state(root_ / "data", root_ / "machine.key");
  }
  void TearDown() override { fs::remove_all(root_); }

  static DbState fresh_state(const fs::path& data, const fs::path& machine_key) {
    DbState s = new_service_state(data, {}, MachineId{});
    // The vault is sealed with a key file inside the test folder, so a test can open the same data
    // with the same key or with another one.
    s.vault.sealer = MachineSealer(machine_key);
    return s;
  }

  // Also used for inserts. The connection must be open, since it is dereferenced without a check.
  nlohmann::ordered_json query(const std::string& sql) {
    auto r = query_json_unguarded(*state_.connection, sql, nlohmann::json::array(), QueryMethod::All);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? r.value() : nlohmann::ordered_json();
  }

  // When the file is shorter than n, the rest of the result stays zero bytes, so two reads of an
  // unchanged file still compare equal.
  static std::string head(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  }

  const std::vector<Migration> two_{kInit, kSecond};
  fs::path root_;
  DbState state_;
};

TEST_F(OpenDatabaseTest, FirstOpenCreatesVaultDatabaseAndCatalogueWithoutStore) {
  auto r = open_database(state_, std::nullopt, two_);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(state_.connection);
  EXPECT_FALSE(state_.store_id);
  EXPECT_FALSE(state_.migrating->load());
  EXPECT_TRUE(fs::exists(keystore_path(state_.data_dir)));
  // The explicit length of 16 keeps the closing zero byte of the SQLite header in the comparison.
  // The store file must not begin with that header, while the catalogue is a plain SQLite file and
  // must.
  EXPECT_NE(head(database_path(state_.data_dir), 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(head(catalog_path(state_.data_dir), 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(query("PRAGMA recursive_triggers"), nlohmann::ordered_json::parse("[[1]]"));
  EXPECT_EQ(query("PRAGMA foreign_keys"), nlohmann::ordered_json::parse("[[1]]"));
  // One row is kept for each applied migration, and the history has two.
  EXPECT_EQ(query("SELECT count(*) FROM _migrations"), nlohmann::ordered_json::parse("[[2]]"));
  // This passes only when the catalogue is attached under the name catalog and its full-text index
  // has at least one entry with a word starting with p.
  EXPECT_GT(query("SELECT count(*) FROM catalog.catalog_items_fts WHERE catalog_items_fts MATCH 'p*'")[0][0], 0);
  EXPECT_EQ(startup_result_json(StartupNoStore{}).dump(), R"({"status":"noStore"})");
}

TEST_F(OpenDatabaseTest, ReopenBindsTheStoredIdAndChecksAnExpectedOne) {
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  // The first open was given no id and bound none, so the row is written directly. The next open
  // then has a stored id to find.
  query("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-a')");
  StoreConnection* first = state_.connection.get();

  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  // The addresses are sure to differ only because the old connection is still alive while the new
  // one is made; memory freed earlier could be handed out again.
  EXPECT_NE(state_.connection.get(), first);  // replaced by the new connection
  EXPECT_EQ(state_.store_id, "store-a");
  // The binding inserts-or-keeps and never updates the guarded row, so the same id passes.
  EXPECT_TRUE(open_database(state_, std::string("store-a"), two_).ok());

  StoreConnection* kept = state_.connection.get();
  auto mismatch = open_database(state_, std::string("store-b"), two_);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().code, "STORE_MISMATCH");
  // The refused id must not disturb the session: the same connection object stays in place and so
  // does its store id.
  EXPECT_EQ(state_.connection.get(), kept);
  EXPECT_EQ(state_.store_id, "store-a");
  EXPECT_EQ(startup_result_json(StartupReady{"store-a"}).dump(), R"({"status":"ready","storeId":"store-a"})");
}

TEST_F(OpenDatabaseTest, RefusalsLeaveFilesAndTheOpenConnectionAlone) {
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  query("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-a')");
  StoreConnection* kept = state_.connection.get();

  // A failing migration rolls back and keeps the running connection.
  std::vector<Migration> broken{kInit, kSecond, kBroken};
  // The first two migrations are already applied, so only the broken third one runs.
  auto failed = open_database(state_, std::nullopt, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "MIGRATION_FAILED");
  // rfind with position 0 tests for a prefix. The rest of the message is left open, as it tells
  // what went wrong.
  EXPECT_EQ(failed.error().message.rfind("the update could not upgrade the database (nothing was changed): ", 0), 0u);
  EXPECT_EQ(state_.connection.get(), kept);
  EXPECT_FALSE(state_.migrating->load());
  EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'more'"), nlohmann::ordered_json::parse("[[0]]"));

  // The vault of another machine key cannot unseal: nothing is written.
  std::string vault_before = head(keystore_path(state_.data_dir), 4096);
  DbState other = fresh_state(state_.data_dir, root_ / "other.key");
  // A different key is in place before the open, so the vault exists but was sealed with another
  // one. The temporary stream closes at the end of the statement, so the file is complete by then.
  std::ofstream(root_ / "other.key", std::ios::binary) << std::string(32, 'k');
  auto foreign = open_database(other, std::nullopt, two_);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().code, "VAULT_ERROR");
  EXPECT_FALSE(other.connection);
  EXPECT_EQ(head(keystore_path(state_.data_dir), 4096), vault_before);

  // A database without its vault is never given a new key.
  fs::remove(keystore_path(state_.data_dir));
  // A new state is needed here, because state_ already has the database open and could not show
  // what a program starting without the vault would do.
  DbState again = fresh_state(state_.data_dir, root_ / "machine.key");
  auto orphan = open_database(again, std::nullopt, two_);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().code, "DATABASE_WITHOUT_KEYSTORE");
  // A vault created here would hold a new key that cannot open the existing database, so the
  // refusal must not leave one behind.
  EXPECT_FALSE(fs::exists(keystore_path(state_.data_dir)));
}

}  // namespace
}  // namespace qiv
