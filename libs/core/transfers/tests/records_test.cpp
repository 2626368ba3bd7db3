/*
 * Tests the sending side of a transfer: how a stock_transfers row follows the cloud's reports, how
 * the payload for registering it is built, and how a refusal code is kept. Reports and marks move
 * cloud_status forward under strict conditions, and a call that changes nothing must leave the
 * row, its time and the outbox untouched. The tests prepare rows by SQL or the fixture's helpers,
 * make one call and compare the columns, the outbox count or the log. Payloads come from the
 * transfer and its live lines and are withheld when these are incomplete.
 */
#include "libs/core/transfers/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "libs/core/records/json.h"
#include "libs/core/store/name.h"
#include "libs/core/testing/transfer_pc.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kNow = 1'740'830'400'000;

class TransferRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(pc_.open("store-1")); }

  DbState& state() { return pc_.state(); }

  // An error from the call fails the test here, so a caller that sees no value knows the call
  // succeeded and found nothing to register.
  std::optional<Json> payload_of(const std::string& id) {
    auto payload = sent_transfer_payload(*state().connection, id, "store-1", store_name_setting(state()));
    EXPECT_TRUE(payload.ok());
    return payload.ok() ? payload.value() : std::nullopt;
  }

  testing::TransferPc pc_;
};

// Sets only the id, status and summary; the other fields of the report keep their defaults.
TransferState state_of(const std::string& id, const std::string& status, std::optional<Json> summary = std::nullopt) {
  TransferState s;
  s.id = id;
  s.status = status;
  s.receipt_summary = std::move(summary);
  return s;
}

// Each case starts from its own row; the row after and the outbox rows the report queued.
TEST_F(TransferRecordsTest, AReportMovesARowOnlyUpTheLadderAndARepeatWritesNothing) {
  struct Case {
    const char* name;
    const char* status;        // the row's page status
    const char* cloud_status;  // the row's handshake before
    // These are the names the row uses, which differ from a report's in one place: a reported
    // "sent" becomes "registered" here.
    const char* stored_summary;
    bool deleted;
    const char* store;
    const char* reported;
    std::optional<Json> summary;
    const char* cloud_after;
    std::optional<std::string> summary_after;
    // Doubles as the sign of whether the report wrote at all: 1 means the row changed and was
    // queued once, 0 means nothing was touched.
    int outbox_added;
  };
  const Json new_summary = Json::parse(R"({"totalCostReceived":500,"totalCostLost":0})");
  // A report may skip a step, as from registered to received, but one for an earlier step changes
  // nothing. Received and cancelled are both final, so neither gives way to the other. A repeat of
  // received writes only if its summary differs from the stored text, and a summary is kept only
  // with received. The row must also be live, belong to the store and have the page status sent,
  // and the reported word must match exactly: "SENT", "registered" and an empty word are ignored.
  const std::vector<Case> cases = {
      {"local + sent", "sent", "local", nullptr, false, "store-1", "sent", {}, "registered", {}, 1},
      {"receiving + sent", "sent", "receiving", nullptr, false, "store-1", "sent", {}, "receiving", {}, 0},
      {"registered + received, no summary", "sent", "registered", nullptr, false, "store-1", "received", {},
       "received", {}, 1},
      {"received + another summary", "sent", "received", R"({"x":1})", false, "store-1", "received", new_summary,
       "received", R"({"totalCostLost":0,"totalCostReceived":500})", 1},
      {"received + the same summary", "sent", "received", R"({"totalCostLost":0,"totalCostReceived":500})", false,
       "store-1", "received", new_summary, "received", R"({"totalCostLost":0,"totalCostReceived":500})", 0},
      {"received + cancelled", "sent", "received", nullptr, false, "store-1", "cancelled", {}, "received", {}, 0},
      {"cancelled + received", "sent", "cancelled", nullptr, false, "store-1", "received", new_summary, "cancelled",
       {}, 0},
      {"registered + receiving", "sent", "registered", nullptr, false, "store-1", "receiving", {}, "receiving", {}, 1},
      {"receiving + cancelled", "sent", "receiving", nullptr, false, "store-1", "cancelled", {}, "cancelled", {}, 1},
      {"a draft", "draft", "local", nullptr, false, "store-1", "sent", {}, "local", {}, 0},
      {"cancelled by the page", "cancelled", "local", nullptr, false, "store-1", "sent", {}, "local", {}, 0},
      {"a deleted row", "sent", "local", nullptr, true, "store-1", "sent", {}, "local", {}, 0},
      {"another store's row", "sent", "local", nullptr, false, "store-9", "sent", {}, "local", {}, 0},
      {"the word registered", "sent", "local", nullptr, false, "store-1", "registered", {}, "local", {}, 0},
      {"upper case", "sent", "local", nullptr, false, "store-1", "SENT", {}, "local", {}, 0},
      {"no word", "sent", "local", nullptr, false, "store-1", "", {}, "local", {}, 0},
      {"a number as summary", "sent", "registered", nullptr, false, "store-1", "received", Json(7), "received", "7",
       1},
      {"an array as summary", "sent", "registered", nullptr, false, "store-1", "received", Json::array({1}),
       "received", "[1]", 1},
      {"a summary with a state other than received", "sent", "registered", nullptr, false, "store-1", "receiving",
       new_summary, "receiving", {}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "t-" + std::to_string(++n);
    // The row starts with the refusal code 'OLD' and an update time of 2, neither of which a write
    // would leave, so an untouched row can be told from a rewritten one.
    pc_.exec(std::string("INSERT INTO stock_transfers (id, store_id, transfer_no, to_store_id, status, created_by, "
                         "sent_at, cloud_status, received_summary_json, register_error, created_at, updated_at, "
                         "deleted_at) VALUES ('") +
             id + "', '" + c.store + "', 'TRF-" + id + "', 'store-2', '" + c.status + "', 'u-1', 1000, '" +
             c.cloud_status + "', " + (c.stored_summary ? "'" + std::string(c.stored_summary) + "'" : "NULL") +
             ", 'OLD', 1, 2, " + (c.deleted ? "3" : "NULL") + ")");
    // Taken after the insert, so the difference below covers only what the report queued.
    const std::int64_t outbox_before = pc_.outbox_rows();
    ASSERT_TRUE(apply_transfer_state(state(), "store-1", state_of(id, c.reported, c.summary), kNow).ok()) << c.name;
    const Json row = pc_.row("SELECT cloud_status, received_summary_json, register_error, updated_at "
                             "FROM stock_transfers WHERE id = '" + id + "'");
    EXPECT_EQ(row[0], c.cloud_after) << c.name;
    // When no write is expected, the summary must be the one the row started with, whatever the
    // table gives. The case "received + cancelled" starts with none and so ends with none.
    const std::optional<std::string> stored_after =
        c.outbox_added ? c.summary_after
                       : (c.stored_summary ? std::optional<std::string>(c.stored_summary) : std::nullopt);
    // The column holds JSON as text, so the number 7 is read back as the string "7".
    EXPECT_EQ(row[1].is_null() ? std::nullopt : std::optional<std::string>(row[1].get<std::string>()), stored_after)
        << c.name;
    // A write clears the refusal code and stamps the time; no write leaves both.
    EXPECT_EQ(row[2], c.outbox_added ? Json(nullptr) : Json("OLD")) << c.name;
    EXPECT_EQ(row[3], c.outbox_added ? kNow : 2) << c.name;
    EXPECT_EQ(pc_.outbox_rows() - outbox_before, c.outbox_added) << c.name;
  }
}

TEST_F(TransferRecordsTest, TheStateUpdatesNeedAConnectionAndPassAFailingStatementUp) {
  pc_.sent_transfer("t-1");
  // The abort comes from inside the update, so its text must reach the caller in the error
  // message, and the row must still be local afterwards.
  pc_.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON stock_transfers "
           "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
  auto refused = apply_transfer_state(state(), "store-1", state_of("t-1", "sent"), kNow);
  pc_.exec("DROP TRIGGER refuse");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "DB_ERROR");
  EXPECT_NE(refused.error().message.find("refused for the test"), std::string::npos) << refused.error().message;
  EXPECT_EQ(pc_.cloud_status("t-1"), "local");

  // With the connection taken out, the three calls must return DATABASE_LOCKED before they reach
  // any statement. The connection is put back for the check that follows.
  StoreConnectionPtr connection = std::move(state().connection);
  EXPECT_EQ(apply_transfer_state(state(), "store-1", state_of("t-1", "sent"), kNow).error().code, "DATABASE_LOCKED");
  EXPECT_EQ(mark_transfer_receiving(state(), "t-1", kNow).error().code, "DATABASE_LOCKED");
  EXPECT_EQ(record_register_error(state(), "store-1", "t-1", "X", kNow).error().code, "DATABASE_LOCKED");
  state().connection = std::move(connection);
  // The connection is back, so here the missing store id alone causes the error.
  state().store_id.reset();
  EXPECT_EQ(mark_transfer_cancelled(state(), "t-1", kNow).error().code, "DATABASE_LOCKED");
  state().store_id = "store-1";
}

TEST_F(TransferRecordsTest, MarkingReceivingOrCancelledMovesOnlyLocalOrRegisteredRows) {
  // Pairs of the handshake before and after a cancellation. Once the other store is receiving or
  // has received the goods, a cancellation on this side no longer applies; the call still succeeds
  // and leaves the row as it is.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"local", "cancelled"}, {"registered", "cancelled"}, {"receiving", "receiving"}, {"received", "received"}};
  int n = 0;
  for (const auto& [before, after] : rows) {
    const std::string id = "c-" + std::to_string(++n);
    pc_.sent_transfer(id);
    pc_.exec("UPDATE stock_transfers SET cloud_status = '" + std::string(before) + "', register_error = 'E' "
             "WHERE id = '" + id + "'");
    ASSERT_TRUE(mark_transfer_cancelled(state(), id, kNow).ok());
    EXPECT_EQ(pc_.cloud_status(id), after) << before;
  }
  pc_.sent_transfer("r-1");
  ASSERT_TRUE(mark_transfer_receiving(state(), "r-1", kNow).ok());
  // Marking clears the refusal code and stamps the time, as a report from the cloud does.
  EXPECT_EQ(pc_.row("SELECT cloud_status, register_error, updated_at FROM stock_transfers WHERE id = 'r-1'"),
            Json::array({"receiving", nullptr, kNow}));
}

TEST_F(TransferRecordsTest, ThePayloadFollowsLineIdOrderWithSnapshotsAsSortedObjects) {
  // The payload's fromStoreName comes from this row.
  pc_.exec("INSERT INTO store (id, store_id, store_name, created_at, updated_at) "
           "VALUES ('store-1', 'store-1', 'Main Branch', 1, 1)");
  // Created with 0 lines, so the payload holds only the lines added below.
  pc_.sent_transfer("t-1", 0);
  // l-2 goes in before l-1, so insertion order would show up in the result. Its nested snapshot
  // has keys out of order on two levels, and these must come out sorted while the array keeps its
  // order.
  pc_.line("t-1", "l-2", R"({"z":1,"a":{"y":2,"b":[3,{"d":4,"c":5}]}})", 2, 15'000);
  pc_.line("t-1", "l-1", R"({"name":"Panadol"})");
  // This removed line has no snapshot. A live line like it would stop the whole payload, so the
  // test also shows that removed lines are left out before snapshots are checked.
  pc_.exec("INSERT INTO stock_transfer_lines (id, store_id, transfer_id, product_id, batch_id, qty_base, "
           "unit_cost_base, snapshot_json, created_at, updated_at, deleted_at) "
           "VALUES ('l-0', 'store-1', 't-1', 'p', 'b', 1, 1, NULL, 1, 1, 9)");  // removed: not carried

  std::optional<Json> payload = payload_of("t-1");
  ASSERT_TRUE(payload);
  // totalCost is the transfer's own figure and is not added up from the lines: 5 x 20000 plus 2 x
  // 15000 would be 130000, not 100.
  EXPECT_EQ(record_text(*payload),
            R"({"fromStoreId":"store-1","fromStoreName":"Main Branch","id":"t-1","lines":[)"
            R"({"id":"l-1","qtyBase":5,"snapshot":{"name":"Panadol"},"unitCostBase":20000},)"
            R"({"id":"l-2","qtyBase":2,"snapshot":{"a":{"b":[3,{"c":5,"d":4}],"y":2},"z":1},"unitCostBase":15000}],)"
            R"("sentAt":1000,"toStoreId":"store-2","toStoreName":"Branch store-2","totalCost":100,)"
            R"("transferNo":"TRF-2026-t-1"})");

  // Only a sent, live, numbered transfer of this store has one.
  pc_.exec("UPDATE stock_transfers SET transfer_no = NULL WHERE id = 't-1'");
  EXPECT_FALSE(payload_of("t-1"));
  EXPECT_FALSE(payload_of("unknown"));
}

TEST_F(TransferRecordsTest, AThousandLinesRegisterAndOneMoreOrNoneOrAMissingSnapshotDoNot) {
  // 1000 lines is the largest number that still registers, so 1000 and 1001 test both sides of the
  // limit, and 0 tests the lower end.
  pc_.sent_transfer("k-1000", 1000);
  pc_.sent_transfer("k-1001", 1001);
  pc_.sent_transfer("k-0", 0);
  const std::string log_before = pc_.log_text();
  std::optional<Json> thousand = payload_of("k-1000");
  ASSERT_TRUE(thousand);
  EXPECT_EQ((*thousand)["lines"].size(), 1000u);
  EXPECT_FALSE(payload_of("k-1001"));
  EXPECT_FALSE(payload_of("k-0"));
  EXPECT_EQ(pc_.log_text(), log_before);  // too long or empty is not worth a line

  const std::string warn = "has a line without a snapshot; not registering";
  // No snapshot and one that can't be parsed are treated alike. The transfer has two good lines
  // besides, so one bad line is enough to hold back the whole payload.
  for (const std::optional<std::string>& snapshot : {std::optional<std::string>(), std::optional<std::string>("{")}) {
    const std::string id = snapshot ? "bad-json" : "no-snapshot";
    pc_.sent_transfer(id, 2);
    pc_.line(id, id + "-l9999", snapshot);
    // Remembering the length of the log lets the checks look only at what this call adds.
    const std::size_t before = pc_.log_text().size();
    EXPECT_FALSE(payload_of(id)) << id;
    const std::string added = pc_.log_text().substr(before);
    EXPECT_NE(added.find("WARN  qiv::transfers: transfer " + id + " " + warn), std::string::npos) << added;
    // The first and last place of the text are the same only if it occurs once, given that the
    // check above has found it.
    EXPECT_EQ(added.find(warn), added.rfind(warn)) << "logged once";
  }
}

TEST_F(TransferRecordsTest, ARefusalCodeIsKeptOnceAndANewCodeReplacesIt) {
  pc_.sent_transfer("t-1");
  const std::int64_t before = pc_.outbox_rows();
  // The second call brings the same code and must write nothing: the outbox grows by 1 and the
  // update time stays kNow, not kNow + 1. Repeated refusals thus don't fill the outbox.
  ASSERT_TRUE(record_register_error(state(), "store-1", "t-1", "BAD_PAYLOAD", kNow).ok());
  ASSERT_TRUE(record_register_error(state(), "store-1", "t-1", "BAD_PAYLOAD", kNow + 1).ok());
  EXPECT_EQ(pc_.outbox_rows() - before, 1);
  EXPECT_EQ(pc_.row("SELECT register_error, updated_at FROM stock_transfers WHERE id = 't-1'"),
            Json::array({"BAD_PAYLOAD", kNow}));
  // A different code is a change, so it is written and queued, which brings the outbox to 2 more
  // than at the start.
  ASSERT_TRUE(record_register_error(state(), "store-1", "t-1", "BAD_DESTINATION", kNow + 2).ok());
  EXPECT_EQ(pc_.outbox_rows() - before, 2);
  EXPECT_EQ(pc_.row("SELECT register_error FROM stock_transfers WHERE id = 't-1'")[0], "BAD_DESTINATION");
  // A registered row keeps no refusal.
  pc_.exec("UPDATE stock_transfers SET cloud_status = 'registered' WHERE id = 't-1'");
  // The row is registered by now, so PAYLOAD_MISMATCH is not written. The earlier code is still
  // there because the test set cloud_status directly and so cleared nothing.
  ASSERT_TRUE(record_register_error(state(), "store-1", "t-1", "PAYLOAD_MISMATCH", kNow + 3).ok());
  EXPECT_EQ(pc_.row("SELECT register_error FROM stock_transfers WHERE id = 't-1'")[0], "BAD_DESTINATION");
}

TEST(TransferReceiptSummary, EachReceiptBecomesItsTotalsWithLostFirst) {
  // Each entry is an id, the cost received and the cost lost. The values 7 and 3 differ, so
  // swapped fields would show, and the results keep the order of the receipts.
  const auto summaries = receipt_summary_json({{"a", 500, 0}, {"b", 7, 3}});
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[1].transfer_id, "b");
  EXPECT_EQ(record_text(summaries[0].summary), R"({"totalCostLost":0,"totalCostReceived":500})");
  EXPECT_EQ(record_text(summaries[1].summary), R"({"totalCostLost":3,"totalCostReceived":7})");
}

}  // namespace
}  // namespace qiv
