/*
 * Tests the local cache of transfers sent to this store, the table incoming_transfers, together
 * with the receipt totals and the branch list in app_meta. A refresh merges the cloud's list into
 * the cache, a claim stores the payload and a completion stamps the time of receipt. The tests run
 * these calls and read the rows back by SQL, at times writing a column directly to set up a state.
 * A row opened by a payload, a claim time or a completion must outlive a refresh that no longer
 * lists it.
 */
#include "libs/core/transfers/inbox.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "libs/core/store/app_meta.h"
#include "libs/core/testing/transfer_pc.h"
#include "libs/store_db/connection.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kNow = 1'740'830'400'000;

// Builds an inbox entry as the cloud would report it. The registration time is one more than the
// sending time, 101 for the default 100, so a mix-up of the two would show.
TransferInboxItem item(const std::string& id, bool claimed = false, std::optional<std::int64_t> claimed_at = {},
                       std::int64_t sent_at = 100) {
  TransferInboxItem i;
  i.id = id;
  i.transfer_no = "TRF-" + id;
  i.from_store_id = "store-2";
  i.from_store_name = "Branch B";
  i.sent_at = sent_at;
  i.registered_at = sent_at + 1;
  i.total_cost = 700;
  i.claimed = claimed;
  i.claimed_at = claimed_at;
  return i;
}

class TransferInboxTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(pc_.open("store-1")); }

  DbState& state() { return pc_.state(); }
  // A failed ASSERT returns from this helper only; the calling test goes on and its own checks
  // then run against an unrefreshed cache.
  void refresh(const std::vector<TransferInboxItem>& items, std::int64_t now) {
    auto done = refresh_incoming_transfers(state(), items, now);
    ASSERT_TRUE(done.ok()) << done.error().message;
  }
  // Gives an array of rows, empty when the id is not cached. The tests index into the first row:
  // [0][2] is the claim time, [0][3] the caching time and [0][4] the payload text.
  Json cached(const std::string& id) {
    return pc_.rows("SELECT store_id, transfer_no, claimed_at, cached_at, payload_json, completed_at "
                    "FROM incoming_transfers WHERE id = '" + id + "'");
  }
  Json whole_cache() { return pc_.rows("SELECT * FROM incoming_transfers ORDER BY id"); }
  // Inserts a row of this store with just one of the three marks of an opened transfer set: '{}'
  // for a payload, 7 for a claim or completion time. That shows each mark is enough by itself to
  // keep the row.
  void opened_row(const std::string& id, const std::string& column) {
    pc_.exec("INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, sent_at, cached_at, " +
             column + ") VALUES ('" + id + "', 'store-1', 'TRF-" + id + "', 'store-2', 50, 1, " +
             (column == "payload_json" ? "'{}'" : "7") + ")");
  }

  testing::TransferPc pc_;
};

TEST_F(TransferInboxTest, ARefreshKeepsClaimTimesAndOpenedRowsAndDropsWhatVanishedUnopened) {
  opened_row("with-payload", "payload_json");
  opened_row("with-claim", "claimed_at");
  opened_row("with-completion", "completed_at");
  // The same id in another store's cache: neither refreshed nor removed.
  pc_.exec("INSERT INTO incoming_transfers (id, store_id, transfer_no, from_store_id, sent_at, cached_at) "
           "VALUES ('theirs', 'store-9', 'THEIRS', 'store-2', 1, 1)");

  // The cloud also reports "theirs", an id already cached for store-9. That row must keep its own
  // number and its caching time of 1 and not be taken over by store-1.
  refresh({item("a", true, 1000), item("b", true), item("c"), item("theirs")}, kNow);
  EXPECT_EQ(cached("a"), Json::parse(R"([["store-1","TRF-a",1000,)" + std::to_string(kNow) + ",null,null]]"));
  EXPECT_EQ(cached("b")[0][2], kNow) << "claimed without a time: the fetch's time";
  EXPECT_EQ(cached("c")[0][2], nullptr);
  EXPECT_EQ(cached("theirs"), Json::parse(R"([["store-9","THEIRS",null,1,null,null]])"));
  for (const char* id : {"with-payload", "with-claim", "with-completion"}) EXPECT_EQ(cached(id).size(), 1u) << id;

  // A later report of another claim time keeps the first; c vanished unopened.
  refresh({item("a", true, 2000), item("b")}, kNow + 1);
  // The second refresh reports 2000, yet the first claim time of 1000 stays; only the caching time
  // moves on to kNow + 1.
  EXPECT_EQ(cached("a")[0][2], 1000);
  EXPECT_EQ(cached("a")[0][3], kNow + 1);
  EXPECT_EQ(cached("b")[0][2], kNow) << "a claim time, once set, stays";
  EXPECT_TRUE(cached("c").empty());

  // An empty inbox removes every unopened row of this store, and only those.
  pc_.exec("UPDATE incoming_transfers SET claimed_at = NULL WHERE id = 'b'");
  // With its claim time cleared, b has no mark left and goes. a stays because of its 1000, the
  // three opened rows because of their marks, and "theirs" because it belongs to another store.
  refresh({}, kNow + 2);
  EXPECT_EQ(pc_.rows("SELECT id FROM incoming_transfers ORDER BY id"),
            Json::parse(R"([["a"],["theirs"],["with-claim"],["with-completion"],["with-payload"]])"));
}

TEST_F(TransferInboxTest, ARefreshThatFailsHalfWayLeavesTheCacheAsItWas) {
  opened_row("with-payload", "payload_json");
  refresh({item("i-1"), item("i-2", true, 5), item("i-3")}, kNow);
  const Json before = whole_cache();
  // The trigger stops the insert of i-5, after the entries before it in the list have gone
  // through. By then i-1 would have a claim time and i-4 would be new, so an unchanged table
  // proves the whole refresh was rolled back.
  pc_.exec("CREATE TEMP TRIGGER fail_fifth BEFORE INSERT ON incoming_transfers WHEN NEW.id = 'i-5' "
           "BEGIN SELECT RAISE(ABORT, 'the fifth upsert fails'); END");
  auto failed = refresh_incoming_transfers(
      state(), {item("i-1", true, 9), item("i-2"), item("i-3"), item("i-4"), item("i-5"), item("i-6")}, kNow + 1);
  pc_.exec("DROP TRIGGER fail_fifth");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "DB_ERROR");
  EXPECT_EQ(whole_cache(), before);
  // SQLite reports autocommit as nonzero only outside a transaction. One left open here would make
  // the next BEGIN on this connection fail.
  EXPECT_NE(sqlite3_get_autocommit(state().connection->handle()), 0) << "no transaction left open";

  // Taking the connection out of the state imitates a closed database. It is put back afterwards
  // so the fixture ends with the state it opened.
  StoreConnectionPtr connection = std::move(state().connection);
  EXPECT_EQ(refresh_incoming_transfers(state(), {}, kNow).error().code, "DATABASE_LOCKED");
  state().connection = std::move(connection);
}

TEST_F(TransferInboxTest, TheListIsInSendingOrderAndAPayloadAloneCountsAsClaimed) {
  refresh({item("z", false, {}, 100), item("y", true, 30, 50), item("x", false, {}, 100)}, kNow);
  // z and x share the sending time 100, so the registration time decides: 0 for z against 101 for
  // x. Without this tie-break an order by id would put x first. y was sent at 50 and leads.
  pc_.exec("UPDATE incoming_transfers SET registered_at = 0 WHERE id = 'z'");
  // Sets a payload but leaves claimed_at null, so the entry must report claimed as true beside a
  // null claimedAt.
  pc_.exec("UPDATE incoming_transfers SET payload_json = '{}', completed_at = 9 WHERE id = 'x'");
  auto listed = list_incoming_transfers(state());
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> ids;
  for (const auto& entry : listed.value()) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"y", "z", "x"}));
  // The value has no field for the registration time, although the entry carries one for sorting.
  EXPECT_EQ(transfer_inbox_item_to_value(listed.value()[2]),
            Json::parse(R"({"claimed":true,"claimedAt":null,"completed":true,"fromStoreId":"store-2",)"
                        R"("fromStoreName":"Branch B","id":"x","sentAt":100,"totalCost":700,"transferNo":"TRF-x"})"));
  EXPECT_TRUE(listed.value()[0].claimed);
  EXPECT_EQ(listed.value()[0].claimed_at, 30);
}

TEST_F(TransferInboxTest, AClaimedPayloadIsReadBackAfterTheChecksInTheirOrder) {
  EXPECT_EQ(get_incoming_transfer(state(), "nowhere").error().code, "TRANSFER_NOT_FOUND");
  refresh({item("t")}, kNow);
  // A cached transfer that has no payload yet is not an error: the call succeeds and holds
  // nothing. Callers can thus tell "not claimed" from "not known".
  auto unclaimed = get_incoming_transfer(state(), "t");
  ASSERT_TRUE(unclaimed.ok());
  EXPECT_FALSE(unclaimed.value());

  // A lone brace can't be parsed, so the read has to fail with an error and not pass for an
  // unclaimed transfer.
  pc_.exec("UPDATE incoming_transfers SET payload_json = '{' WHERE id = 't'");
  auto unreadable = get_incoming_transfer(state(), "t");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().code, "IO_ERROR");
  // rfind with position 0 tests for a prefix; the text after it comes from the parser and is not
  // pinned down.
  EXPECT_EQ(unreadable.error().message.rfind("io error: incoming transfer payload: ", 0), 0u)
      << unreadable.error().message;
  // The failed read leaves the stored text as it was.
  EXPECT_EQ(cached("t")[0][4], "{");

  pc_.exec(R"(UPDATE incoming_transfers SET payload_json = '{"lines":[]}' WHERE id = 't')");
  EXPECT_EQ(get_incoming_transfer(state(), "t").value(), Json::parse(R"({"lines":[]})"));
  // The payload is still readable at this point, so the completion check must win over it.
  pc_.exec("UPDATE incoming_transfers SET completed_at = 5 WHERE id = 't'");
  EXPECT_EQ(get_incoming_transfer(state(), "t").error().code, "TRANSFER_ALREADY_RECEIVED");
}

TEST_F(TransferInboxTest, AClaimFallsBackForWhatThePayloadLacksAndReplacesOnlyPayloadAndClaimTime) {
  struct Case {
    const char* name;
    const char* payload;
    std::optional<std::int64_t> registered_at;
    Json expected;  // from_store_name, sent_at, registered_at, total_cost, payload_json
  };
  // A field of the wrong type counts as missing: the name falls back to empty and the total to 0,
  // so "70" as text gives 0. A sentAt that is no integer, such as 1.5, falls back to the
  // registration time and then to now. The payload is stored whatever its shape, with object keys
  // sorted at each depth, as z and a in "lines" show.
  const std::vector<Case> cases = {
      {"whole", R"({"sentAt":10,"fromStoreName":"B","totalCost":70,"lines":[{"z":1,"a":2}]})", 20,
       Json::array({"B", 10, 20, 70, R"({"fromStoreName":"B","lines":[{"a":2,"z":1}],"sentAt":10,"totalCost":70})"})},
      {"no sentAt", R"({"fromStoreName":7,"totalCost":"70"})", 20,
       Json::array({"", 20, 20, 0, R"({"fromStoreName":7,"totalCost":"70"})"})},
      {"no times at all", R"({"sentAt":1.5})", std::nullopt, Json::array({"", kNow, kNow, 0, R"({"sentAt":1.5})"})},
      {"not an object", "[1]", 20, Json::array({"", 20, 20, 0, "[1]"})},
  };
  // A new id for each case makes the claim insert a row; the update of a known row is tested after
  // the loop.
  int n = 0;
  for (const Case& c : cases) {
    ClaimedTransfer claimed;
    claimed.state.id = "c-" + std::to_string(++n);
    claimed.state.transfer_no = "TRF-1";
    claimed.state.from_store_id = "store-2";
    claimed.state.registered_at = c.registered_at;
    claimed.payload = Json::parse(c.payload);
    ASSERT_TRUE(cache_claimed_transfer(state(), claimed, kNow).ok()) << c.name;
    EXPECT_EQ(pc_.row("SELECT from_store_name, sent_at, registered_at, total_cost, payload_json FROM "
                      "incoming_transfers WHERE id = '" + claimed.state.id + "'"),
              c.expected)
        << c.name;
    EXPECT_EQ(pc_.row("SELECT claimed_at, cached_at, transfer_no FROM incoming_transfers WHERE id = '" +
                      claimed.state.id + "'"),
              Json::array({kNow, kNow, "TRF-1"}));
  }

  // The row is already cached with claim time 40. The claim replaces that with kNow + 5, where a
  // refresh would have kept the first time, and leaves number, name, sending time and caching time
  // alone even though the payload and state differ.
  refresh({item("known", true, 40)}, kNow);
  ClaimedTransfer again;
  again.state.id = "known";
  again.state.transfer_no = "OTHER";
  again.payload = Json::parse(R"({"sentAt":1,"fromStoreName":"Renamed"})");
  ASSERT_TRUE(cache_claimed_transfer(state(), again, kNow + 5).ok());
  EXPECT_EQ(pc_.row("SELECT transfer_no, from_store_name, sent_at, payload_json, claimed_at, cached_at "
                    "FROM incoming_transfers WHERE id = 'known'"),
            Json::array({"TRF-known", "Branch B", 100, R"({"fromStoreName":"Renamed","sentAt":1})", kNow + 5, kNow}));

  // The connection is still open here, so the missing store id alone must lead to DATABASE_LOCKED.
  state().store_id.reset();
  EXPECT_EQ(cache_claimed_transfer(state(), again, kNow).error().code, "DATABASE_LOCKED");
  state().store_id = "store-1";
}

TEST_F(TransferInboxTest, ACompletionIsKeptOnTheRowOrOnOneMadeFromTheReceipt) {
  // Neither a cached row nor a receipt exists for this id. The completion is still recorded, on a
  // row of empty texts and zeros, so that it isn't lost.
  ASSERT_TRUE(record_transfer_completion(state(), "bare", kNow).ok());
  EXPECT_EQ(pc_.row("SELECT transfer_no, from_store_id, from_store_name, total_cost, sent_at, registered_at, "
                    "completed_at, cached_at FROM incoming_transfers WHERE id = 'bare'"),
            Json::array({"", "", "", 0, 0, 0, kNow, kNow}));
  EXPECT_EQ(transfer_completed_at(state(), "bare").value(), kNow);

  // The receipt has 450 received and 50 lost. The new row takes 450 as its total, not the sum of
  // 500, and its sender's id and name from the receipt.
  pc_.receipt("from-receipt", 450, 50);
  ASSERT_TRUE(record_transfer_completion(state(), "from-receipt", kNow).ok());
  EXPECT_EQ(pc_.row("SELECT from_store_id, from_store_name, total_cost FROM incoming_transfers "
                    "WHERE id = 'from-receipt'"),
            Json::array({"store-1", "Main Branch", 450}));

  refresh({item("listed", true, 3)}, kNow);
  // A cached row without a completion and an unknown id both succeed with no time, so this call
  // can't tell the two apart.
  EXPECT_EQ(transfer_completed_at(state(), "listed").value(), std::nullopt);
  ASSERT_TRUE(record_transfer_completion(state(), "listed", kNow + 9).ok());
  // Only completed_at changes: the claim time of 3 and the caching time of kNow stay.
  EXPECT_EQ(cached("listed"), Json::parse(R"([["store-1","TRF-listed",3,)" + std::to_string(kNow) + ",null," +
                                          std::to_string(kNow + 9) + "]]"));
  EXPECT_EQ(transfer_completed_at(state(), "nowhere").value(), std::nullopt);
}

TEST_F(TransferInboxTest, TheReceiptSummaryComesFromALiveReceiptOnly) {
  pc_.receipt("t-1", 450, 50);
  EXPECT_EQ(local_receipt_summary(state(), "t-1").value(), Json::parse(R"({"totalCostLost":50,"totalCostReceived":450})"));
  // A receipt marked as deleted no longer counts and gives the same code as having none.
  pc_.exec("UPDATE stock_transfer_receipts SET deleted_at = 1 WHERE transfer_id = 't-1'");
  EXPECT_EQ(local_receipt_summary(state(), "t-1").error().code, "TRANSFER_NOT_RECEIVED");
  EXPECT_EQ(local_receipt_summary(state(), "none").error().code, "TRANSFER_NOT_RECEIVED");
}

TEST_F(TransferInboxTest, TheBranchListIsSavedWithItsTimeAndReadInEitherForm) {
  EXPECT_FALSE(read_client_branches(state()));
  ASSERT_TRUE(save_client_branches(state(), {{"S2", "Branch B"}, {"S3", "Branch C"}}, kNow).ok());
  // Here storeId comes before name, in the order written and not sorted as in the payload texts.
  // The comparison is on the exact text.
  EXPECT_EQ(get_app_meta(state(), "client_branches"),
            R"([{"storeId":"S2","name":"Branch B"},{"storeId":"S3","name":"Branch C"}])");
  EXPECT_EQ(get_app_meta(state(), "client_branches_at"), std::to_string(kNow));
  auto saved = read_client_branches(state());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 2u);
  EXPECT_EQ((*saved)[1].store_id, "S3");

  struct Case {
    const char* text;
    std::optional<std::size_t> count;
  };
  // Text that isn't JSON, or an array whose entry is no branch, reads as no list at all and not as
  // an empty one. Entries with store_id, and bare pairs of id and name, are accepted beside the
  // form that is saved.
  for (const Case& c : std::vector<Case>{{"abc", std::nullopt},
                                         {"[1]", std::nullopt},
                                         {R"([{"store_id":"S2","name":"B"}])", 1},
                                         {R"([["S2","B"]])", 1}}) {
    ASSERT_TRUE(set_app_meta(state(), "client_branches", std::string(c.text)).ok());
    auto read = read_client_branches(state());
    EXPECT_EQ(read ? std::optional<std::size_t>(read->size()) : std::nullopt, c.count) << c.text;
    if (read && !read->empty()) EXPECT_EQ((*read)[0].store_id, "S2") << c.text;
  }
}

}  // namespace
}  // namespace qiv
