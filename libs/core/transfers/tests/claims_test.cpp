#include "libs/core/transfers/claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

constexpr const char* kAnonKey = "anon-key-of-the-claim-tests";
constexpr std::int64_t kNow = 1'740'830'400'000;

// Builds the error body of a refusal; the tests expect its code to reach the caller unchanged.
ScriptedAnswer refused(int status, const std::string& code) {
  return ScriptedAnswer::json(status, Json{{"error", code}, {"message", "refused: " + code}});
}

// The receiving branch (store-2) claims and completes what the sending branch (store-1) sent.
class TransferClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(a_.open("store-1", cloud_, kAnonKey));
    ASSERT_NO_FATAL_FAILURE(b_.open("store-2", cloud_, kAnonKey));
  }

  testing::TransferPc& receiver() { return b_.pc(); }
  // The time can be passed in so that a test can tell from a stored stamp which call wrote it.
  Result<std::string, AppError> claim(const std::string& id, std::int64_t now = kNow) {
    return claim_transfer(b_.mutex(), b_.state(), b_.client(), id, now);
  }
  Result<Json, AppError> complete(const std::string& id, const Json& summary, std::int64_t now = kNow) {
    return complete_transfer(b_.mutex(), b_.state(), b_.client(), id, summary, now);
  }
  // Sent by store-1 and registered by its transfer sync, so the hub offers it to store-2.
  void sent_and_registered(const std::string& id, int lines = 3) {
    // Three lines by default; the first test counts them in the claimed payload.
    a_.pc().sent_transfer(id, lines);
    a_.pass(kNow);
    // A fatal assertion here leaves just this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(a_.pc().cloud_status(id), "registered");
  }
  // An inbox row as the receiver's refresh leaves it, optionally claimed or completed here.
  void inbox_row(const std::string& id, const std::string& payload_sql = "NULL", const std::string& completed = "NULL") {
    // payload_sql and completed are pasted in as SQL, so a text must bring its own quotes, as in
    // '{"id":"t-2"}'. claimed_at is not set and stays NULL.
    receiver().exec("INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, sent_at, payload_json, "
                    "completed_at, cached_at) VALUES ('" + id + "', 'store-2', 'TRF-2026-" + id + "', 'store-1', 1000, " +
                    payload_sql + ", " + completed + ", 1)");
  }
  Json inbox(const std::string& id) {
    // Gives a list of rows, so a transfer without an inbox row reads as an empty array. The
    // payload is reduced to 0 or 1, kept or not.
    return receiver().rows("SELECT payload_json IS NOT NULL, claimed_at, completed_at FROM incoming_transfers "
                           "WHERE id = '" + id + "'");
  }
  void unlink_receiver() { std::filesystem::remove(cloud_file_path(b_.state().data_dir)); }

  // Declared before both branches so that it outlives them.
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  testing::LinkedBranch a_;
  testing::LinkedBranch b_;
};

// Each repeat uses a later time, kNow + 1 and then kNow + 2, while the inbox must still show kNow:
// a repeated claim writes no new stamp.
TEST_F(TransferClaimsTest, AClaimTakesTheTransferOnceAndIsAnsweredFromTheInboxAfterwardsEvenOffline) {
  ASSERT_NO_FATAL_FAILURE(sent_and_registered("t-1"));
  inbox_row("t-1");
  // Clears the recorded requests but not the hub's transfers, so the claim below still finds t-1.
  cloud_.reset();
  auto claimed = claim("t-1");
  ASSERT_TRUE(claimed.ok()) << claimed.error().message;
  const Json hub = cloud_.call("hubTransfers")[0];
  EXPECT_EQ(Json::parse(claimed.value()), hub["payload"]);
  EXPECT_EQ(claimed.value(), hub["payload"].dump()) << "compact, keys ascending";
  EXPECT_EQ(Json::parse(claimed.value())["lines"].size(), 3u);
  EXPECT_EQ(hub["status"], "receiving");
  EXPECT_EQ(transfer_ops(cloud_), std::vector<std::string>{"claim"});
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({1, kNow, nullptr})}));

  cloud_.reset();
  auto again = claim("t-1", kNow + 1);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), claimed.value()) << "the same bytes from the inbox";
  // No request at all, rather than a second claim the hub would have accepted.
  EXPECT_TRUE(cloud_.requests().empty());

  // With the hub gone (and no login either) the kept payload still answers.
  cloud_.stop();
  unlink_receiver();
  auto offline = claim("t-1", kNow + 2);
  ASSERT_TRUE(offline.ok()) << offline.error().message;
  EXPECT_EQ(offline.value(), claimed.value());
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({1, kNow, nullptr})}));
}

// Every case must leave the inbox row exactly as it was, so a failed claim can be tried again or
// explained later from unchanged data.
TEST_F(TransferClaimsTest, AClaimThatCannotBeAnsweredSaysWhyAndKeepsNothing) {
  struct Case {
    const char* name;
    const char* row;  // "none", "new", "completed", "unreadable"
    bool linked;
    std::vector<ScriptedAnswer> answers;
    std::vector<std::string> ops;
    const char* code;
  };
  // The first four cases end before any request is made. In the completed case a payload is kept,
  // yet the answer is the error, so the completion is checked before the kept payload is handed
  // out.
  const std::vector<Case> cases = {
      {"not in the inbox", "none", true, {}, {}, "TRANSFER_NOT_FOUND"},
      {"completed, payload kept", "completed", true, {}, {}, "TRANSFER_ALREADY_RECEIVED"},
      {"kept payload unreadable", "unreadable", true, {}, {}, "IO_ERROR"},
      {"not linked", "new", false, {}, {}, "CLOUD_NOT_LINKED"},
      {"taken by another branch", "new", true, {refused(409, "ALREADY_TAKEN")}, {"claim"}, "ALREADY_TAKEN"},
      {"unknown to the cloud", "new", true, {ScriptedAnswer::json(404, Json::object())}, {"claim"},
       "TRANSFER_NOT_FOUND"},
      {"offline", "new", true, {ScriptedAnswer::dropped()}, {"claim"}, "CLOUD_OFFLINE"},
      {"another PC took the link", "new", true, {refused(409, "CLIENT_CHANGED")}, {"claim"}, "CLIENT_CHANGED"},
  };
  // The login file is moved aside and back instead of deleted, because the cases after an unlinked
  // one need it again.
  const std::filesystem::path login_file = cloud_file_path(b_.state().data_dir);
  const std::filesystem::path aside = login_file.string() + ".aside";
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "t-" + std::to_string(++n);
    const std::string row = c.row;
    if (row == "new") inbox_row(id);
    if (row == "completed") inbox_row(id, "'{\"id\":\"" + id + "\"}'", "5");
    // JSON cut off after the colon, so the kept text is present but does not parse.
    if (row == "unreadable") inbox_row(id, "'{\"id\":'");
    if (!c.linked) std::filesystem::rename(login_file, aside);
    // For the case without a row this is an empty array, so the comparison below also proves that
    // no row was created.
    const Json before = inbox(id);
    cloud_.reset();
    if (!c.answers.empty()) cloud_.script(kTransfersPath, c.answers);

    auto answer = claim(id);
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_EQ(answer.error().code, c.code) << c.name << ": " << answer.error().message;
    EXPECT_EQ(transfer_ops(cloud_), c.ops) << c.name;
    EXPECT_EQ(inbox(id), before) << c.name;
    if (row == "unreadable") {
      // A search from the end limited to position 0, which is true only when the message starts
      // with this text.
      EXPECT_EQ(answer.error().message.rfind("io error: incoming transfer payload: ", 0), 0u) << answer.error().message;
    }
    if (!c.linked) std::filesystem::rename(aside, login_file);
  }
}

TEST_F(TransferClaimsTest, AClaimTheCloudAcceptedButThisPcCouldNotKeepIsAskedForAgain) {
  ASSERT_NO_FATAL_FAILURE(sent_and_registered("t-1"));
  inbox_row("t-1");
  // The trigger aborts every update of the inbox table, so the hub gives the transfer away but the
  // claim is not kept here: the row reads 0 and null.
  receiver().exec("CREATE TRIGGER keep_no_claim BEFORE UPDATE ON incoming_transfers "
                  "BEGIN SELECT RAISE(ABORT, 'claim refused by the test'); END");
  auto lost = claim("t-1");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().code, "DB_ERROR");
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({0, nullptr, nullptr})}));

  receiver().exec("DROP TRIGGER keep_no_claim");
  cloud_.reset();
  auto claimed = claim("t-1", kNow + 1);
  ASSERT_TRUE(claimed.ok()) << claimed.error().message;
  EXPECT_EQ(transfer_ops(cloud_), std::vector<std::string>{"claim"}) << "the hub answers its claimer again";
  // The stamp is the second claim's time, since nothing of the first was stored.
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({1, kNow + 1, nullptr})}));
}

TEST_F(TransferClaimsTest, ACompletionSendsTheLocalSummaryOnceAndIsThenAnsweredWithItsMarker) {
  ASSERT_NO_FATAL_FAILURE(sent_and_registered("t-1"));
  inbox_row("t-1");
  ASSERT_TRUE(claim("t-1").ok());
  // 1000 received and 500 lost; the receipt's totals are what the summary is compared with and
  // what is sent.
  receiver().receipt("t-1", 1'000, 500);
  cloud_.reset();
  // Parsed, the amounts are unsigned; the receipt's are signed integers: still the same.
  auto completed = complete("t-1", Json::parse(R"({"totalCostReceived":1000,"totalCostLost":500})"), kNow + 10);
  ASSERT_TRUE(completed.ok()) << completed.error().message;
  EXPECT_EQ(completed.value()["status"], "received");
  EXPECT_EQ(completed.value()["receiptSummary"], Json::parse(R"({"totalCostLost":500,"totalCostReceived":1000})"));
  ASSERT_EQ(transfer_ops(cloud_), std::vector<std::string>{"complete"});
  // The body of the request is checked, not just the operation, since the amounts must come from
  // the receipt.
  EXPECT_EQ(Json::parse(cloud_.requests().back().body)["summary"],
            Json::parse(R"({"totalCostLost":500,"totalCostReceived":1000})"));
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({1, kNow, kNow + 10})}));

  // Repeated, with any summary at all: the first completion's marker, nothing asked.
  cloud_.reset();
  // This summary differs from the receipt, and would be refused on a first completion; once
  // completed_at is set it is not compared.
  auto again = complete("t-1", Json{{"totalCostReceived", 1}}, kNow + 20);
  ASSERT_TRUE(again.ok());
  // Compared as text, so the answer has exactly these three keys and no receiptSummary as the
  // first one had.
  EXPECT_EQ(again.value().dump(), R"({"completedAt":)" + std::to_string(kNow + 10) + R"(,"id":"t-1","status":"received"})");
  EXPECT_TRUE(cloud_.requests().empty());
  // So does a claim: the transfer is received.
  EXPECT_EQ(claim("t-1").error().code, "TRANSFER_ALREADY_RECEIVED");
}

// The refusals must leave no inbox row behind, and the successes must send the same local summary
// whatever the caller gave.
TEST_F(TransferClaimsTest, OnlyASummaryThatSaysSomethingIsComparedAndTheCloudAlwaysGetsTheLocalOne) {
  // The totals of the receipt each case makes: 500 received and none lost.
  const Json local = Json::parse(R"({"totalCostLost":0,"totalCostReceived":500})");
  struct Case {
    const char* name;
    Json summary;
    bool receipt;
    bool linked;
    std::vector<ScriptedAnswer> answers;
    const char* outcome;  // "received" or an error code
  };
  const auto ok = [](const std::string& id) { return ScriptedAnswer::json(200, state_answer(id, "received")); };
  // An empty object, null, a text or an array says nothing and passes. An object with keys must
  // match in full: an extra key, a missing key and 500.0 for 500 are all mismatches. The mismatch
  // on an unlinked PC shows that the summary is compared before the login is needed.
  const std::vector<Case> cases = {
      {"empty object", Json::object(), true, true, {}, "received"},
      {"null", nullptr, true, true, {}, "received"},
      {"a text", "x", true, true, {}, "received"},
      {"an array", Json::array({1, 2}), true, true, {}, "received"},
      {"equal, parsed", Json::parse(R"({"totalCostReceived":500,"totalCostLost":0})"), true, true, {}, "received"},
      {"an extra key", Json::parse(R"({"totalCostLost":0,"totalCostReceived":500,"note":""})"), true, true, {},
       "TRANSFER_SUMMARY_MISMATCH"},
      {"500.0 for 500", Json::parse(R"({"totalCostLost":0,"totalCostReceived":500.0})"), true, true, {},
       "TRANSFER_SUMMARY_MISMATCH"},
      {"another amount", Json::parse(R"({"totalCostLost":0,"totalCostReceived":499})"), true, true, {},
       "TRANSFER_SUMMARY_MISMATCH"},
      {"a key missing", Json::parse(R"({"totalCostReceived":500})"), true, true, {}, "TRANSFER_SUMMARY_MISMATCH"},
      {"mismatch, not linked", Json::parse(R"({"totalCostReceived":1})"), true, false, {},
       "TRANSFER_SUMMARY_MISMATCH"},
      {"no receipt", nullptr, false, true, {}, "TRANSFER_NOT_RECEIVED"},
      {"not linked", nullptr, true, false, {}, "CLOUD_NOT_LINKED"},
      {"not being received", nullptr, true, true, {refused(409, "NOT_RECEIVING")}, "NOT_RECEIVING"},
      {"refused summary", nullptr, true, true, {refused(422, "BAD_SUMMARY")}, "BAD_SUMMARY"},
  };
  const std::filesystem::path login_file = cloud_file_path(b_.state().data_dir);
  const std::filesystem::path aside = login_file.string() + ".aside";
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "t-" + std::to_string(++n);
    if (c.receipt) receiver().receipt(id, 500, 0);
    if (!c.linked) std::filesystem::rename(login_file, aside);
    cloud_.reset();
    // Cases without answers of their own get a successful one. For those expected to fail early,
    // the check on `sent` below then proves that it was never asked for.
    cloud_.script(kTransfersPath, c.answers.empty() ? std::vector<ScriptedAnswer>{ok(id)} : c.answers);

    auto answer = complete(id, c.summary);
    const bool sent = !transfer_ops(cloud_).empty();
    if (std::string(c.outcome) == "received") {
      ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message;
      EXPECT_EQ(answer.value()["status"], "received") << c.name;
      ASSERT_TRUE(sent) << c.name;
      EXPECT_EQ(Json::parse(cloud_.requests().back().body)["summary"].dump(), local.dump()) << c.name;
      // No inbox row was made beforehand: the completion creates it, with neither payload nor
      // claim.
      EXPECT_EQ(inbox(id), Json::array({Json::array({0, nullptr, kNow})})) << c.name;
    } else {
      ASSERT_FALSE(answer.ok()) << c.name;
      EXPECT_EQ(answer.error().code, c.outcome) << c.name << ": " << answer.error().message;
      EXPECT_EQ(sent, !c.answers.empty()) << c.name;
      EXPECT_EQ(inbox(id), Json::array()) << c.name;
    }
    if (!c.linked) std::filesystem::rename(aside, login_file);
  }
}

// The cloud has the completion but this PC does not. The receipt without completed_at is picked up
// by kToCompleteSql, so the cycle sends it again and records it.
TEST_F(TransferClaimsTest, ACompletionTheCloudAcceptedButThisPcCouldNotRecordIsCompletedByTheNextCycle) {
  ASSERT_NO_FATAL_FAILURE(sent_and_registered("t-1"));
  inbox_row("t-1");
  ASSERT_TRUE(claim("t-1").ok());
  receiver().receipt("t-1", 800, 200);
  // Limited to updates of completed_at and created after the claim, which has to be stored first.
  receiver().exec("CREATE TRIGGER record_no_completion BEFORE UPDATE OF completed_at ON incoming_transfers "
                  "BEGIN SELECT RAISE(ABORT, 'completion refused by the test'); END");
  auto lost = complete("t-1", nullptr);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().code, "DB_ERROR");
  EXPECT_EQ(cloud_.call("hubTransfers")[0]["status"], "received");
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({1, kNow, nullptr})}));

  receiver().exec("DROP TRIGGER record_no_completion");
  cloud_.reset();
  // An hour later is past the longest back-off of ten minutes, so the cycle is due.
  const std::int64_t later = kNow + 3'600'000;
  b_.pass(later);
  const std::vector<std::string> ops = transfer_ops(cloud_);
  // Searched for rather than compared with a full list, since the cycle may also make other calls.
  EXPECT_NE(std::find(ops.begin(), ops.end(), "complete"), ops.end());
  EXPECT_EQ(inbox("t-1"), Json::array({Json::array({1, kNow, later})}));
  // Answered with the time the cycle recorded, not the time of this call.
  EXPECT_EQ(complete("t-1", nullptr, later + 1).value()["completedAt"], later);
}

// The JSON library's own equality treats 100.0 and 100 as equal, so same_summary has to be
// stricter for floats, yet must not tell signed from unsigned integers: a parsed 500 is unsigned,
// one made from std::int64_t is signed.
TEST(SameSummaryTest, NumbersAreEqualOnlyOfTheSameKindAndValue) {
  struct Case {
    const char* name;
    Json a;
    Json b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"parsed 500, stored signed 500", Json::parse("500"), Json(std::int64_t{500}), true},
      {"100.0 and 100", Json::parse("100.0"), Json::parse("100"), false},
      {"-1 and -1", Json::parse("-1"), Json(std::int64_t{-1}), true},
      {"-1.0 and -1", Json::parse("-1.0"), Json::parse("-1"), false},
      {"0.5 and 0.5", Json::parse("0.5"), Json::parse("0.5"), true},
      {"key order", Json::parse(R"({"a":1,"b":[1,"x"]})"), Json::parse(R"({"b":[1,"x"],"a":1})"), true},
      {"nested float", Json::parse(R"({"a":[1]})"), Json::parse(R"({"a":[1.0]})"), false},
      {"an extra key", Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":null})"), false},
      {"a text for a number", Json::parse(R"({"a":"1"})"), Json::parse(R"({"a":1})"), false},
      {"true and 1", Json(true), Json(1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_summary(c.a, c.b), c.same) << c.name;
    // Asked both ways round, because a comparison that walked the keys of one side alone would
    // miss an extra key on the other.
    EXPECT_EQ(same_summary(c.b, c.a), c.same) << c.name;
  }
}

}  // namespace
}  // namespace qiv
