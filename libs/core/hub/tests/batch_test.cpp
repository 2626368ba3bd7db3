/*
 * Sends plans of SQL steps to the hub's batch call on a store opened for each test, then compares
 * the answer text, the rows left behind and the logged warnings. `send` names the calling counter
 * and turns the result into one string: the JSON counts, or the error code, a space and its
 * message. Tests of failing plans take a snapshot first and expect an equal one afterwards, which
 * shows that the whole transaction was undone. The hub reads its time from `now_`, so the pruning
 * tests move the clock by assignment and nothing sleeps.
 */
#include "libs/core/hub/batch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/core/hub/handler.h"
#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_store.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::answer;
using testing::request;
using testing::sale;
using testing::step;

// Hub clock at the start of each test, in epoch ms. It lies far more than a day above 0, so a
// record stamped 0 is old enough to be pruned.
constexpr std::int64_t kT = 1'767'225'600'000;
constexpr std::int64_t kDay = 86'400'000;
const CounterIdentity kTillA{"dev-a", "Till A"};
const CounterIdentity kTillB{"dev-b", "Till B"};
const std::string kNotReady = "LAN_NOT_READY The main PC is starting. Try again in a moment.";

// Takes the plan by value, so a plan used in several cases stays as it was. The extra step comes
// last: after the four steps of a sale (0 to 3) it has index 4, the number a failed change guard
// reports.
std::vector<Step> with(std::vector<Step> steps, Step extra) {
  steps.push_back(std::move(extra));
  return steps;
}

class HubBatch : public ::testing::Test {
 protected:
  // A fatal failure inside `open` only leaves `open` itself; the macro around it ends the set-up
  // too, so no hub is started on a store that did not open.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    ASSERT_TRUE(warnings_.start(store_.root()));
    hub_ = start_hub();
  }

  // A fresh start of the hub: empty pairing slot and maps, last prune 0.
  std::unique_ptr<HubHandler> start_hub() {
    // The clock reads `now_` at each call, so a later assignment reaches hubs that are already
    // running. Every hub made here shares the one store cell: a second start sees the records of
    // the first and loses only what the handler keeps in memory.
    return std::make_unique<HubHandler>("0.2.4", std::string(64, 'a'), store_.cell(),
                                        HubClock{[this] { return now_.load(); }}, nullptr);
  }

  std::string send(const CounterIdentity& from, BatchRequest r) { return answer(hub_->batch(from, r)); }

  // Sorted by id, not by time of arrival, so "a-day-later" comes before "at-t" although it was
  // recorded a day after it.
  json applied_ids() { return store_.rows("SELECT request_id FROM lan_applied_requests ORDER BY request_id"); }

  // Declared before the hub and so destroyed after it: the handler goes first, while the store and
  // the clock it refers to still exist.
  testing::HubStore store_;
  testing::LanWarnings warnings_;
  // Atomic because some tests call the hub from other threads, and the hub reads the clock there.
  std::atomic<std::int64_t> now_{kT};
  std::unique_ptr<HubHandler> hub_;
};

TEST_F(HubBatch, PlanIsAppliedOnceAndRepeatsAnswerTheFirstResult) {
  // Marks the end of the outbox before the plan, so that the check below sees only rows this plan
  // caused.
  const json outbox_seq = store_.scalar("SELECT max(seq) FROM outbox");
  // The blanks around the id are trimmed before it is used: the record below holds "r-1", and the
  // later repeat sent as plain "r-1" finds it.
  const std::string first = send(kTillA, request(" \tr-1 ", sale("s1")));
  // One change count per step, in step order. The sale takes 2 from a stock of 10, hence the 8
  // below; applying it again would show in both the counts and the balance.
  EXPECT_EQ(first, "[1,1,1,1]");
  EXPECT_EQ(store_.balance(), 8);
  // The triggers wrote their outbox rows on the counter's behalf, through the authorizer.
  EXPECT_EQ(store_.rows("SELECT table_name, row_id, op FROM outbox WHERE seq > " + outbox_seq.dump() + " ORDER BY seq"),
            json::parse(R"([["sales","s1","insert"],["sale_lines","s1-l1","insert"],
                            ["stock_movements","s1-m1","insert"]])"));
  EXPECT_EQ(store_.rows("SELECT request_id, device_id, applied_at, result_json FROM lan_applied_requests"),
            json::array({json::array({"r-1", "dev-a", kT, "[1,1,1,1]"})}));

  // A later plan changes the sale; the repeat still answers what the first application did.
  EXPECT_EQ(send(kTillA, request("r-2", {step("UPDATE sales SET doctor_name = 'Dr A' WHERE id = 's1'"),
                                          step("DELETE FROM held_carts", json::array(), std::nullopt)})),
            "[1,0]");
  // Taken after r-2, so a repeat of r-1 that wrote anything, even the sale's old values, would
  // differ from it.
  const json settled = store_.snapshot();
  EXPECT_EQ(send(kTillA, request("r-1", sale("s1"))), first);
  EXPECT_EQ(send(kTillA, request("r-1", {})), first);  // the stored answer, whatever is sent
  EXPECT_EQ(store_.snapshot(), settled);

  // Request ids are shared by all counters. An id recorded for one device is refused to another,
  // rather than answered with the first device's result, and the new plan does not run.
  EXPECT_EQ(send(kTillB, request("r-1", sale("s2"))), "LAN_BAD_REQUEST request id already used");
  EXPECT_EQ(store_.snapshot(), settled);
  EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// The lookup of the id and the writing of its record have to happen under one hold of the database
// mutex. If the lookup came before it, both copies would find no record and both would run the
// sale.
TEST_F(HubBatch, TwoCopiesSentTogetherApplyOnce) {
  std::string answers[2];
  {
    // Both copies pass their checks and queue on the database mutex.
    std::unique_lock hold(store_.cell()->mutex);
    std::vector<std::thread> copies;
    for (std::string& a : answers) {
      // Each thread writes its own array element, and the elements are read only after both joins,
      // so the answers need no lock.
      copies.emplace_back([this, &a] { a = send(kTillA, request("r-1", sale("s1"))); });
    }
    // Which copy gets the mutex first is left open. The checks below hold either way, since the
    // later one answers with the stored result of the earlier.
    hold.unlock();
    for (std::thread& t : copies) t.join();
  }
  EXPECT_EQ(answers[0], "[1,1,1,1]");
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(store_.balance(), 8);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM sales"), 1);
  EXPECT_EQ(applied_ids(), json::parse(R"([["r-1"]])"));
}

// Form checks and the statement guard come before any database work, so a malformed request is
// answered even while the main PC keeps the database busy.
TEST_F(HubBatch, BadRequestsAreAnsweredWithoutTheDatabaseMutex) {
  const std::string bad_id = "LAN_BAD_REQUEST bad request id";
  const std::string bad_count = "LAN_BAD_REQUEST bad expected change count";
  std::vector<Step> negative = sale("s1");
  negative[2].expect_changes = -1;
  struct Case {
    BatchRequest request;
    std::string expected;
  };
  // The id of 65 characters is one over the limit; the empty plan test below sends one of exactly
  // 64, which is accepted.
  const std::vector<Case> cases = {
      {request("a b", sale("s1")), bad_id},
      {request("a.b", sale("s1")), bad_id},
      {request(std::string(65, 'x'), sale("s1")), bad_id},
      {request("", sale("s1")), bad_id},
      {request(" \u3000\t", sale("s1")), bad_id},
      {request("r\u00e9", sale("s1")), bad_id},
      {request("r-1", negative), bad_count},
      {request("r-1", with(sale("s1"), step("SELECT secret_sha256 FROM device_credentials"))),
       "LAN_STATEMENT_REFUSED Not accepted from a counter: device_credentials is not accepted from a counter"},
      // Per step, the guard first, then the count; the first failing step answers.
      {request("r-1", {step("DROP TABLE sales", json::array(), -1)}),
       "LAN_STATEMENT_REFUSED Not accepted from a counter: DROP statements are not accepted from a counter"},
      {request("r-1", with(negative, step("PRAGMA key = 'x'"))), bad_count},
  };
  const json before = store_.snapshot();
  std::unique_lock hold(store_.cell()->mutex);
  for (const Case& c : cases) {
    // The launch policy matters: a deferred call would not start until `get`, so the wait below
    // could never report it ready.
    auto call = std::async(std::launch::async, [&] { return send(kTillA, c.request); });
    // A deadlock guard, not a timing: the answer must come while the mutex is held.
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // The lock must go before FAIL returns. The future's destructor waits for its thread, and
      // that thread would be waiting for this mutex, so the test would hang instead of failing.
      hold.unlock();
      FAIL() << "the batch waited for the database mutex: " << c.expected;
    }
    EXPECT_EQ(call.get(), c.expected);
  }
  hold.unlock();
  EXPECT_EQ(store_.snapshot(), before);
  // Only the two statement refusals are logged; bad ids and bad counts leave no warning. The calls
  // run one after another, so the log follows the order of the cases.
  EXPECT_EQ(warnings_.take(),
            (std::vector<std::string>{
                "refused from Till A (dev-a): batch: device_credentials is not accepted from a counter",
                "refused from Till A (dev-a): batch: DROP statements are not accepted from a counter"}));
}

TEST_F(HubBatch, FailedChangeGuardWritesNothingAndTheIdCanBeSentAgain) {
  std::vector<Step> plan = sale("s1");
  // Product p2 does not exist yet, so this step changes 0 rows. The answer GUARD_FAILED:1:1:0
  // reads as step 1, expected 1, found 0. Step 0 has already run by then and has to be undone.
  plan.insert(plan.begin() + 1, step("UPDATE products SET name = 'Panadol Extra' WHERE id = 'p2'"));
  const json before = store_.snapshot();
  EXPECT_EQ(send(kTillA, request("r-1", plan)), "GUARD_FAILED GUARD_FAILED:1:1:0");
  EXPECT_EQ(store_.snapshot(), before);

  // Nothing of r-1 was recorded: once the product exists, the same request runs and applies.
  store_.exec("INSERT INTO products (id, store_id, name, created_at, updated_at) VALUES ('p2', 'store-1', 'Panadol', 1, 1)");
  EXPECT_EQ(send(kTillA, request("r-1", plan)), "[1,1,1,1,1]");
  EXPECT_EQ(store_.balance(), 8);
}

TEST_F(HubBatch, EmptyPlanIsRecordedAndAnswered) {
  // 60 + 4 = 64 characters, the longest id accepted, with a capital, a digit, an underscore and a
  // hyphen at its end.
  const std::string longest = std::string(60, 'x') + "A_9-";
  EXPECT_EQ(send(kTillA, request(longest, {})), "[]");
  EXPECT_EQ(store_.rows("SELECT request_id, result_json FROM lan_applied_requests"),
            json::array({json::array({longest, "[]"})}));
}

// A known id does not spare a request the guard. The first test's repeat with no steps gets the
// stored answer, while this one, with a refused step added, gets the refusal.
TEST_F(HubBatch, RepeatWhoseStepsAreNowRefusedIsRefusedBeforeTheRecord) {
  ASSERT_EQ(send(kTillA, request("r-1", sale("s1"))), "[1,1,1,1]");
  EXPECT_EQ(send(kTillA, request("r-1", with(sale("s1"), step("SELECT * FROM lan_applied_requests")))),
            "LAN_STATEMENT_REFUSED Not accepted from a counter: lan_applied_requests is not accepted from a counter");
  EXPECT_EQ(warnings_.take(), std::vector<std::string>{"refused from Till A (dev-a): batch: lan_applied_requests is "
                                                       "not accepted from a counter"});
}

// In SQLite, FAIL and ABORT end only the statement and leave the transaction open with the sale's
// rows in it. Those rows disappear only because the hub rolls the whole plan back.
TEST_F(HubBatch, ConflictClausesAgainstTheStockTriggersUndoTheWholePlan) {
  const auto movement = [](const std::string& clause, const std::string& id, std::int64_t qty) {
    return "INSERT " + clause + " INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) "
                                "VALUES ('" + id + "', 'store-1', 'b1', 'p1', " + std::to_string(qty) + ", 'adjustment', 1)";
  };
  const std::string taken = "DB_ERROR database error: UNIQUE constraint failed: stock_movements.id";
  struct Case {
    std::string sql;
    std::string expected;
  };
  // The id m0 is already in the store, so the first four cases collide with it. The last one
  // passes the id check and fails on the balance: 10 - 2 - 9 = -1.
  const std::vector<Case> cases = {
      // Ignored: 0 rows changed, so the step's expected 1 fails the plan.
      {movement("OR IGNORE", "m0", 1), "GUARD_FAILED GUARD_FAILED:4:1:0"},
      {movement("OR FAIL", "m0", 1), taken},
      {movement("OR ABORT", "m0", 1), taken},
      {movement("", "m0", 1), taken},
      // After the sale of 2, taking 9 more would leave the batch below zero.
      {movement("", "m-9", -9), "DB_ERROR database error: CHECK constraint failed: batch_balances_qty_ck"},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const json before = store_.snapshot();
    // Each case has its own request id, so no case can be answered from the record of another.
    EXPECT_EQ(send(kTillA, request("r-" + std::to_string(++next), with(sale("s1"), step(c.sql)))), c.expected);
    EXPECT_EQ(store_.snapshot(), before);
    // SQLite reports autocommit as non-zero only while no transaction is open.
    EXPECT_TRUE(sqlite3_get_autocommit(store_.conn().handle())) << "a transaction was left open";
  }
  // The connection is as good as new: the next plan applies.
  EXPECT_EQ(send(kTillA, request("r-next", sale("s1"))), "[1,1,1,1]");
  EXPECT_EQ(store_.balance(), 8);
}

TEST_F(HubBatch, RollbackConflictClauseEndsThePlanWithNothingLeftBehind) {
  // The guard refuses the word ROLLBACK on the route; the transaction must hold even so, should
  // a step end the hub's transaction itself.
  const std::vector<Step> plan =
      with(sale("s1"), step("INSERT OR ROLLBACK INTO stock_movements (id, store_id, batch_id, product_id, qty_base, "
                            "type, created_at) VALUES ('m0', 'store-1', 'b1', 'p1', 1, 'adjustment', 1)"));
  EXPECT_EQ(send(kTillA, request("r-1", plan)),
            "LAN_STATEMENT_REFUSED Not accepted from a counter: ROLLBACK is not accepted from a counter");
  const json before = store_.snapshot();
  // Calls the apply step directly, past the guard. The last step makes SQLite end the transaction
  // by itself, so none is open when the error comes back; the answer must still be the step's own
  // error and not one from a second rollback.
  auto applied = apply_batch_once(store_.conn(), testing::plan_steps(plan), "r-1", "dev-a", kT);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().message(), "database error: UNIQUE constraint failed: stock_movements.id");
  EXPECT_TRUE(sqlite3_get_autocommit(store_.conn().handle()));
  EXPECT_EQ(store_.snapshot(), before);
  EXPECT_EQ(send(kTillA, request("r-1", sale("s1"))), "[1,1,1,1]");
}

TEST_F(HubBatch, ACounterCannotReplaceAnAuditRow) {
  store_.exec("INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'store-1', 'sales.completed', 1)");
  // The main PC's own page may leave the connection without recursive triggers, under which a
  // replace would delete the row it meets without its delete guard.
  store_.exec("PRAGMA recursive_triggers = OFF");
  const std::string columns = " INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'store-1', 'x', 2)";
  struct Case {
    std::string sql;
    std::string expected;
  };
  // The WITH form gets past the guard and is stopped by the table's trigger. A replaced row fires
  // its delete trigger only with recursive triggers on, so the batch has to run with them on
  // whatever the connection was left with.
  const std::vector<Case> cases = {
      {"WITH v AS (SELECT 1) REPLACE" + columns, "DB_ERROR database error: append-only table: audit_log"},
      {"INSERT OR REPLACE" + columns,
       "LAN_STATEMENT_REFUSED Not accepted from a counter: INSERT OR REPLACE is not accepted from a counter"},
      {"INSERT" + columns + " ON CONFLICT (id) DO UPDATE SET action = excluded.action",
       "DB_ERROR database error: append-only table: audit_log"},
  };
  int next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const json before = store_.snapshot();
    EXPECT_EQ(send(kTillA, request("r-" + std::to_string(++next), with(sale("s1"), step(c.sql)))), c.expected);
    EXPECT_EQ(store_.snapshot(), before);
  }
  EXPECT_EQ(store_.rows("SELECT id, action, created_at FROM audit_log"),
            json::parse(R"([["a1","sales.completed",1]])"));
}

// An upsert that meets an existing row counts as one change and is logged in the outbox as an
// update, although the statement is an INSERT.
TEST_F(HubBatch, UpsertUpdatesAndItsOutboxRowIsWritten) {
  store_.exec("INSERT INTO customers (id, store_id, name, created_at, updated_at) VALUES ('c1', 'store-1', 'Ali', 1, 1)");
  EXPECT_EQ(send(kTillA, request("r-1", {step("INSERT INTO customers (id, store_id, name, created_at, updated_at) "
                                              "VALUES ('c1', 'store-1', 'Ali Raza', 2, 2) ON CONFLICT(id) DO UPDATE "
                                              "SET name = excluded.name, updated_at = excluded.updated_at")})),
            "[1]");
  EXPECT_EQ(store_.scalar("SELECT name FROM customers WHERE id = 'c1'"), "Ali Raza");
  EXPECT_EQ(store_.rows("SELECT table_name, row_id, op FROM outbox ORDER BY seq DESC LIMIT 1"),
            json::parse(R"([["customers","c1","update"]])"));
}

TEST_F(HubBatch, AppliedIdsArePrunedAfterADayAtMostOnceAnHour) {
  // An empty plan is enough here: it still goes through the prune and records its id at the given
  // time. The hub is a parameter because each start keeps its own prune time.
  const auto send_at = [&](HubHandler& hub, std::int64_t at, const std::string& id) {
    now_ = at;
    return answer(hub.batch(kTillA, request(id, {})));
  };
  ASSERT_EQ(send_at(*hub_, kT, "at-t"), "[]");
  // Each start's first batch prunes what is older than a day.
  auto second = start_hub();
  // The record at-t is now exactly kDay old and stays; one millisecond later, below, it goes. The
  // age has to exceed a day.
  ASSERT_EQ(send_at(*second, kT + kDay, "a-day-later"), "[]");
  EXPECT_EQ(applied_ids(), json::parse(R"([["a-day-later"],["at-t"]])"));
  auto third = start_hub();
  ASSERT_EQ(send_at(*third, kT + kDay + 1, "later"), "[]");
  EXPECT_EQ(applied_ids(), json::parse(R"([["a-day-later"],["later"]])"));

  // Within one start, at most once an hour.
  store_.exec("INSERT INTO lan_applied_requests VALUES ('ancient', 'dev-a', 0, '[]')");
  // One millisecond short of an hour after this hub's last prune, so even a record stamped 0
  // stays. At 3,600,000 ms, below, the hour counts as over.
  ASSERT_EQ(send_at(*third, kT + kDay + 1 + 3'599'999, "within-the-hour"), "[]");
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests WHERE request_id = 'ancient'"), 1);
  ASSERT_EQ(send_at(*third, kT + kDay + 1 + 3'600'000, "an-hour-later"), "[]");
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests WHERE request_id = 'ancient'"), 0);
}

TEST_F(HubBatch, NoOpenDatabaseAnswersNotReadyAndStillMovesThePruneTime) {
  DbState& state = store_.cell()->state;
  std::int64_t at = kT;
  for (const bool without_connection : {false, true}) {
    SCOPED_TRACE(without_connection ? "no connection" : "no store id");
    const std::string tag = without_connection ? "c" : "s";
    // A new hub has no prune time yet, so its first batch is due to prune. That makes the failing
    // batch below the one that uses up the turn.
    auto hub = start_hub();
    // The first round runs without a store id. The second puts the id back and takes the
    // connection instead, so each missing part is tested alone.
    std::optional<std::string> store_id = std::exchange(state.store_id, std::nullopt);
    StoreConnectionPtr connection;
    if (without_connection) {
      state.store_id = store_id;
      connection = std::move(state.connection);
    }
    now_ = at;
    EXPECT_EQ(answer(hub->batch(kTillA, request("r-" + tag, sale("s1")))), kNotReady);
    // Both parts must be back before the next statement, which needs the open connection. In the
    // second round this assigns the id the state already has.
    state.store_id = std::move(store_id);
    if (connection) state.connection = std::move(connection);

    // The failed batch took this start's prune: none runs again within the hour.
    store_.exec("INSERT INTO lan_applied_requests VALUES ('ancient', 'dev-a', 0, '[]')");
    now_ = at + 3'599'999;
    ASSERT_EQ(answer(hub->batch(kTillA, request("r1-" + tag, {}))), "[]");
    EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests WHERE request_id = 'ancient'"), 1);
    now_ = at + 3'600'000;
    ASSERT_EQ(answer(hub->batch(kTillA, request("r2-" + tag, {}))), "[]");
    EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests WHERE request_id = 'ancient'"), 0);
    at += kDay;
  }
  // Still the opening stock: neither of the two sales sent while the store was not ready was kept
  // or applied later.
  EXPECT_EQ(store_.balance(), 10);
}

TEST_F(HubBatch, FailedRecordUndoesThePlanAndLeavesTheIdUnknown) {
  // The record is the last write of the transaction: a failure there must take the plan with it.
  store_.exec("CREATE TEMP TRIGGER refuse_record BEFORE INSERT ON lan_applied_requests "
              "BEGIN SELECT RAISE(ABORT, 'record refused'); END");
  // Taken with the trigger in place, so the comparison covers only what the batch did.
  // RAISE(ABORT) undoes the record's insert alone; the sale before it is the hub's to roll back.
  const json before = store_.snapshot();
  EXPECT_EQ(send(kTillA, request("r-1", sale("s1"))), "DB_ERROR database error: record refused");
  EXPECT_EQ(store_.snapshot(), before);
  store_.exec("DROP TRIGGER temp.refuse_record");
  EXPECT_EQ(send(kTillA, request("r-1", sale("s1"))), "[1,1,1,1]");
  EXPECT_EQ(store_.balance(), 8);
}

TEST_F(HubBatch, UnreadableStoredResultIsAnIoErrorAndNothingRuns) {
  // Stamped with the current hub time, so the prune in the next batch leaves it, and under the
  // same device, so the request counts as a repeat.
  store_.exec("INSERT INTO lan_applied_requests VALUES ('r-1', 'dev-a', " + std::to_string(kT) + ", 'not json')");
  const json before = store_.snapshot();
  // Calls the hub directly to see code and message apart: the message is matched only by its
  // beginning, the rest being the JSON library's own wording.
  auto replay = hub_->batch(kTillA, request("r-1", sale("s1")));
  ASSERT_FALSE(replay.ok());
  EXPECT_EQ(replay.error().code, "IO_ERROR");
  EXPECT_TRUE(replay.error().message.starts_with("[json.exception.parse_error.101] parse error"))
      << replay.error().message;
  EXPECT_EQ(store_.snapshot(), before);
}

}  // namespace
}  // namespace qiv
