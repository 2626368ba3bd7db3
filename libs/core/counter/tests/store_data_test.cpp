#include "libs/core/counter/store_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/keys/vault.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/store_db/open_keyed_database.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kWriteStoreId = "INSERT INTO app_meta (key, value) VALUES ('store_id', ?1)";

class CounterStoreDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qiv-store-data-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    state_ = state_with_key(root_ / "machine.key");
  }
  void TearDown() override { fs::remove_all(root_); }

  DbState state_with_key(const fs::path& machine_key) {
    DbState s = new_service_state(root_ / "data", {}, MachineId{});
    s.vault.sealer = MachineSealer(machine_key);
    return s;
  }

  void open() {
    auto opened = open_database(state_, std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }
  void close() {
    state_.connection.reset();
    state_.store_id.reset();
  }
  // A pharmacy.db closed without a store id: what the first start of a new PC leaves.
  void make_closed_database_without_store() {
    open();
    close();
  }

  // Every name in the data folder with its bytes.
  std::map<std::string, std::string> folder() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(state_.data_dir)) {
      if (entry.is_regular_file()) contents[entry.path().filename().string()] = read_file(entry.path());
    }
    return contents;
  }

  fs::path db_file() const { return database_path(state_.data_dir); }

  fs::path root_;
  DbState state_;
};

TEST_F(CounterStoreDataTest, AStoreCountsOnceItsIdIsWrittenNotWhenTheFileExists) {
  EXPECT_FALSE(has_store_data(state_));  // no data folder at all

  open();  // the first start: an empty database, no store
  EXPECT_FALSE(has_store_data(state_));
  close();
  const auto before = folder();
  ASSERT_EQ(before.count("pharmacy.db-wal"), 0u);
  EXPECT_FALSE(has_store_data(state_));
  EXPECT_EQ(folder(), before);

  // "Set up a store here" has written the id; the next start binds it.
  open();
  std::array<ServiceParam, 1> id{ServiceParam(std::string("store-1"))};
  ASSERT_TRUE(execute_with_params(*state_.connection, kWriteStoreId, id).ok());
  ASSERT_FALSE(state_.store_id);
  EXPECT_TRUE(has_store_data(state_));
  close();
  open();
  ASSERT_EQ(state_.store_id, "store-1");
  EXPECT_TRUE(has_store_data(state_));

  close();
  const auto closed = folder();
  EXPECT_TRUE(has_store_data(state_));
  EXPECT_EQ(folder(), closed);  // looked into, never written

  // The same files on a PC whose machine key cannot open their vault.
  DbState elsewhere = state_with_key(root_ / "other.key");
  EXPECT_TRUE(has_store_data(elsewhere));
  EXPECT_EQ(folder(), closed);
}

TEST_F(CounterStoreDataTest, AFileThatCannotBeReadCountsAsAStore) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"junk bytes", [&] { write_file(db_file(), std::string(8192, 'j')); }},
      {"zero length", [&] { write_file(db_file(), ""); }},
      {"zero length beside a log", [&] {
         write_file(db_file(), "");
         write_file(state_.data_dir / "pharmacy.db-wal", "committed rows");
       }},
      {"no key vault", [&] { fs::remove(keystore_path(state_.data_dir)); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(state_.data_dir);
    make_closed_database_without_store();
    ASSERT_FALSE(has_store_data(state_)) << c.name;
    c.spoil();
    const auto before = folder();
    EXPECT_TRUE(has_store_data(state_)) << c.name;
    EXPECT_EQ(folder(), before) << c.name;
  }
}

TEST_F(CounterStoreDataTest, AnIdStillOnlyInTheWriteAheadLogCounts) {
  make_closed_database_without_store();
  auto key = unlock_with_dpapi(state_.vault);
  ASSERT_TRUE(key.ok());
  // Another connection holds the id in its log, not yet copied into the file (a store set up
  // just before a crash leaves the same).
  auto writer = open_keyed_database(db_file(), key_literal(key.value()).view());
  ASSERT_TRUE(writer.ok());
  std::array<ServiceParam, 1> id{ServiceParam(std::string("store-1"))};
  ASSERT_TRUE(execute_with_params(*writer.value(), kWriteStoreId, id).ok());
  ASSERT_TRUE(fs::exists(state_.data_dir / "pharmacy.db-wal"));

  EXPECT_TRUE(has_store_data(state_));
}

}  // namespace
}  // namespace qiv
