// Outbox capture over every synced table: one valid row per table, built from the declared
// schema, is inserted, updated and (for the append-only tables) refused an update or delete,
// each through a write plan; the unsynced tables capture nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TempDir;

json plain(const ordered_json& value) { return json::parse(value.dump()); }

// Values that a generic fixture value would break: CHECKs, and the store row that would
// otherwise make every sale report to a tax authority.
const std::map<std::string, json> kOverrides = {
    {"store.id", "S1"},
    {"store.fiscal_authority", nullptr},
    {"store.fiscal_print_wait_s", 3},
    {"devices.paper_width", 80},
    {"sales.discount", 0},
    {"expenses.cancelled_at", nullptr},
    {"app_meta.key", "setup_step"},
    // Text holding JSON travels as a string, not as a nested object.
    {"stock_transfer_lines.snapshot_json", R"({"batch":"B1","qty":[1,2]})"},
    {"stock_transfers.received_summary_json", R"({"received":3})"},
};

// A valid row of `table`: every declared column gets a value (the first enumeration value,
// true, 100 for integers, the column's own name for texts) unless overridden.
json fixture_row(const ordered_json& table) {
  const std::string name = table["name"];
  json row = json::object();
  for (const auto& c : table["columns"]) {
    const std::string column = c["name"];
    auto o = kOverrides.find(name + "." + column);
    if (o != kOverrides.end()) row[column] = o->second;
    else if (column == "id") row[column] = name + "-1";
    else if (column == "store_id") row[column] = "S1";
    else if (!c["enum"].is_null()) row[column] = plain(c["enum"][0]);
    else if (c["boolean"].get<bool>()) row[column] = true;
    else if (c["type"] == "integer") row[column] = 100;
    else row[column] = name + "." + column;
  }
  return row;
}

// INSERT of every declared column of the fixture row, in declared order.
std::string insert_sql(const std::string& table, const std::vector<std::string>& columns, json* params,
                       const json& row) {
  std::string names, marks;
  *params = json::array();
  for (const auto& c : columns) {
    names += (names.empty() ? "" : ", ") + c;
    marks += marks.empty() ? "?" : ", ?";
    params->push_back(row[c]);
  }
  return "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class SchemaOutbox : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::migrated_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
  }
  std::int64_t last_seq() {
    json seq = testing::scalar(*conn_, "SELECT COALESCE(max(seq), 0) FROM outbox");
    return seq.get<std::int64_t>();
  }
  // Outbox rows after `seq`: [table_name, row_id, op, payload, created_at, synced_at, attempts, last_error, parked].
  json captured_after(std::int64_t seq) {
    return testing::rows(*conn_,
                         "SELECT table_name, row_id, op, payload, created_at, synced_at, attempts, last_error, parked "
                         "FROM outbox WHERE seq > ? ORDER BY seq",
                         json::array({seq}));
  }
  // The row's declared columns, in declared order.
  json stored_row(const std::string& table, const std::vector<std::string>& columns, const json& id) {
    std::string list;
    for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c;
    json all = testing::rows(*conn_, "SELECT " + list + " FROM " + table + " WHERE id = ?", json::array({id}));
    return all.empty() ? json() : all[0];
  }
  // One captured row of `op` for the row since `before`, made no earlier than `started`, carrying
  // the whole stored row in declared order.
  void expect_one_capture(std::int64_t before, std::int64_t started, const std::string& table,
                          const std::vector<std::string>& columns, const json& id, const std::string& op) {
    json captured = captured_after(before);
    ASSERT_EQ(captured.size(), 1u) << captured.dump();
    const json& c = captured[0];
    EXPECT_EQ(c[0], table);
    EXPECT_EQ(c[1], id);
    EXPECT_EQ(c[2], op);
    EXPECT_EQ(json::array({c[5], c[6], c[7], c[8]}), json::parse("[null, 0, null, 0]"));
    // The database clock in epoch milliseconds (a second of slack for the float conversion).
    EXPECT_GE(c[4].get<std::int64_t>(), started - 1'000);
    EXPECT_LE(c[4].get<std::int64_t>(), now_ms() + 1'000);

    const ordered_json payload = ordered_json::parse(c[3].get<std::string>());
    std::vector<std::string> keys;
    for (const auto& [k, v] : payload.items()) keys.push_back(k);
    EXPECT_EQ(keys, columns);
    json values = json::array();
    for (const auto& [k, v] : payload.items()) values.push_back(plain(v));
    EXPECT_EQ(values, stored_row(table, columns, id));
  }

  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(SchemaOutbox, EverySyncedTableCapturesInsertsAndUpdates) {
  int synced = 0, append_only = 0;
  for (const auto& entry : testing::declared_schema()["synced"]) {
    if (!entry["leftBy"].is_null()) continue;
    const std::string table = entry["table"];
    SCOPED_TRACE(table);
    ++synced;
    const std::vector<std::string> columns = testing::declared_column_names(table);
    const json row = fixture_row(testing::declared_table(table));
    const json id = row["id"];

    json params;
    std::int64_t before = last_seq();
    std::int64_t started = now_ms();
    const std::string insert = insert_sql(table, columns, &params, row);
    ASSERT_EQ(testing::step_error(*conn_, insert, params), "");
    expect_one_capture(before, started, table, columns, id, "insert");

    before = last_seq();
    if (entry["appendOnly"].get<bool>()) {
      ++append_only;
      const std::string refused = testing::db_error("append-only table: " + table);
      EXPECT_EQ(testing::step_error(*conn_, "UPDATE " + table + " SET created_at = 1 WHERE id = ?", json::array({id})),
                refused);
      EXPECT_EQ(testing::step_error(*conn_, "DELETE FROM " + table + " WHERE id = ?", json::array({id})), refused);
      EXPECT_EQ(captured_after(before), json::array());
      continue;
    }
    // An update captures the whole row even when only updated_at changes; an expense's one
    // allowed change is its cancellation.
    const std::string set = table == "expenses" ? "cancelled_at = 200, updated_at = 200" : "updated_at = 200";
    started = now_ms();
    ASSERT_EQ(testing::step_error(*conn_, "UPDATE " + table + " SET " + set + " WHERE id = ?", json::array({id})), "");
    expect_one_capture(before, started, table, columns, id, "update");

    before = last_seq();
    ASSERT_EQ(testing::step_error(*conn_, "UPDATE " + table + " SET " + set + " WHERE id = 'no-such-row'"), "");
    EXPECT_EQ(captured_after(before), json::array());
  }
  EXPECT_EQ(synced, 38);
  EXPECT_EQ(append_only, 4);

  // The store row's payload keys are the declared order, not the table's physical order.
  json store = testing::rows(*conn_, "SELECT payload FROM outbox WHERE table_name = 'store' ORDER BY seq LIMIT 1");
  ASSERT_EQ(store.size(), 1u);
  const ordered_json payload = ordered_json::parse(store[0][0].get<std::string>());
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "store_id", "store_name", "drug_license_no", "address", "phone", "ntn", "strn", "logo",
                      "brand_color", "receipt_footer", "expiry_alert_days", "default_tax_bps", "invoice_prefix", "auto_lock_minutes",
                      "allow_quick_receive", "theme", "use_shifts", "strip_first", "round_totals", "printer_name",
                      "paper_width", "cash_drawer", "auto_print", "setup_completed_at", "fiscal_authority",
                      "fiscal_go_live_at", "fiscal_print_wait_s", "fiscal_service_fee", "created_at", "updated_at",
                      "deleted_at"}));
  json snapshot = testing::rows(
      *conn_, "SELECT json_type(payload, '$.snapshot_json') FROM outbox WHERE table_name = 'stock_transfer_lines'");
  EXPECT_EQ(snapshot, json::parse(R"([["text"],["text"]])"));
}

TEST_F(SchemaOutbox, UnsyncedTablesCaptureNothing) {
  const std::vector<std::string> unsynced = {"app_meta",   "sequences",          "audit_log",
                                             "batch_balances", "held_carts",     "incoming_transfers",
                                             "outbox",     "device_credentials", "lan_applied_requests"};
  std::set<std::string> all;
  for (const auto& t : testing::declared_schema()["tables"]) all.insert(t["name"]);
  for (const auto& e : testing::declared_schema()["synced"]) {
    if (e["leftBy"].is_null()) all.erase(e["table"]);
  }
  EXPECT_EQ(all, std::set<std::string>(unsynced.begin(), unsynced.end()));

  for (const std::string& table : unsynced) {
    SCOPED_TRACE(table);
    const json row = fixture_row(testing::declared_table(table));
    json params;
    const std::int64_t before = last_seq();
    const std::string insert = insert_sql(table, testing::declared_column_names(table), &params, row);
    ASSERT_EQ(testing::step_error(*conn_, insert, params), "");
    const json added = testing::rows(*conn_, "SELECT table_name FROM outbox WHERE seq > ?", json::array({before}));
    EXPECT_EQ(added, table == "outbox" ? json::parse(R"([["outbox.table_name"]])") : json::array());
  }
}

}  // namespace
}  // namespace qiv
