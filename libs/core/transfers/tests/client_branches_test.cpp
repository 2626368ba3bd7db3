/*
 * Checks how load_client_branches chooses between the cloud's list of branches and the copy kept
 * in app_meta. The fixture joins a linked store to a scripted cloud; a test sets what is kept,
 * whether the login file is in place and what the cloud answers, then loads and compares the
 * answer, the request count and the kept rows. The kept copy is answered when the store is
 * unlinked, has no client or can't reach the cloud, while a refusal or server error is passed on.
 * A fetched list must be saved before it is answered.
 */
#include "libs/core/transfers/client_branches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/testing/transfer_branch.h"
#include "libs/core/transfers/inbox.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

using Json = nlohmann::json;
using stand_in::ScriptedAnswer;

constexpr const char* kAnonKey = "anon-key-of-the-branch-tests";
constexpr const char* kBranchesPath = "/rest/v1/rpc/client_branches";
// Earlier than kNow, so the time found in app_meta tells whether keep() or the load under test
// saved the list.
constexpr std::int64_t kCachedAt = 1'740'000'000'000;
constexpr std::int64_t kNow = 1'740'830'400'000;

Json as_json(const std::vector<Branch>& branches) {
  Json out = Json::array();
  for (const Branch& b : branches) out.push_back(Json::array({b.store_id, b.name}));
  return out;
}

class ClientBranchesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(a_.open("store-1", cloud_, kAnonKey)); }

  testing::TransferPc& pc() { return a_.pc(); }
  // Passing false hands over a null client, the case of a store with no cloud client to ask.
  Result<std::vector<Branch>, AppError> load(bool with_client = true) {
    return load_client_branches(a_.mutex(), a_.state(), with_client ? &a_.client() : nullptr, kNow);
  }
  // Deletes both keys before saving, so what an earlier case fetched can't leak into the next one.
  // A failed ASSERT only leaves this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void keep(bool kept) {
    pc().exec("DELETE FROM app_meta WHERE key IN ('client_branches', 'client_branches_at')");
    if (kept) {
      ASSERT_TRUE(save_client_branches(a_.state(), {{"s-kept", "Kept"}}, kCachedAt).ok());
    }
  }
  // The kept list and its time as app_meta holds them; nulls when missing.
  Json kept() {
    // Two scalar subqueries give one row even when a key is absent, so a missing list reads as
    // [null, null] and not as an empty result.
    return pc().row("SELECT (SELECT value FROM app_meta WHERE key = 'client_branches'), "
                    "(SELECT value FROM app_meta WHERE key = 'client_branches_at')");
  }
  // A request to another path counts as a sign-in and is taken off the total, so a case's expected
  // number holds however often the client had to sign in.
  std::size_t branch_requests() { return cloud_.requests().size() - sign_ins(); }
  std::size_t sign_ins() {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests()) n += r.path != kBranchesPath;
    return n;
  }

  // Declared before a_, so it is destroyed after the store that was opened on it.
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  testing::LinkedBranch a_;
};

TEST_F(ClientBranchesTest, TheCloudsListIsKeptAndAnsweredTheKeptOneOnlyWhenOfflineOrUnlinked) {
  const Json kept_list = Json::array({Json::array({"s-kept", "Kept"})});
  const Json kept_row = Json::array({R"([{"storeId":"s-kept","name":"Kept"}])", std::to_string(kCachedAt)});
  struct Case {
    const char* name;
    bool kept;
    bool linked;
    bool client;
    std::vector<ScriptedAnswer> answers;
    std::size_t requests;  // to the branch list, sign-ins not counted
    Json answer;           // the branches as [storeId, name], or an error code
    Json kept_after;       // the kept list and its time
  };
  // The store id comes in two spellings and both must be read; the saved text uses storeId for
  // both. The cloud's order is kept too: s-b stays ahead of s-a.
  const Json fetched = Json::array({Json{{"storeId", "s-b"}, {"name", "Gulberg"}},
                                    Json{{"store_id", "s-a"}, {"name", "Anarkali"}}});
  // The 401 is scripted twice and 2 requests are expected: the first refusal leads to one retry,
  // the second ends in CLOUD_UNAUTHORIZED although a list is kept. A 500 is not retried. The
  // unlinked and clientless cases must not reach the branch path at all.
  const std::vector<Case> cases = {
      {"fetched", true, true, true, {ScriptedAnswer::json(200, fetched)}, 1,
       Json::array({Json::array({"s-b", "Gulberg"}), Json::array({"s-a", "Anarkali"})}),
       Json::array({R"([{"storeId":"s-b","name":"Gulberg"},{"storeId":"s-a","name":"Anarkali"}])",
                    std::to_string(kNow)})},
      {"offline, kept", true, true, true, {ScriptedAnswer::dropped()}, 1, kept_list, kept_row},
      {"offline, nothing kept", false, true, true, {ScriptedAnswer::dropped()}, 1, "CLOUD_OFFLINE",
       Json::array({nullptr, nullptr})},
      {"refused twice, kept", true, true, true,
       {ScriptedAnswer::json(401, Json{{"message", "no"}}).times(2)}, 2, "CLOUD_UNAUTHORIZED", kept_row},
      {"server error, kept", true, true, true, {ScriptedAnswer::json(500, Json{{"message", "down"}})}, 1,
       "CLOUD_SERVER", kept_row},
      {"not linked, kept", true, false, true, {}, 0, kept_list, kept_row},
      {"not linked, nothing kept", false, false, true, {}, 0, "CLOUD_NOT_LINKED", Json::array({nullptr, nullptr})},
      {"no cloud client, kept", true, true, false, {}, 0, kept_list, kept_row},
  };
  const std::filesystem::path login_file = cloud_file_path(a_.state().data_dir);
  const std::filesystem::path aside = login_file.string() + ".aside";
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(keep(c.kept));
    // A store without its login file counts as not linked. Moving the file aside, and back at the
    // end of the case, keeps the login for the cases that follow.
    if (!c.linked) std::filesystem::rename(login_file, aside);
    cloud_.reset();
    if (!c.answers.empty()) cloud_.script(kBranchesPath, c.answers);

    auto answer = load(c.client);
    if (answer.ok()) {
      EXPECT_EQ(as_json(answer.value()), c.answer) << c.name;
    } else {
      EXPECT_EQ(Json(answer.error().code), c.answer) << c.name << ": " << answer.error().message;
    }
    EXPECT_EQ(branch_requests(), c.requests) << c.name;
    EXPECT_EQ(kept(), c.kept_after) << c.name;
    if (!c.linked) std::filesystem::rename(aside, login_file);
  }
}

TEST_F(ClientBranchesTest, AListThatCannotBeKeptIsNotAnswered) {
  ASSERT_NO_FATAL_FAILURE(keep(true));
  // The trigger fires on updates only, so the row has to be there first, which keep(true) sees to.
  // The fetch itself succeeds; only the save fails.
  pc().exec("CREATE TRIGGER keep_no_branches BEFORE UPDATE ON app_meta WHEN NEW.key = 'client_branches' "
            "BEGIN SELECT RAISE(ABORT, 'branch list refused by the test'); END");
  cloud_.script(kBranchesPath, {ScriptedAnswer::json(200, Json::array({Json{{"storeId", "s-b"}, {"name", "B"}}}))});
  auto answer = load();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "DB_ERROR");
  EXPECT_NE(answer.error().message.find("branch list refused by the test"), std::string::npos);
  // The list and its time both stay as they were, so the old list never carries a new time.
  EXPECT_EQ(kept(), Json::array({R"([{"storeId":"s-kept","name":"Kept"}])", std::to_string(kCachedAt)}));
}

TEST_F(ClientBranchesTest, TheBackendListsTheBranchesOfTheBusiness) {
  cloud_.add_login("store-2", "store-2@stand-in.test", "pw-of-store-2");
  cloud_.call("setStoreName", Json::array({"store-2", "Gulberg"}));
  auto answer = load();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(as_json(answer.value()),
            Json::array({Json::array({"store-1", "store-1"}), Json::array({"store-2", "Gulberg"})}));
}

}  // namespace
}  // namespace qiv
