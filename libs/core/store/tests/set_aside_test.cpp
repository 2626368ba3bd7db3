/*
 * Checks when stray store files are renamed out of the way. An empty database moves together with
 * its companion files under one time-stamped name, and the call answers true; a database with
 * content, or an empty folder, is left as it is and the answer is false.
 */
#include "libs/core/store/set_aside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "libs/core/common/data_dir.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

class StoreSetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart.
    dir_ = fs::temp_directory_path() / ("qiv-set-aside-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // A missing file also reads as empty text, so presence is checked through exists.
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Looks at the entry itself, so a dangling link still counts as present.
  bool exists(const std::string& name) { return fs::exists(fs::symlink_status(dir_ / name)); }

  fs::path dir_;
};

TEST_F(StoreSetAsideTest, ANameAlreadyInUseIsNeverReused) {
  write("pharmacy.db", "");
  write("pharmacy.db-shm", "shared memory");
  // An earlier group under the same millisecond, by one of its companions only.
  write("pharmacy.db.set-aside-1000-journal", "older");

  // The leftover journal occupies stamp 1000, so the whole group moves on to 1001 and stays
  // together.
  auto moved = set_aside_stray_store_files(dir_, 1000);
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_TRUE(moved.value());
  EXPECT_EQ(read("pharmacy.db.set-aside-1000-journal"), "older");
  EXPECT_FALSE(exists("pharmacy.db.set-aside-1000"));
  EXPECT_TRUE(exists("pharmacy.db.set-aside-1001"));
  EXPECT_EQ(read("pharmacy.db.set-aside-1001-shm"), "shared memory");
  EXPECT_FALSE(exists("pharmacy.db"));
  EXPECT_FALSE(exists("pharmacy.db-shm"));
}

// The log may hold changes not yet in the database file, so parting the two could lose data.
TEST_F(StoreSetAsideTest, ADatabaseWithContentKeepsItsLogBesideIt) {
  write("pharmacy.db", "a database");
  write("pharmacy.db-wal", "its log");
  auto moved = set_aside_stray_store_files(dir_, 1000);
  ASSERT_TRUE(moved.ok());
  EXPECT_FALSE(moved.value());
  EXPECT_EQ(read("pharmacy.db-wal"), "its log");

  // An empty folder has nothing to set aside either.
  fs::remove(dir_ / "pharmacy.db");
  fs::remove(dir_ / "pharmacy.db-wal");
  auto nothing = set_aside_stray_store_files(dir_, 1000);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(nothing.value());
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace qiv
