// A restore onto another PC stopped by a kill between its two renames, through the real
// program: a fault point of the test build kills it (SIGKILL) just before a rename onto the
// named file, and the next start shows what the owner finds.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::answer_of;
using testing::call_command;
using testing::read_text;
using testing::Sandbox;
using testing::serve_address;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};
const std::string kStore = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// As the page sets a new PC up: no store, then the store id written and the store opened.
void open_store(const ServeAddress& at, const std::string& marker) {
  ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
  nlohmann::json steps = {
      {{"sql", "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)"}, {"params", {kStore}}},
      {{"sql", "INSERT INTO app_meta (key, value) VALUES ('restore_marker', ?)"}, {"params", {marker}}}};
  ASSERT_EQ(answer_of(at, "db_batch", {{"steps", steps}})["ok"], nlohmann::json::array({1, 1}));
  ASSERT_EQ(answer_of(at, "startup")["ok"], nlohmann::json({{"status", "ready"}, {"storeId", kStore}}));
}

nlohmann::json marker(const ServeAddress& at) {
  return answer_of(at, "db_query", {{"sql", "SELECT value FROM app_meta WHERE key = 'restore_marker'"},
                                    {"params", nlohmann::json::array()},
                                    {"method", "get"}})["ok"];
}

class RestoreStopTest : public ::testing::Test {
 protected:
  // One backup of the store, made on another PC that issued a recovery code.
  static void SetUpTestSuite() {
    other_pc_ = std::make_unique<Sandbox>();
    SpawnedProgram program(test_executable(), kServeArgs, other_pc_->env());
    ServeAddress at = serve_address(program);
    open_store(at, "other-pc");
    code_ = answer_of(at, "issue_recovery_code")["ok"].get<std::string>();
    backup_ = answer_of(at, "create_backup")["ok"]["path"].get<std::string>();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(), 0);
  }
  static void TearDownTestSuite() { other_pc_.reset(); }

  // This PC, set up with its own store, starts the restore of the other PC's backup and is
  // killed just before a rename onto `stop_before`.
  void restore_killed_before(const std::string& stop_before) {
    SpawnedProgram program(test_executable(), kServeArgs, box_.env({{"killBeforeRenameOnto", stop_before}}));
    ServeAddress at = serve_address(program);
    ASSERT_NO_FATAL_FAILURE(open_store(at, "this-pc"));
    auto answer = call_command(at, "restore_backup", {{"path", backup_}, {"recoveryCode", code_}});
    EXPECT_EQ(answer.status, 0) << answer.body;  // no answer: the program was killed
    EXPECT_EQ(program.wait_exit(), 128 + SIGKILL);
    // Stopped with the new key's keystore written and waiting.
    ASSERT_TRUE(fs::exists(waiting()));
  }

  // The next start, with no fault point: the store opens for the same store id.
  ServeAddress start_again() {
    again_ = std::make_unique<SpawnedProgram>(test_executable(), kServeArgs, box_.env());
    ServeAddress at = serve_address(*again_);
    EXPECT_EQ(answer_of(at, "startup")["ok"], nlohmann::json({{"status", "ready"}, {"storeId", kStore}}));
    return at;
  }
  void stop_again() {
    again_->signal(SIGTERM);
    EXPECT_EQ(again_->wait_exit(), 0);
  }

  fs::path waiting() const { return box_.data() / "keystore.json.tmp"; }
  std::string log() const { return read_text(box_.data() / "logs" / "app.log"); }

  static std::unique_ptr<Sandbox> other_pc_;
  static std::string code_;
  static std::string backup_;
  Sandbox box_;
  std::unique_ptr<SpawnedProgram> again_;
};

std::unique_ptr<Sandbox> RestoreStopTest::other_pc_;
std::string RestoreStopTest::code_;
std::string RestoreStopTest::backup_;

TEST_F(RestoreStopTest, KilledBetweenTheTwoRenamesTheNextStartOpensTheRestoredStore) {
  ASSERT_NO_FATAL_FAILURE(restore_killed_before("keystore.json"));

  ServeAddress at = start_again();
  EXPECT_EQ(marker(at), nlohmann::json::array({"other-pc"}));
  EXPECT_FALSE(fs::exists(waiting()));
  EXPECT_NE(log().find("WARN  qiv::vault: a restore had stopped before its key was installed"), std::string::npos);
  // The installed keystore is the one every later open uses.
  EXPECT_EQ(answer_of(at, "startup")["ok"]["status"], "ready");
  EXPECT_EQ(marker(at), nlohmann::json::array({"other-pc"}));
  stop_again();
}

TEST_F(RestoreStopTest, KilledBeforeTheDatabaseRenameTheOldStoreOpensAndTheRestoreCanBeMadeAgain) {
  ASSERT_NO_FATAL_FAILURE(restore_killed_before("pharmacy.db"));

  ServeAddress at = start_again();
  EXPECT_EQ(marker(at), nlohmann::json::array({"this-pc"}));
  EXPECT_FALSE(fs::exists(waiting()));

  auto restored = answer_of(at, "restore_backup", {{"path", backup_}, {"recoveryCode", code_}});
  EXPECT_TRUE(restored.contains("ok")) << restored.dump();
  EXPECT_EQ(marker(at), nlohmann::json::array({"other-pc"}));
  stop_again();
}

}  // namespace
}  // namespace qiv
