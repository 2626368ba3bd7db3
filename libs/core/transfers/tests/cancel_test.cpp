#include "libs/core/transfers/cancel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/testing/transfer_branch.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

using Json = nlohmann::json;
using stand_in::ScriptedAnswer;
using testing::kTransfersPath;
using testing::state_answer;
using testing::transfer_ops;

constexpr const char* kAnonKey = "anon-key-of-the-cancel-tests";
constexpr std::int64_t kNow = 1'740'830'400'000;

// The message repeats the code, and the log check at the end of the table test looks for exactly
// this text.
ScriptedAnswer refused(int status, const std::string& code) {
  return ScriptedAnswer::json(status, Json{{"error", code}, {"message", "refused: " + code}});
}

class TransferCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(a_.open("store-1", cloud_, kAnonKey));
    cloud_.add_login("store-2", "store-2@stand-in.test", "pw-of-store-2");
  }

  testing::TransferPc& pc() { return a_.pc(); }
  Result<Json, AppError> cancel(const std::string& id) {
    return request_transfer_cancel(a_.mutex(), a_.state(), a_.client(), id, kNow);
  }
  // The columns come in the order of Case::row_after; the stamp is read as 0 or 1, so the cases
  // need not know its time.
  Json row(const std::string& id) {
    return pc().row("SELECT cloud_status, register_error, register_attempted_at IS NOT NULL, status "
                    "FROM stock_transfers WHERE id = '" + id + "'");
  }

  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  testing::LinkedBranch a_;
};

TEST_F(TransferCancelTest, TheLocalRecordAndTheCloudsAnswersDecideTheOutcome) {
  struct Case {
    const char* name;
    const char* status;
    const char* cloud_status;
    bool deleted;
    bool snapshot;  // false: a line without a snapshot, so no payload builds
    std::vector<ScriptedAnswer> answers;
    std::vector<std::string> ops;
    std::string answer;  // an error code, or the answer's "status"
    Json row_after;      // cloud_status, register_error, stamped, status
  };
  // Compare the 404 cases: for a row still 'local' it means the cloud never took the transfer, so
  // it is cancelled and an earlier refusal is cleared, while for a 'registered' row it is an error
  // and changes nothing. A refusal followed by a dropped call keeps the refusal code on the row.
  const std::vector<Case> cases = {
      {"cancelled here", "cancelled", "registered", false, true, {}, {}, "cancelled",
       Json::array({"registered", nullptr, 0, "cancelled"})},
      {"cancelled in the cloud", "sent", "cancelled", false, true, {}, {}, "cancelled",
       Json::array({"cancelled", nullptr, 0, "sent"})},
      {"being received", "sent", "receiving", false, true, {}, {}, "ALREADY_RECEIVING",
       Json::array({"receiving", nullptr, 0, "sent"})},
      {"received", "sent", "received", false, true, {}, {}, "ALREADY_RECEIVING",
       Json::array({"received", nullptr, 0, "sent"})},
      {"a draft", "draft", "local", false, true, {}, {}, "TRANSFER_NOT_FOUND",
       Json::array({"local", nullptr, 0, "draft"})},
      {"a deleted transfer", "sent", "local", true, true, {}, {}, "TRANSFER_NOT_FOUND",
       Json::array({"local", nullptr, 0, "sent"})},
      {"offline", "sent", "local", false, true, {ScriptedAnswer::dropped()}, {"register"}, "CLOUD_OFFLINE",
       Json::array({"local", nullptr, 1, "sent"})},
      {"refused, then unknown", "sent", "local", false, true,
       {refused(409, "PAYLOAD_MISMATCH"), ScriptedAnswer::json(404, Json{{"message", "gone"}})}, {"register", "cancel"},
       "cancelled", Json::array({"cancelled", nullptr, 1, "sent"})},
      {"refused, then offline", "sent", "local", false, true,
       {refused(409, "PAYLOAD_MISMATCH"), ScriptedAnswer::dropped()}, {"register", "cancel"}, "CLOUD_OFFLINE",
       Json::array({"local", "PAYLOAD_MISMATCH", 1, "sent"})},
      {"registered but unknown", "sent", "registered", false, true, {ScriptedAnswer::json(404, Json::object())},
       {"cancel"}, "TRANSFER_NOT_FOUND", Json::array({"registered", nullptr, 0, "sent"})},
      {"registration shows it cancelled", "sent", "local", false, true, {}, {"register"}, "cancelled",
       Json::array({"cancelled", nullptr, 1, "sent"})},
      {"cancel answered already receiving", "sent", "registered", false, true, {refused(409, "ALREADY_RECEIVING")},
       {"cancel"}, "ALREADY_RECEIVING", Json::array({"receiving", nullptr, 0, "sent"})},
      {"registration answered already receiving", "sent", "local", false, true, {refused(409, "ALREADY_RECEIVING")},
       {"register"}, "ALREADY_RECEIVING", Json::array({"local", nullptr, 1, "sent"})},
      {"no payload, unknown to the cloud", "sent", "local", false, false,
       {ScriptedAnswer::json(404, Json::object())}, {"cancel"}, "cancelled",
       Json::array({"cancelled", nullptr, 1, "sent"})},
      {"local, through the hub", "sent", "local", false, true, {}, {"register", "cancel"}, "cancelled",
       Json::array({"cancelled", nullptr, 1, "sent"})},
  };
  // The ids follow the position in the table. The log check below names t-8, the case "refused,
  // then unknown", so a case inserted before it changes that id.
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "t-" + std::to_string(++n);
    // Without a snapshot the transfer is made with no lines and then given one line whose snapshot
    // is missing, so that building the payload fails.
    pc().sent_transfer(id, c.snapshot ? 1 : 0);
    if (!c.snapshot) pc().line(id, id + "-l", std::nullopt);
    // The row is first made as a sent transfer and then forced into the state of the case.
    pc().exec("UPDATE stock_transfers SET status = '" + std::string(c.status) + "', cloud_status = '" +
              c.cloud_status + "'" + (c.deleted ? ", deleted_at = 9" : "") + " WHERE id = '" + id + "'");
    // Clears the requests of the case before, so that the operations compared below belong to this
    // one.
    cloud_.reset();
    std::vector<ScriptedAnswer> answers = c.answers;
    // This answer contains the transfer's id, which is known only inside the loop, so it cannot
    // stand in the table.
    if (std::string(c.name) == "registration shows it cancelled") {
      answers.push_back(ScriptedAnswer::json(200, state_answer(id, "cancelled")));
    }
    if (!answers.empty()) cloud_.script(kTransfersPath, answers);

    auto answer = cancel(id);
    EXPECT_EQ(transfer_ops(cloud_), c.ops) << c.name;
    if (answer.ok()) {
      EXPECT_EQ(answer.value()["status"], c.answer) << c.name;
      EXPECT_EQ(answer.value()["id"], id) << c.name;
    } else {
      EXPECT_EQ(answer.error().code, c.answer) << c.name << ": " << answer.error().message;
    }
    EXPECT_EQ(row(id), c.row_after) << c.name;
  }
  EXPECT_EQ(cancel("unknown").error().code, "TRANSFER_NOT_FOUND");
  EXPECT_NE(pc().log_text().find("WARN  qiv::transfers: transfer t-8 refused by the cloud while cancelling "
                                 "(PAYLOAD_MISMATCH): refused: PAYLOAD_MISMATCH"),
            std::string::npos);
}

// The stamp is written before the login is looked for: the row reads 1 although no request went
// out.
TEST_F(TransferCancelTest, AnUnlinkedPcKeepsTheStampAndSaysSo) {
  pc().sent_transfer("t-1");
  std::filesystem::remove(cloud_file_path(a_.state().data_dir));
  EXPECT_EQ(cancel("t-1").error().code, "CLOUD_NOT_LINKED");
  EXPECT_EQ(row("t-1"), Json::array({"local", nullptr, 1, "sent"}));
  EXPECT_TRUE(transfer_ops(cloud_).empty());
}

// The claim goes straight to the cloud, so store-1's row still says 'registered' when the cancel
// starts; the cloud's refusal is what moves it to 'receiving'.
TEST_F(TransferCancelTest, ACancelAfterTheOtherBranchClaimedIsRefusedAndTheRowFollows) {
  pc().sent_transfer("t-1");
  a_.pass(kNow);
  ASSERT_EQ(pc().cloud_status("t-1"), "registered");
  testing::LinkedBranch b;
  ASSERT_NO_FATAL_FAILURE(b.open("store-2", cloud_, kAnonKey));
  ASSERT_TRUE(claim_transfer_in_cloud(b.client(), b.login(), "t-1").ok());
  EXPECT_EQ(cancel("t-1").error().code, "ALREADY_RECEIVING");
  EXPECT_EQ(pc().cloud_status("t-1"), "receiving");
}

// The first scripted answer is held back, which stops the cycle in the middle of its register
// call. The four answers are used in order by register, outbox, inbox and cancel; a cancel that
// did not wait would take one meant for the cycle.
TEST_F(TransferCancelTest, ACancelWaitsForARunningCycleToApplyItsAnswers) {
  pc().sent_transfer("t-1");
  pc().transfer_user("u-1");
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(200, state_answer("t-1", "sent")).until_released(),
                                 ScriptedAnswer::json(200, Json::array()), ScriptedAnswer::json(200, Json::array()),
                                 ScriptedAnswer::json(200, state_answer("t-1", "cancelled"))});
  std::jthread cycle([&] { a_.pass(kNow); });
  // The cancel is started only once the register request has arrived, so the cycle is certain to
  // be under way.
  cloud_.wait_for_requests(1, kTransfersPath);
  auto cancelled = std::async(std::launch::async, [&] { return cancel("t-1"); });
  // Exactly one held answer shows that the cancel had not sent a register of its own.
  EXPECT_EQ(cloud_.release(kTransfersPath), 1);
  cycle.join();
  auto answer = cancelled.get();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer.value()["status"], "cancelled");
  // The plan saw the cycle's 'registered': no register of its own, only the cancel, last.
  EXPECT_EQ(transfer_ops(cloud_), (std::vector<std::string>{"register", "outbox", "inbox", "cancel"}));
  EXPECT_EQ(pc().cloud_status("t-1"), "cancelled");
}

}  // namespace
}  // namespace qiv
