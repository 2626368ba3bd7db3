#include "libs/core/lifecycle/open_database.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/vault.h"
#include "libs/platform/unique_fd.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/sql_exec.h"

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
const Migration kBroken{"0002_broken", "CREATE TABLE more (id text);\n--> statement-breakpoint\nSELECT nope FROM nowhere;"};

class OpenDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qiv-open-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    state_ = fresh_state(root_ / "data", root_ / "machine.key");
  }
  void TearDown() override { fs::remove_all(root_); }

  static DbState fresh_state(const fs::path& data, const fs::path& machine_key) {
    DbState s = new_service_state(data, {}, MachineId{});
    s.vault.sealer = MachineSealer(machine_key);
    return s;
  }

  nlohmann::ordered_json query(const std::string& sql) {
    auto r = query_json_unguarded(*state_.connection, sql, nlohmann::json::array(), QueryMethod::All);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? r.value() : nlohmann::ordered_json();
  }

  static std::string head(const fs::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  static fs::path beside(const fs::path& p, const char* suffix) {
    fs::path out = p;
    out += suffix;
    return out;
  }
  // The names in the data folder that files were set aside under, in order.
  std::vector<std::string> set_aside_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(state_.data_dir)) {
      std::string name = e.path().filename().string();
      if (name.rfind("pharmacy.db.set-aside-", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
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
  EXPECT_NE(head(database_path(state_.data_dir), 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(head(catalog_path(state_.data_dir), 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(query("PRAGMA recursive_triggers"), nlohmann::ordered_json::parse("[[1]]"));
  EXPECT_EQ(query("PRAGMA foreign_keys"), nlohmann::ordered_json::parse("[[1]]"));
  EXPECT_EQ(query("SELECT count(*) FROM _migrations"), nlohmann::ordered_json::parse("[[2]]"));
  EXPECT_GT(query("SELECT count(*) FROM catalog.catalog_items_fts WHERE catalog_items_fts MATCH 'p*'")[0][0], 0);
  EXPECT_EQ(startup_result_json(StartupNoStore{}).dump(), R"({"status":"noStore"})");
}

TEST_F(OpenDatabaseTest, ReopenBindsTheStoredIdAndChecksAnExpectedOne) {
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  query("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-a')");
  StoreConnection* first = state_.connection.get();

  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  EXPECT_NE(state_.connection.get(), first);  // replaced by the new connection
  EXPECT_EQ(state_.store_id, "store-a");
  // The binding inserts-or-keeps and never updates the guarded row, so the same id passes.
  EXPECT_TRUE(open_database(state_, std::string("store-a"), two_).ok());

  StoreConnection* kept = state_.connection.get();
  auto mismatch = open_database(state_, std::string("store-b"), two_);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().code, "STORE_MISMATCH");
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
  auto failed = open_database(state_, std::nullopt, broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "MIGRATION_FAILED");
  EXPECT_EQ(failed.error().message.rfind("the update could not upgrade the database (nothing was changed): ", 0), 0u);
  EXPECT_EQ(state_.connection.get(), kept);
  EXPECT_FALSE(state_.migrating->load());
  EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'more'"), nlohmann::ordered_json::parse("[[0]]"));

  // The vault of another machine key cannot unseal: nothing is written.
  std::string vault_before = head(keystore_path(state_.data_dir), 4096);
  DbState other = fresh_state(state_.data_dir, root_ / "other.key");
  std::ofstream(root_ / "other.key", std::ios::binary) << std::string(32, 'k');
  auto foreign = open_database(other, std::nullopt, two_);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().code, "VAULT_ERROR");
  EXPECT_FALSE(other.connection);
  EXPECT_EQ(head(keystore_path(state_.data_dir), 4096), vault_before);

  // A database without its vault is never given a new key.
  fs::remove(keystore_path(state_.data_dir));
  DbState again = fresh_state(state_.data_dir, root_ / "machine.key");
  auto orphan = open_database(again, std::nullopt, two_);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().code, "DATABASE_WITHOUT_KEYSTORE");
  EXPECT_FALSE(fs::exists(keystore_path(state_.data_dir)));
}

TEST_F(OpenDatabaseTest, StoreFilesWhereANewDatabaseWouldBeMadeAreSetAsideWithTheirBytes) {
  ASSERT_TRUE(redirect_logger_for_tests(root_));
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  state_.connection.reset();
  const fs::path db = database_path(state_.data_dir);
  const fs::path wal = beside(db, "-wal");
  const std::string frames("committed rows still in the log\0\x01\xff", 34);

  // An emptied database with its log beside it, the keystore still there.
  write(db, "");
  write(wal, frames);
  auto opened = open_database(state_, std::nullopt, two_);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto aside = set_aside_names();
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(pharmacy\.db\.set-aside-\d{13})"))) << aside[0];
  EXPECT_EQ(aside[1], aside[0] + "-wal");
  EXPECT_EQ(read(state_.data_dir / aside[0]), "");
  EXPECT_EQ(read(state_.data_dir / aside[1]), frames);
  std::string log = read(root_ / "logs" / "app.log");
  EXPECT_NE(log.find("Z WARN  qiv::db: store files found where a new database is to be made were set aside: "
                     "pharmacy.db as " + aside[0] + ", pharmacy.db-wal as " + aside[1] + "\n"),
            std::string::npos)
      << log;
  // A new store in their place, migrated as a first start is.
  EXPECT_TRUE(state_.connection);
  EXPECT_EQ(query("SELECT count(*) FROM _migrations"), nlohmann::ordered_json::parse("[[2]]"));

  // A log left without any database goes aside under a name of its own.
  state_.connection.reset();
  fs::remove(db);
  write(wal, "x");
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  auto now = set_aside_names();
  ASSERT_EQ(now.size(), 3u);
  std::vector<std::string> added;
  std::set_difference(now.begin(), now.end(), aside.begin(), aside.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(std::regex_match(added[0], std::regex(R"(pharmacy\.db\.set-aside-\d{13}-wal)"))) << added[0];
  EXPECT_EQ(read(state_.data_dir / added[0]), "x");
  EXPECT_EQ(read(state_.data_dir / aside[1]), frames);

  // Without its keystore an emptied database is still refused, and nothing is moved.
  state_.connection.reset();
  write(db, "");
  write(wal, frames);
  fs::remove(keystore_path(state_.data_dir));
  DbState again = fresh_state(state_.data_dir, root_ / "machine.key");
  auto orphan = open_database(again, std::nullopt, two_);
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error().code, "DATABASE_WITHOUT_KEYSTORE");
  EXPECT_EQ(set_aside_names(), now);
  EXPECT_EQ(fs::file_size(db), 0u);
  EXPECT_EQ(read(wal), frames);
  EXPECT_FALSE(fs::exists(keystore_path(state_.data_dir)));
}

// The kernel refuses to rename an immutable file, even to root: a real failed move.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& p) : path_(p) { set_ = flag(true); }
  ~ImmutableFile() { clear(); }
  bool set() const { return set_; }
  void clear() {
    if (set_) flag(false);
    set_ = false;
  }

 private:
  bool flag(bool on) {
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (fd.get() < 0 || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
  }
  fs::path path_;
  bool set_ = false;
};

TEST_F(OpenDatabaseTest, ASetAsideThatFailsMakesNoNewDatabase) {
  ASSERT_TRUE(redirect_logger_for_tests(root_));
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  state_.connection.reset();
  const fs::path db = database_path(state_.data_dir);
  const fs::path wal = beside(db, "-wal");
  write(db, "");
  write(wal, "frames");
  ImmutableFile pinned(wal);
  if (!pinned.set()) GTEST_SKIP() << "this file system or user cannot make a file immutable";

  auto failed = open_database(state_, std::nullopt, two_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "IO_ERROR");
  EXPECT_EQ(failed.error().message, "io error: cannot set aside pharmacy.db-wal: Operation not permitted");
  EXPECT_FALSE(state_.connection);
  // The database moved before the failure stays aside; no new one was made over the log.
  EXPECT_FALSE(fs::exists(db));
  EXPECT_EQ(read(wal), "frames");
  ASSERT_EQ(set_aside_names().size(), 1u);

  // Once the log can be moved, the next start sets it aside too and makes the new store.
  pinned.clear();
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  EXPECT_FALSE(fs::exists(wal) && read(wal) == "frames");
  EXPECT_EQ(set_aside_names().size(), 2u);
}

// A first start cut before the machine key reached the disk (an older build wrote it under its
// final name) leaves an empty key file. Where no store exists yet, the next start makes a new
// key; beside a store the empty key stays refused as damaged and nothing is replaced.
TEST_F(OpenDatabaseTest, AnEmptyMachineKeyIsMadeAgainOnlyWhereNoStoreExistsYet) {
  const fs::path machine_key = root_ / "machine.key";
  write(machine_key, "");
  auto first = open_database(state_, std::nullopt, two_);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(fs::file_size(machine_key), 32u);
  state_.connection.reset();

  const std::string vault = read(keystore_path(state_.data_dir));
  write(machine_key, "");
  DbState again = fresh_state(state_.data_dir, machine_key);
  auto refused = open_database(again, std::nullopt, two_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "VAULT_ERROR");
  EXPECT_EQ(refused.error().message,
            "key protection failed: the machine key file " + machine_key.string() + " is damaged");
  EXPECT_EQ(fs::file_size(machine_key), 0u);
  EXPECT_EQ(read(keystore_path(state_.data_dir)), vault);
}

// A restore with another key renames its database into place, then its prepared keystore over
// keystore.json. Stopped between the two, the next open installs the waiting keystore; stopped
// before the first, it drops it; when neither key opens the store, nothing is touched.
TEST_F(OpenDatabaseTest, AKeystoreLeftWaitingBetweenARestoresTwoRenamesIsSettledAtTheOpen) {
  ASSERT_TRUE(redirect_logger_for_tests(root_));
  ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
  query("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-a'), ('marker', 'live')");
  state_.connection.reset();
  const fs::path db = database_path(state_.data_dir);
  const fs::path waiting = beside(keystore_path(state_.data_dir), ".tmp");
  const std::string vault = read(keystore_path(state_.data_dir));

  // The backup's store, made on another PC with its own key.
  DbState other = fresh_state(root_ / "other", root_ / "other.key");
  ASSERT_TRUE(open_database(other, std::nullopt, two_).ok());
  ASSERT_TRUE(exec_batch(other.connection->handle(),
                         "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-a'), ('marker', 'restored')")
                  .ok());
  other.connection.reset();
  auto backup_key = unlock_with_dpapi(other.vault);
  ASSERT_TRUE(backup_key.ok());
  auto wait_with = [&](const DatabaseKey& key) {
    ASSERT_TRUE(prepare_restored_keystore(state_.vault, key, std::nullopt, std::nullopt).ok());
  };
  auto swap_in_backup = [&] {
    fs::remove(beside(db, "-wal"));
    fs::remove(beside(db, "-shm"));
    fs::copy_file(database_path(other.data_dir), db, fs::copy_options::overwrite_existing);
  };
  auto marker = [&] { return query("SELECT value FROM app_meta WHERE key = 'marker'")[0][0]; };

  {
    SCOPED_TRACE("stopped before the database's rename: the waiting keystore is dropped");
    ASSERT_NO_FATAL_FAILURE(wait_with(backup_key.value()));
    ASSERT_TRUE(open_database(state_, std::nullopt, two_).ok());
    EXPECT_EQ(marker(), "live");
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_EQ(read(keystore_path(state_.data_dir)), vault);
    state_.connection.reset();
  }
  {
    SCOPED_TRACE("neither key opens the store: nothing is touched");
    std::array<std::uint8_t, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    auto stranger = database_key_from_bytes(bytes);
    ASSERT_NO_FATAL_FAILURE(wait_with(stranger.value()));
    const std::string waiting_bytes = read(waiting);
    swap_in_backup();
    auto failed = open_database(state_, std::nullopt, two_);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "DB_WRONG_KEY");
    EXPECT_EQ(read(waiting), waiting_bytes);
    EXPECT_EQ(read(keystore_path(state_.data_dir)), vault);
  }
  {
    SCOPED_TRACE("stopped between the renames: the waiting keystore is installed");
    ASSERT_NO_FATAL_FAILURE(wait_with(backup_key.value()));
    // The build now carries a key-recovery key the vault is not enrolled with: enrolment writes
    // the vault, and must not do it through the waiting file's name first.
    unsigned char escrow_secret[crypto_box_SECRETKEYBYTES];
    std::array<std::uint8_t, 32> escrow_public{};
    crypto_box_keypair(escrow_public.data(), escrow_secret);
    state_.escrow_public_key = escrow_public;
    auto opened = open_database(state_, std::nullopt, two_);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(state_.store_id, "store-a");
    EXPECT_EQ(marker(), "restored");
    EXPECT_FALSE(fs::exists(waiting));
    auto installed = unlock_with_dpapi(state_.vault);
    ASSERT_TRUE(installed.ok());
    EXPECT_TRUE(std::ranges::equal(installed.value().bytes(), backup_key.value().bytes()));
    EXPECT_EQ(keystore_has_escrow(state_.vault).value(), true);
    flush_log();
    EXPECT_NE(read(root_ / "logs" / "app.log")
                  .find("WARN  qiv::vault: a restore had stopped before its key was installed"),
              std::string::npos);
  }
}

// Every start-up failure leaves one Error line with its code and sentence in the log; a failed
// migration keeps its own line and gets no second one.
TEST_F(OpenDatabaseTest, EachStartUpFailureIsLoggedOnceWithItsCode) {
  const fs::path good = root_ / "good";
  {
    DbState s = fresh_state(good, root_ / "machine.key");
    ASSERT_TRUE(open_database(s, std::nullopt, two_).ok());
  }
  const fs::path other = root_ / "other";
  {
    DbState s = fresh_state(other, root_ / "machine.key");
    ASSERT_TRUE(open_database(s, std::nullopt, two_).ok());
  }
  std::ofstream(root_ / "foreign.key", std::ios::binary) << std::string(32, 'k');
  std::ofstream(root_ / "short.key", std::ios::binary) << "short";

  struct Case {
    std::string name;
    std::string code;
    std::string machine_key = "machine.key";
    std::function<void(const fs::path& data)> damage = [](const fs::path&) {};
    std::vector<Migration> migrations = {kInit, kSecond};
  };
  const std::vector<Case> cases = {
      {"missing machine key", "VAULT_ERROR", "absent.key"},
      {"damaged machine key", "VAULT_ERROR", "short.key"},
      {"foreign machine key", "VAULT_ERROR", "foreign.key"},
      {"corrupt keystore", "VAULT_ERROR", "machine.key",
       [](const fs::path& d) { write(keystore_path(d), "{\"version\":"); }},
      {"keystore of another store", "DB_WRONG_KEY", "machine.key",
       [&](const fs::path& d) {
         fs::copy_file(keystore_path(other), keystore_path(d), fs::copy_options::overwrite_existing);
       }},
      {"malformed database", "DB_ERROR", "machine.key",
       [](const fs::path& d) { fs::resize_file(database_path(d), 4096); }},
      {"database without keystore", "DATABASE_WITHOUT_KEYSTORE", "machine.key",
       [](const fs::path& d) { fs::remove(keystore_path(d)); }},
      {"failed migration", "MIGRATION_FAILED", "machine.key", [](const fs::path&) {},
       {kInit, kSecond, kBroken}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / ("case-" + std::to_string(n++));
    const fs::path data = dir / "data";
    fs::create_directories(data);
    fs::copy_file(keystore_path(good), keystore_path(data));
    fs::copy_file(database_path(good), database_path(data));
    c.damage(data);
    ASSERT_TRUE(redirect_logger_for_tests(dir));
    DbState s = fresh_state(data, root_ / c.machine_key);

    auto failed = open_database(s, std::nullopt, c.migrations);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, c.code);
    std::istringstream log(read(dir / "logs" / "app.log"));
    std::vector<std::string> errors;
    for (std::string line; std::getline(log, line);) {
      if (line.find(" ERROR ") != std::string::npos) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u) << read(dir / "logs" / "app.log");
    std::string expected = c.code == "MIGRATION_FAILED"
                               ? "ERROR qiv::db: migration failed, database left unchanged: "
                               : "ERROR qiv::db: database open failed (" + c.code + "): " + failed.error().message;
    EXPECT_NE(errors[0].find(expected), std::string::npos) << errors[0];
  }
}

}  // namespace
}  // namespace qiv
