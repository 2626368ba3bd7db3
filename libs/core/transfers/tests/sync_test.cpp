#include "libs/core/transfers/sync.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/testing/transfer_branch.h"
#include "libs/core/transfers/inbox.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

using Json = nlohmann::json;
using stand_in::ScriptedAnswer;
using testing::kTransfersPath;
using testing::state_answer;
using testing::transfer_ops;

constexpr const char* kAnonKey = "anon-key-of-the-transfer-tests";
constexpr std::int64_t kStart = 1'740'830'400'000;

// The body of a refused request. The sync keeps the code in register_error, while the message is
// looked for in the log.
Json refusal(const std::string& code, const std::string& message) {
  return Json{{"error", code}, {"message", message}};
}

class TransferSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper returns only from that helper; the macro ends SetUp as well,
    // so the rest does not run on a branch that failed to open.
    ASSERT_NO_FATAL_FAILURE(a_.open("store-1", cloud_, kAnonKey));
    // The other branch of the business, known to the cloud, never opened here.
    cloud_.add_login("store-2", "store-2@stand-in.test", "pw-of-store-2");
  }

  testing::TransferPc& pc() { return a_.pc(); }
  DbState& state() { return a_.state(); }
  // One pass at `now`, with the push out of the way: only transfer requests are counted.
  bool pass(std::int64_t now) {
    // Clears the recorded requests but not the transfers the cloud holds: one registered in an
    // earlier pass is still known in the next. Tests that script answers reset first, then script,
    // then call a_.pass themselves, so that no reset comes between the script and the pass.
    cloud_.reset();
    return a_.pass(now);
  }
  Json hub() { return cloud_.call("hubTransfers"); }

  // Declared before a_, hence destroyed after it: the branch opened on this cloud never outlives
  // it.
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  testing::LinkedBranch a_;
};

TEST_F(TransferSyncTest, ASentTransferIsRegisteredAndFollowedUntilTheOtherBranchClaimsIt) {
  pc().sent_transfer("t-1", 2);
  // Counted after the transfer is inserted, so that the difference below holds only what the pass
  // itself queued.
  const std::int64_t outbox_before = pc().outbox_rows();
  EXPECT_FALSE(pass(kStart));
  EXPECT_EQ(transfer_ops(cloud_), (std::vector<std::string>{"register", "outbox", "inbox"}));
  ASSERT_EQ(hub().size(), 1u);
  EXPECT_EQ(hub()[0]["status"], "sent");
  EXPECT_EQ(hub()[0]["payload"]["lines"].size(), 2u);
  EXPECT_EQ(pc().row("SELECT cloud_status, register_attempted_at FROM stock_transfers WHERE id = 't-1'"),
            Json::array({"registered", kStart}));
  EXPECT_EQ(pc().rows("SELECT json_extract(payload, '$.cloud_status') FROM outbox "
                      "WHERE table_name = 'stock_transfers' ORDER BY seq DESC LIMIT 1")[0][0],
            "registered");
  EXPECT_EQ(pc().outbox_rows() - outbox_before, 2) << "the stamp and the new state";
  // The next pass is due after 30 s but the inbox only after 60 s, which is why the pass at kStart
  // + 30'000 below sends the outbox request alone.
  EXPECT_EQ(state().transfer_next_sync_at, kStart + 30'000);

  // The receiving branch claims it; the next cycle asks for the states and moves the row on.
  testing::LinkedBranch b;
  ASSERT_NO_FATAL_FAILURE(b.open("store-2", cloud_, kAnonKey));
  ASSERT_TRUE(claim_transfer_in_cloud(b.client(), b.login(), "t-1").ok());
  EXPECT_FALSE(pass(kStart + 30'000));
  EXPECT_EQ(transfer_ops(cloud_), std::vector<std::string>{"outbox"}) << "the inbox is due a minute later";
  EXPECT_EQ(pc().cloud_status("t-1"), "receiving");
}

TEST_F(TransferSyncTest, WithoutCloudJsonOrAnythingToDoNoRequestIsMade) {
  std::filesystem::remove(cloud_file_path(state().data_dir));
  pc().sent_transfer("t-1");
  EXPECT_FALSE(pass(kStart));
  EXPECT_TRUE(transfer_ops(cloud_).empty());
  // Both timers still hold 0: a pass that finds no link schedules nothing.
  EXPECT_EQ(state().transfer_next_sync_at, 0);
  EXPECT_EQ(state().transfer_inbox_refresh_at, 0);
  // Without a link the row is not stamped either. The stamp is what closes the page's local
  // cancel, so a transfer that was never offered can still be cancelled.
  EXPECT_EQ(pc().row("SELECT register_attempted_at FROM stock_transfers")[0], nullptr);

  // Linked, but no transfer is used on this PC: nothing to do, 30 s whether watched or not, and
  // the inbox is never asked for.
  testing::LinkedBranch quiet;
  ASSERT_NO_FATAL_FAILURE(quiet.open("store-3", cloud_, kAnonKey));
  for (bool watched : {false, true}) {
    quiet.state().transfers_watched = watched;
    // The round before moved this to kStart + 30'000; setting it back lets the watched round start
    // from the same state as the unwatched one.
    quiet.state().transfer_next_sync_at = 0;
    cloud_.reset();
    EXPECT_FALSE(quiet.pass(kStart));
    EXPECT_TRUE(transfer_ops(cloud_).empty()) << watched;
    EXPECT_EQ(quiet.state().transfer_next_sync_at, kStart + 30'000) << watched;
  }
}

TEST_F(TransferSyncTest, AnActiveUserWhoMayTransferMakesTheInboxDueAndAnOwnerAlwaysMay) {
  struct Case {
    const char* name;
    const char* role;
    int can_transfers;
    int is_active;
    bool inbox_fetched;
  };
  const std::vector<Case> cases = {
      {"a cashier who may not transfer", "cashier", 0, 1, false},
      {"a cashier who may", "cashier", 1, 1, true},
      {"the owner, whose column stays 0", "owner", 0, 1, true},
      {"an owner no longer active", "owner", 0, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LinkedBranch branch;
    // Each case gets a branch of its own, store-u1 to store-u4, so a user inserted for one case
    // cannot make the inbox due in another.
    ASSERT_NO_FATAL_FAILURE(branch.open("store-u" + std::to_string(++n), cloud_, kAnonKey));
    branch.pc().exec(std::string("INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, "
                                 "can_transfers, is_active, created_at, updated_at) VALUES ('u-1', '") +
                     branch.pc().store_id() + "', 'U', 'u1', 'x', 'x', '" + c.role + "', " +
                     std::to_string(c.can_transfers) + ", " + std::to_string(c.is_active) + ", 1, 1)");
    cloud_.reset();
    EXPECT_FALSE(branch.pass(kStart));
    // No transfer was sent from these branches, so there is nothing to register or follow, and the
    // user row alone decides whether a request is made.
    EXPECT_EQ(transfer_ops(cloud_), c.inbox_fetched ? std::vector<std::string>{"inbox"} : std::vector<std::string>{});
  }
}

TEST_F(TransferSyncTest, ARefusalIsKeptAndLoggedEscapedWithoutBackOffAndNeverOfferedAgain) {
  pc().sent_transfer("t-1");
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(422, refusal("BAD_PAYLOAD", "lines are bad\nERROR forged"))});
  EXPECT_FALSE(a_.pass(kStart));
  EXPECT_EQ(pc().row("SELECT register_error, cloud_status FROM stock_transfers"), Json::array({"BAD_PAYLOAD", "local"}));
  const std::string log = pc().log_text();
  // The cloud's message holds a real line break; the log must show it as a backslash and an n.
  // Written raw, the rest of the message would start a line that reads like a log entry of its
  // own.
  EXPECT_NE(log.find("WARN  qiv::transfers: transfer t-1 refused by the cloud (BAD_PAYLOAD): lines are bad\\nERROR forged"),
            std::string::npos)
      << log;
  // A refusal is an answer and not a failure of the cycle: the failure count stays at 0 and the
  // usual 30 s apply.
  EXPECT_EQ(state().transfer_sync_failures, 0u);
  EXPECT_EQ(state().transfer_next_sync_at, kStart + 30'000);

  pass(kStart + 30'000);
  EXPECT_EQ(std::ranges::count(transfer_ops(cloud_), "register"), 0);
}

TEST_F(TransferSyncTest, AnUnreachableCloudStopsTheCycleAndFailuresBackOffDoublingToTenMinutes) {
  for (const char* id : {"t-1", "t-2", "t-3"}) pc().sent_transfer(id);
  std::vector<std::int64_t> waits;
  std::int64_t now = kStart;
  for (int cycle = 0; cycle < 7; ++cycle) {
    cloud_.reset();
    cloud_.script(kTransfersPath, {ScriptedAnswer::dropped()});
    EXPECT_FALSE(a_.pass(now));
    // Three transfers are waiting, yet one request goes out: after a dropped connection the other
    // two are not tried in that cycle.
    EXPECT_EQ(transfer_ops(cloud_), std::vector<std::string>{"register"}) << cycle;
    waits.push_back(state().transfer_next_sync_at - now);
    now = state().transfer_next_sync_at;
  }
  // The wait starts at 30 s and doubles with each failed cycle; after 480 s it would be 960 s, but
  // the cap holds it at 600 s. The seventh cycle shows that it stays there.
  EXPECT_EQ(waits, (std::vector<std::int64_t>{30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000}));
  // All three rows carry the time of the first cycle, although only t-1 was ever sent: the whole
  // list is stamped before the requests, and later cycles leave an existing stamp alone.
  EXPECT_EQ(pc().scalar("SELECT count(*) FROM stock_transfers WHERE register_attempted_at = " + std::to_string(kStart)),
            3);
  EXPECT_NE(pc().log_text().find("WARN  qiv::transfers: transfer t-1 not registered: offline: "), std::string::npos);
}

TEST_F(TransferSyncTest, AServerErrorDoesNotStopTheNextRegisterNorAFailedOutboxFetchTheInbox) {
  pc().sent_transfer("t-1", 1, 1000);
  pc().sent_transfer("t-2", 1, 2000);
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(500, Json{{"message", "busy"}})});
  EXPECT_FALSE(a_.pass(kStart));
  EXPECT_EQ(pc().cloud_status("t-1"), "local");
  EXPECT_EQ(pc().cloud_status("t-2"), "registered");
  EXPECT_NE(pc().log_text().find("transfer t-1 not registered: cloud error: HTTP 500: busy"), std::string::npos);
  EXPECT_EQ(state().transfer_next_sync_at, kStart + 30'000);

  cloud_.reset();
  // Makes the inbox due again in the second pass, so that the outbox failure has a fetch after it
  // to leave unharmed.
  state().transfer_inbox_refresh_at = 0;
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(200, state_answer("t-1", "sent")), ScriptedAnswer::dropped()});
  EXPECT_FALSE(a_.pass(kStart + 30'000));
  EXPECT_EQ(transfer_ops(cloud_), (std::vector<std::string>{"register", "outbox", "inbox"}));
  EXPECT_NE(pc().log_text().find("WARN  qiv::transfers: outbox status failed: offline: "), std::string::npos);
  // 60 s is the wait after a second failed cycle in a row, so the server error of the first pass
  // counted as a failure although t-2 was registered.
  EXPECT_EQ(state().transfer_next_sync_at, kStart + 30'000 + 60'000);
}

TEST_F(TransferSyncTest, AFullListOfFiftyAsksForTheNextPassAtOnce) {
  // One more than a pass takes. The ids run from t-100 to t-150, and t-150, with the highest last
  // argument, is the one left for the second pass.
  for (int i = 0; i < 51; ++i) pc().sent_transfer("t-" + std::to_string(100 + i), 1, 1000 + i);
  EXPECT_TRUE(pass(kStart));
  EXPECT_EQ(std::ranges::count(transfer_ops(cloud_), "register"), 50);
  // Due at the very time of the pass that just ended; together with the return value true this
  // asks for another pass without a wait.
  EXPECT_EQ(state().transfer_next_sync_at, kStart);
  EXPECT_FALSE(pass(kStart));
  EXPECT_EQ(std::ranges::count(transfer_ops(cloud_), "register"), 1);
  EXPECT_EQ(pc().cloud_status("t-150"), "registered");
}

TEST_F(TransferSyncTest, TenEmptyInboxesSlowTheFetchToFiveMinutesUntilTheScreenIsWatched) {
  pc().transfer_user("u-t");
  std::int64_t now = kStart;
  for (int fetch = 1; fetch <= 10; ++fetch) {
    state().transfer_next_sync_at = 0;
    EXPECT_FALSE(pass(now));
    EXPECT_EQ(transfer_ops(cloud_), std::vector<std::string>{"inbox"}) << fetch;
    EXPECT_EQ(state().transfer_inbox_empty_fetches, static_cast<std::uint32_t>(fetch));
    // Fetches one to nine each put the next one 60 s later; the tenth empty answer in a row
    // stretches that to 300 s.
    EXPECT_EQ(state().transfer_inbox_refresh_at - now, fetch < 10 ? 60'000 : 300'000) << fetch;
    now = state().transfer_inbox_refresh_at;
  }
  // Not yet due: the cycle has nothing to do.
  state().transfer_next_sync_at = 0;
  pass(now - 1);
  EXPECT_TRUE(transfer_ops(cloud_).empty());

  // Opening the transfers screen starts over at 15 s.
  state().transfers_watched = true;
  state().transfer_inbox_empty_fetches = 0;
  state().transfer_next_sync_at = 0;
  state().transfer_inbox_refresh_at = 0;
  pass(now);
  EXPECT_EQ(state().transfer_inbox_refresh_at, now + 15'000);
  EXPECT_EQ(state().transfer_next_sync_at, now + 15'000);

  // A failed fetch keeps the count and the normal interval.
  cloud_.reset();
  // The request succeeds, but an object is not the list an inbox answer has to be, so the fetch
  // counts as failed.
  cloud_.script(kTransfersPath, {ScriptedAnswer::raw(200, "{}")});
  EXPECT_FALSE(a_.pass(now + 15'000));
  EXPECT_EQ(state().transfer_inbox_empty_fetches, 1u);
  // The pass ran at now + 15'000 and the watched interval adds another 15'000. The count stays at
  // 1, from the one empty fetch since the screen was opened.
  EXPECT_EQ(state().transfer_inbox_refresh_at, now + 30'000);
  EXPECT_NE(pc().log_text().find("WARN  qiv::transfers: inbox fetch failed: cloud error: "), std::string::npos);
}

TEST_F(TransferSyncTest, AnApplyStepThatFailsHalfWayKeepsWhatItWroteAndTheNextPassFinishes) {
  pc().sent_transfer("t-1", 1, 1000);
  pc().sent_transfer("t-2", 1, 2000);
  pc().sent_transfer("t-3", 1, 3000);
  // Fires only for updates that set cloud_status, so the stamp on register_attempted_at goes
  // through and the failure hits the step that applies the cloud's answers.
  pc().exec("CREATE TEMP TRIGGER fail_second BEFORE UPDATE OF cloud_status ON stock_transfers WHEN NEW.id = 't-2' "
            "BEGIN SELECT RAISE(ABORT, 'the second state update fails'); END");
  EXPECT_FALSE(pass(kStart));
  pc().exec("DROP TRIGGER fail_second");
  // All requests were made before the first answer was applied, so the failing update cuts none of
  // them off.
  EXPECT_EQ(transfer_ops(cloud_), (std::vector<std::string>{"register", "register", "register", "outbox", "inbox"}));
  EXPECT_EQ(pc().cloud_status("t-1"), "registered");
  EXPECT_EQ(pc().cloud_status("t-2"), "local");
  EXPECT_EQ(pc().cloud_status("t-3"), "local");
  EXPECT_EQ(state().transfer_next_sync_at, 0) << "timers unchanged";
  EXPECT_EQ(state().transfer_inbox_refresh_at, 0);

  // The cloud already holds all three: registering them again answers their states.
  EXPECT_FALSE(pass(kStart + 1));
  EXPECT_EQ(pc().scalar("SELECT count(*) FROM stock_transfers WHERE cloud_status = 'registered'"), 3);
  // The second pass ran at kStart + 1, yet the stamps still hold the time of the first attempt.
  EXPECT_EQ(pc().scalar("SELECT count(*) FROM stock_transfers WHERE register_attempted_at = " + std::to_string(kStart)),
            3);
}

TEST_F(TransferSyncTest, AnInboxRefreshWhoseCommitFailsLeavesTheCacheAndTheScheduleAsTheyWere) {
  auto item = [](const std::string& id, std::int64_t sent_at) {
    return Json{{"id", id},          {"transferNo", "TRF-" + id}, {"fromStoreId", "store-2"}, {"fromStoreName", "B"},
                {"sentAt", sent_at}, {"registeredAt", sent_at},   {"totalCost", 700},         {"claimed", false},
                {"claimedAt", nullptr}};
  };
  pc().transfer_user("u-t");
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(200, Json::array({item("x-1", 100)}))});
  EXPECT_FALSE(a_.pass(kStart));
  const Json cache = pc().rows("SELECT id, cached_at FROM incoming_transfers ORDER BY id");
  ASSERT_EQ(cache, Json::parse("[[\"x-1\"," + std::to_string(kStart) + "]]"));

  // A deferred foreign key that the new row breaks: every statement succeeds, the commit fails.
  pc().exec("CREATE TEMP TABLE commit_gate (id TEXT PRIMARY KEY)");
  pc().exec("CREATE TEMP TABLE commit_blocker (gate TEXT REFERENCES commit_gate(id) DEFERRABLE INITIALLY DEFERRED)");
  // No row 'none' exists in commit_gate, so each cached transfer leaves a broken reference that
  // SQLite checks only at the commit.
  pc().exec("CREATE TEMP TRIGGER block_inbox_commit AFTER INSERT ON incoming_transfers "
            "BEGIN INSERT INTO commit_blocker VALUES ('none'); END");
  state().transfer_next_sync_at = 0;
  state().transfer_inbox_refresh_at = 0;
  // Counters other than 0, so that a pass which reset them despite the failed commit would be
  // noticed.
  state().transfer_inbox_empty_fetches = 3;
  state().transfer_sync_failures = 2;
  const std::int64_t later = kStart + 60'000;
  cloud_.reset();
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(200, Json::array({item("x-1", 100), item("x-2", 200)}))});
  EXPECT_FALSE(a_.pass(later));
  EXPECT_EQ(transfer_ops(cloud_), std::vector<std::string>{"inbox"});
  EXPECT_EQ(pc().rows("SELECT id, cached_at FROM incoming_transfers ORDER BY id"), cache);
  // The trigger's own row is gone too, which shows that the whole transaction was rolled back.
  EXPECT_EQ(pc().scalar("SELECT count(*) FROM temp.commit_blocker"), 0);
  EXPECT_EQ(state().transfer_next_sync_at, 0) << "the schedule is as the failed apply found it";
  EXPECT_EQ(state().transfer_inbox_refresh_at, 0);
  EXPECT_EQ(state().transfer_inbox_empty_fetches, 3u);
  EXPECT_EQ(state().transfer_sync_failures, 2u);

  // The next cycle, free to commit, fetches the inbox again and keeps it.
  pc().exec("DROP TRIGGER block_inbox_commit");
  cloud_.reset();
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(200, Json::array({item("x-1", 100), item("x-2", 200)}))});
  EXPECT_FALSE(a_.pass(later));
  EXPECT_EQ(pc().rows("SELECT id, cached_at FROM incoming_transfers ORDER BY id"),
            Json::parse("[[\"x-1\"," + std::to_string(later) + "],[\"x-2\"," + std::to_string(later) + "]]"));
  // The fetch brought two transfers, so the run of empty inboxes ends and the count goes from 3 to
  // 0.
  EXPECT_EQ(state().transfer_inbox_empty_fetches, 0u);
  EXPECT_EQ(state().transfer_inbox_refresh_at, later + 60'000);
}

TEST_F(TransferSyncTest, ATransferThePageCancelsBetweenTheTwoHoldsIsNeitherStampedNorOffered) {
  pc().sent_transfer("t-1", 1, 1000);
  pc().sent_transfer("t-2", 1, 2000);
  // The steps of a pass are called by hand here, so that the page can write between listing and
  // stamping. Listing leaves the rows unstamped, so the cancel below still finds t-1 free.
  auto listed = list_transfer_jobs(state(), kStart);
  ASSERT_TRUE(listed.ok() && listed.value());
  TransferJob job = std::move(*listed.value());
  EXPECT_EQ(job.listed.size(), 2u);
  build_transfer_payloads(job);
  ASSERT_EQ(job.registrations.size(), 2u);
  // The page's local cancel, guarded on the stamp as the page writes it.
  pc().exec("UPDATE stock_transfers SET status = 'cancelled', cancelled_at = 5, updated_at = 5 "
            "WHERE id = 't-1' AND register_attempted_at IS NULL");
  // Stamping looks at the rows again: t-1, cancelled since it was listed, gets no stamp and its
  // prepared registration is taken out of the job. The job is moved in, so from here on only the
  // returned one is used.
  auto stamped = stamp_transfer_jobs(state(), std::move(job), kStart);
  ASSERT_TRUE(stamped.ok() && stamped.value());
  ASSERT_EQ(stamped.value()->registrations.size(), 1u);
  EXPECT_EQ(stamped.value()->registrations[0].transfer_id, "t-2");
  EXPECT_TRUE(stamped.value()->pending_in_cloud);
  EXPECT_EQ(pc().rows("SELECT id, register_attempted_at FROM stock_transfers ORDER BY id"),
            Json::parse("[[\"t-1\",null],[\"t-2\"," + std::to_string(kStart) + "]]"));
}

TEST_F(TransferSyncTest, NoDatabaseLockIsHeldWhileTheCloudHoldsARegisterAnswer) {
  pc().sent_transfer("t-1");
  cloud_.script(kTransfersPath, {ScriptedAnswer::json(200, state_answer("t-1", "sent")).until_released()});
  std::jthread worker([&] { a_.pass(kStart); });
  // The request has reached the cloud and its answer is held back, so the pass is now in the
  // middle of its network call.
  cloud_.wait_for_requests(1, kTransfersPath);
  // try_lock does not wait, so a lock held by the pass fails the check below instead of hanging
  // the test.
  const bool free = std::async(std::launch::async, [&] {
                      const bool got = a_.mutex().try_lock();
                      if (got) a_.mutex().unlock();
                      return got;
                    }).get();
  // A check that does not end the test: returning here would make the jthread's destructor join a
  // worker whose answer has not been released.
  EXPECT_TRUE(free);
  EXPECT_EQ(cloud_.release(kTransfersPath), 1);
  worker.join();
  EXPECT_EQ(pc().cloud_status("t-1"), "registered");
}

TEST_F(TransferSyncTest, TwoBranchesCarryATransferFromSendingToReceived) {
  testing::LinkedBranch b;
  ASSERT_NO_FATAL_FAILURE(b.open("store-2", cloud_, kAnonKey));
  b.pc().transfer_user("u-b");
  pc().sent_transfer("t-1", 3);
  a_.pass(kStart);
  ASSERT_EQ(pc().cloud_status("t-1"), "registered");

  b.pass(kStart);
  auto inbox = list_incoming_transfers(b.state());
  ASSERT_TRUE(inbox.ok());
  ASSERT_EQ(inbox.value().size(), 1u);
  EXPECT_EQ(inbox.value()[0].transfer_no, "TRF-2026-t-1");
  EXPECT_FALSE(inbox.value()[0].claimed);

  auto claimed = claim_transfer_in_cloud(b.client(), b.login(), "t-1");
  ASSERT_TRUE(claimed.ok());
  // Claiming tells the cloud; this stores the answer in the receiving branch's own database, from
  // which the three lines are read next.
  ASSERT_TRUE(cache_claimed_transfer(b.state(), claimed.value(), kStart + 1).ok());
  EXPECT_EQ(get_incoming_transfer(b.state(), "t-1").value().value()["lines"].size(), 3u);
  b.pc().receipt("t-1", 400, 100);
  // This pass reports the receipt and marks the incoming transfer completed. It has to come before
  // the sender's pass below, which can learn of the receipt only through the cloud.
  b.pass(kStart + 60'000);
  EXPECT_EQ(b.pc().row("SELECT completed_at FROM incoming_transfers WHERE id = 't-1'")[0], kStart + 60'000);

  a_.pass(kStart + 60'000);
  // The summary is compared as text, so the order of its keys matters as well as the totals from
  // the receipt, 400 received and 100 lost.
  EXPECT_EQ(pc().row("SELECT cloud_status, received_summary_json FROM stock_transfers WHERE id = 't-1'"),
            Json::array({"received", R"({"totalCostLost":100,"totalCostReceived":400})"}));

  testing::LinkedBranch c;
  ASSERT_NO_FATAL_FAILURE(c.open("store-3", cloud_, kAnonKey));
  // A finished transfer stays with the branch that claimed it: a third branch is told it is taken,
  // with an error kind of its own.
  auto taken = claim_transfer_in_cloud(c.client(), c.login(), "t-1");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().kind, CloudError::Kind::AlreadyTaken);
}

}  // namespace
}  // namespace qiv
