// The cloud_restore command around the restore itself: no cloud settings, one restore at a
// time, the wake of the cloud worker after success, and the report it answers.
#include "apps/pos/commands/cloud_restore_command.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <future>
#include <string>

#include "libs/core/backend/cloud_client.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/sql_exec.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using stand_in::ScriptedAnswer;

constexpr const char* kAnonKey = "anon-key-of-the-restore-command";
constexpr const char* kRestorePath = "/functions/v1/restore_pull";
constexpr const char* kEnrolPath = "/functions/v1/enrol_device";
const std::string kStore = "0190a1b2-0000-7000-8000-0000000000d1";

// Each test gets a fresh temporary root for the log, the data directory and the machine key, plus
// a scripted cloud. make_app must come before run, which hands app_ to the command; the tests then
// judge the outcome by the answer, the flags on app_ and the requests the cloud recorded.
class CloudRestoreCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs this writable string, and root_ is set only
    // once the real name is known.
    std::string templ = (fs::temp_directory_path() / "qiv-cloud-restore-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    ASSERT_TRUE(redirect_logger_for_tests(root_));
  }
  void TearDown() override {
    // app_ is still null when set-up or make_app stopped early. The connection is closed before
    // its files are removed.
    if (app_) app_->db->state.connection.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A failed ASSERT here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
  // otherwise they would go on with a null app_.
  void make_app(bool with_cloud) {
    DbState db = new_service_state(root_ / "data", {}, MachineId{});
    db.vault.sealer = MachineSealer(root_ / "machine.key");
    auto opened = open_database(db, kStore);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    std::shared_ptr<CloudClient> client;
    if (with_cloud) {
      client = std::make_shared<CloudClient>(
          CloudConfig{cloud_.base_url(), kAnonKey},
          new_cloud_http_agent({.env = nullptr, .extra_ca_file = cloud_.ca_file().string()}));
    }
    // Without cloud settings the client is still null here, which is the case the command answers
    // with CLOUD_NOT_CONFIGURED.
    app_ = new_app_state(std::move(db), client, nullptr);
  }

  // Preparing only yields a callable; the second pair of parentheses runs the restore, on the
  // calling thread.
  CommandResult run(const Json& args) {
    auto body = prepare_cloud_restore_command(CommandArgs("cloud_restore", args), CommandContext{app_, nullptr});
    EXPECT_TRUE(body.ok());
    return body.value()();
  }

  // One expense category in the cloud's copy of the store, so that a restore has a row to bring.
  void give_the_cloud_one_row() {
    const Json category = {{"id", "cat-1"}, {"store_id", kStore}, {"name", "Rent"}, {"created_at", 1}, {"updated_at", 1}};
    cloud_.call("addRestoreRows", Json::array({"expense_categories", Json::array({{{"id", "cat-1"}, {"payload", category}}})}));
  }

  // Each comparison adds 0 or 1: one enrolment followed by one restore request gives 1 for
  // kEnrolPath.
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path == path;
    return n;
  }

  // Members are destroyed in reverse order, so app_ lets go of its cloud client before cloud_
  // shuts down, and cloud_ goes before root_.
  fs::path root_;
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  std::shared_ptr<AppState> app_;
};

TEST_F(CloudRestoreCommandTest, WithoutCloudSettingsNothingIsAsked) {
  ASSERT_NO_FATAL_FAILURE(make_app(false));
  auto answer = run({{"approvedBy", nullptr}, {"requestedBy", nullptr}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "CLOUD_NOT_CONFIGURED");
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_FALSE(app_->cloud_wake->load());
}

TEST_F(CloudRestoreCommandTest, ASecondRestoreIsRefusedWhileTheFirstRunsAndTheFirstCompletes) {
  ASSERT_NO_FATAL_FAILURE(make_app(true));
  give_the_cloud_one_row();
  // The answer is held back until release, which keeps the first restore running for as long as
  // the second needs to be refused.
  cloud_.script(kRestorePath, {ScriptedAnswer::json(200, {{"counts", {{"expense_categories", 1}}}}).until_released()});
  auto first = std::async(std::launch::async, [&] { return run({{"approvedBy", "owner-1"}, {"requestedBy", "u-1"}}); });
  // Once this request has arrived the first restore is surely under way; without the wait the
  // second call could win the race.
  cloud_.wait_for_requests(1, kRestorePath);

  auto second = run({{"approvedBy", nullptr}, {"requestedBy", nullptr}});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, "CLOUD_RESTORE_FAILED");
  EXPECT_EQ(second.error().message, "restore from the cloud failed: another restore from the cloud is already running");
  // The single enrolment is the first restore's: the second was refused before it reached the
  // cloud.
  EXPECT_EQ(requests_to(kEnrolPath), 1u);
  EXPECT_FALSE(app_->cloud_wake->load());

  // Must come before first.get(), which would otherwise wait on an answer still held back.
  EXPECT_EQ(cloud_.release(kRestorePath), 1);
  auto report = first.get();
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report.value().dump(), R"({"tables":1,"rows":1,"foreignKeyIssues":0,"auditWritten":true})");
  EXPECT_TRUE(app_->cloud_wake->load());
  EXPECT_FALSE(app_->cloud_restore_running.load());
}

TEST_F(CloudRestoreCommandTest, AFailedRestoreFreesTheNextAndWakesNothing) {
  ASSERT_NO_FATAL_FAILURE(make_app(true));
  // Only one dropped answer is scripted, so the retry below can enrol.
  cloud_.script(kEnrolPath, {ScriptedAnswer::dropped()});
  auto failed = run({{"approvedBy", nullptr}, {"requestedBy", nullptr}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "CLOUD_OFFLINE");
  EXPECT_FALSE(app_->cloud_wake->load());
  EXPECT_FALSE(app_->cloud_restore_running.load());
  // With no row to bring, the retry would end in CLOUD_BACKUP_EMPTY instead of succeeding.
  give_the_cloud_one_row();
  EXPECT_TRUE(run({{"approvedBy", nullptr}, {"requestedBy", nullptr}}).ok());
}

TEST_F(CloudRestoreCommandTest, ACloudHoldingNothingForTheShopChangesNothingAndWakesNothing) {
  ASSERT_NO_FATAL_FAILURE(make_app(true));
  // Kept so that its address can be compared after the attempt: a connection swapped for another
  // would show.
  auto& live = *app_->db->state.connection;
  ASSERT_TRUE(exec_batch(live.handle(), "INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
                                        "VALUES ('mine', '" + kStore + "', 'Mine', 1, 1)")
                  .ok());
  auto answer = run({{"approvedBy", nullptr}, {"requestedBy", nullptr}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "CLOUD_BACKUP_EMPTY");
  EXPECT_FALSE(app_->cloud_wake->load());
  EXPECT_FALSE(app_->cloud_restore_running.load());
  // The shop did enrol, so the refusal comes from what the cloud holds and not from a check made
  // beforehand.
  EXPECT_EQ(requests_to(kEnrolPath), 1u);
  EXPECT_EQ(app_->db->state.connection.get(), &live) << "the live store stays open";
  EXPECT_FALSE(fs::exists(cloud_file_path(app_->db->state.data_dir))) << "not linked by the attempt";
  auto mine = query_json_unguarded(live, "SELECT id FROM expense_categories", Json::array(), QueryMethod::All);
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(Json::parse(mine.value().dump()), Json::parse(R"([["mine"]])"));
}

}  // namespace
}  // namespace qiv
