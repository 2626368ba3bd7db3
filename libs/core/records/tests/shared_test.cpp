/*
 * Checks how a database-style row, a JSON array of device id, last-seen time and address, becomes
 * a CounterSeen. A bad id gives no record at all, while a bad time or address only leaves that
 * field empty. A recognised address loses its port and is put in its short form; other text is
 * kept as it came.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/records/lan.h"

namespace qiv {
namespace {

using nlohmann::json;

// One row and its outcome. When gives_record is false the last three fields are not compared.
struct RowCase {
  const char* what;
  json row;
  bool gives_record;
  std::string device_id;
  std::optional<std::int64_t> last_seen_at;
  std::string last_address;
};

TEST(CounterSeenFromRowTest, RowTable) {
  // Port 65536 is one above the highest port, so the text stays whole. Without brackets,
  // fe80::1:80 could end in a port or a group, so it also stays whole.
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
    // Rows without a record end here, since dereferencing the empty optional would be undefined.
    if (!seen) continue;
    EXPECT_EQ(seen->device_id, c.device_id) << c.what;
    EXPECT_EQ(seen->last_seen_at, c.last_seen_at) << c.what;
    EXPECT_EQ(seen->last_address, c.last_address) << c.what;
  }
}

}  // namespace
}  // namespace qiv
