/*
 * Checks two readers of loosely typed input: counter_seen_from_row(), which turns a JSON row into
 * a record, and collect_column_names(), which gathers text from a prepared SQLite statement into a
 * set. The first is lenient, since only a bad id refuses the row and other bad fields become
 * empty. The second is strict, since one bad row fails the whole collection.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "libs/core/records_cloud.h"
#include "libs/core/records_lan.h"

namespace qiv {
namespace {

using nlohmann::json;

// The three expected values are compared only when gives_record is true.
struct RowCase {
  const char* what;
  json row;
  bool gives_record;
  std::string device_id;
  std::optional<std::int64_t> last_seen_at;
  std::string last_address;
};

TEST(CounterSeenFromRowTest, RowTable) {
  // The port is cut off only when the whole text is an IP address with a valid port, and IPv6 is
  // then written in its short form: [FE80:0:0:0:0:0:0:1]:48620 becomes fe80::1. Anything else is
  // kept unchanged, such as a port of 65536, one above the limit. A time that is not a 64-bit
  // integer gives no value, and an address that is not text gives an empty one.
  const std::vector<RowCase> cases = {
      {"IPv4 with port", json::array({"d1", 1718000000000, "192.168.1.20:51234"}), true, "d1", 1718000000000, "192.168.1.20"},
      {"IPv6 with port", json::array({"d1", 5, "[FE80:0:0:0:0:0:0:1]:48620"}), true, "d1", 5, "fe80::1"},
      {"IPv6 loopback", json::array({"d1", 5, "[::1]:0"}), true, "d1", 5, "::1"},
      {"IPv4 without port", json::array({"d1", 5, "192.168.1.20"}), true, "d1", 5, "192.168.1.20"},
      {"port too large", json::array({"d1", 5, "192.168.1.20:65536"}), true, "d1", 5, "192.168.1.20:65536"},
      {"IPv6 without brackets", json::array({"d1", 5, "fe80::1:80"}), true, "d1", 5, "fe80::1:80"},
      {"host name", json::array({"d1", 5, "front-desk:48620"}), true, "d1", 5, "front-desk:48620"},
      {"a word", json::array({"d1", 5, "unknown"}), true, "d1", 5, "unknown"},
      {"null address and time", json::array({"d1", nullptr, nullptr}), true, "d1", std::nullopt, ""},
      {"only the id", json::array({"d1"}), true, "d1", std::nullopt, ""},
      {"fraction time", json::array({"d1", 1.5, 7}), true, "d1", std::nullopt, ""},
      {"time above i64", json::array({"d1", json::parse("9223372036854775808"), ""}), true, "d1", std::nullopt, ""},
      {"time as text", json::array({"d1", "1718000000000", ""}), true, "d1", std::nullopt, ""},
      {"null id", json::array({nullptr, 5, "1.2.3.4:5"}), false, "", std::nullopt, ""},
      {"numeric id", json::array({7, 5, "1.2.3.4:5"}), false, "", std::nullopt, ""},
      {"empty row", json::array(), false, "", std::nullopt, ""},
      {"object row", json{{"deviceId", "d1"}}, false, "", std::nullopt, ""},
  };
  for (const RowCase& c : cases) {
    std::optional<CounterSeen> seen = counter_seen_from_row(c.row);
    ASSERT_EQ(seen.has_value(), c.gives_record) << c.what;
    if (!seen) continue;
    EXPECT_EQ(seen->device_id, c.device_id) << c.what;
    EXPECT_EQ(seen->last_seen_at, c.last_seen_at) << c.what;
    EXPECT_EQ(seen->last_address, c.last_address) << c.what;
  }
}

class ColumnNamesTest : public ::testing::Test {
 protected:
  // Each test gets its own in-memory database, which disappears when TearDown closes it.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, "CREATE TABLE products (id TEXT, name TEXT, qty INTEGER)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  Result<std::set<std::string>, StoreDbError> collect(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    auto names = collect_column_names(stmt);
    // The names are owned strings in the set, so they outlive the statement. It must be finalized
    // before TearDown, because sqlite3_close refuses to close a connection with open statements.
    sqlite3_finalize(stmt);
    return names;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(ColumnNamesTest, CollectsEachNameOnce) {
  // The query gives four rows, id, name, qty and name again, which leave three names in the set.
  auto names = collect(
      "SELECT name FROM pragma_table_info('products') UNION ALL SELECT 'name'");
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_EQ(names.value(), (std::set<std::string>{"id", "name", "qty"}));
}

TEST_F(ColumnNamesTest, AFailingRowEndsTheCollection) {
  // The first row is good and the second is NULL, so the result must be an error and not the set
  // gathered so far.
  auto not_text = collect("SELECT 'id' UNION ALL SELECT NULL");
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().kind, StoreDbError::Kind::Sqlite);

  // abs() of the smallest integer overflows while the second row is produced.
  auto failing = collect("SELECT 'id' UNION ALL SELECT abs(-9223372036854775807 - 1)");
  ASSERT_FALSE(failing.ok());
  // Here the error comes from SQLite while it steps to the next row, so its own text must reach
  // the caller behind the prefix.
  EXPECT_EQ(failing.error().message(), "database error: integer overflow");
}

}  // namespace
}  // namespace qiv
