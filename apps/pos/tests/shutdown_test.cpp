/*
 * Exercises the backup made as the program closes, with a stub in place of the real backup, so
 * that what is checked is when it runs and what is left afterwards. The fixture builds an
 * application state over a temporary folder and sends the log there, and a test then opens a
 * connection or leaves it absent. The busy cases hold the database mutex on a second thread, using
 * one promise to report the lock and another to end it. Results are read from a counter, the mutex
 * and the log text.
 */
#include "apps/pos/shutdown.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "libs/core/common/log.h"
#include "libs/store_db/connection.h"

namespace qiv {
namespace {

using std::chrono::milliseconds;

class CloseBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/qiv-close-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(redirect_logger_for_tests(dir_));
    state_ = new_app_state(new_service_state(dir_, {}, MachineId{}), nullptr, nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A real (unkeyed, in-memory) SQLCipher connection standing for the open store database.
  void open_connection() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    state_->db->state.connection.reset(new StoreConnection(db));
  }

  std::string app_log() {
    std::ifstream in(dir_ / "logs" / "app.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  CloseBackupFn counting_backup() {
    return [this](DbState& db) {
      EXPECT_NE(db.connection, nullptr);
      ++backups_;
    };
  }

  std::filesystem::path dir_;
  std::shared_ptr<AppState> state_;
  int backups_ = 0;
};

TEST_F(CloseBackupTest, OneBackupWithAConnectionNoneWithout) {
  // Set while no connection exists, to show that the pending recovery is cleared even when no
  // backup runs.
  state_->db->state.pending_key_recovery = PendingKeyRecovery{"nonce", "store", "escrow", SecretBytes(32)};
  close_backup(*state_, counting_backup());
  EXPECT_EQ(backups_, 0);
  EXPECT_FALSE(state_->db->state.pending_key_recovery);  // its one-time key wiped as it went

  open_connection();
  close_backup(*state_, counting_backup());
  EXPECT_EQ(backups_, 1);
  // The mutex is free again afterwards.
  EXPECT_TRUE(state_->db->mutex.try_lock());
  state_->db->mutex.unlock();
  EXPECT_EQ(app_log(), "");
}

TEST_F(CloseBackupTest, WaitsForAMutexThatIsReleasedBeforeTheDeadline) {
  open_connection();
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    std::lock_guard lock(state_->db->mutex);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  // Released after close_backup has had to try more than once.
  std::thread releaser([&] {
    std::this_thread::sleep_for(milliseconds(120));
    release.set_value();
  });
  // The mutex is freed after about 120 ms against steps of 10 ms, and the 60 second limit leaves
  // room for a slow machine.
  close_backup(*state_, counting_backup(), CloseTiming{std::chrono::seconds(60), milliseconds(10)});
  holder.join();
  releaser.join();
  EXPECT_EQ(backups_, 1);
}

TEST_F(CloseBackupTest, BusyDatabaseIsSkippedWithTheWarnLine) {
  open_connection();
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    std::lock_guard lock(state_->db->mutex);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  close_backup(*state_, counting_backup(), CloseTiming{milliseconds(100), milliseconds(10)});
  // Released only after close_backup has returned, so the mutex stays held for the whole 100 ms
  // limit.
  release.set_value();
  holder.join();
  EXPECT_EQ(backups_, 0);
  std::string log = app_log();
  // The search text starts at the Z that ends the timestamp, which leaves out the varying time.
  EXPECT_NE(log.find("Z WARN  qiv::backup: close backup skipped: the database stayed busy\n"),
            std::string::npos)
      << log;
}

TEST_F(CloseBackupTest, AThrowingBackupStillLetsTheCloseFinish) {
  open_connection();
  // The exception must stay inside close_backup; if it escaped, the test would fail here before
  // the mutex and log checks.
  close_backup(*state_, [](DbState&) { throw std::runtime_error("disk gone"); });
  EXPECT_TRUE(state_->db->mutex.try_lock());
  state_->db->mutex.unlock();
  EXPECT_NE(app_log().find("ERROR qiv::backup: close backup failed: disk gone\n"), std::string::npos);
}

}  // namespace
}  // namespace qiv
