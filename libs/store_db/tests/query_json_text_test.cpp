/*
 * Runs a set of statements over one awkwardly filled table twice, as a JSON value tree and as
 * direct text, and requires the text to equal the tree's dump byte for byte. A last statement
 * checks that a method the text path refuses comes back as an error.
 */
#include <gtest/gtest.h>

#include "libs/store_db/query_json.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;

// The text writer must give exactly what dumping the value tree gives, for every storage
// class and every character the JSON writer escapes.
TEST(QueryJsonText, MatchesTheDumpedValueForEveryKindOfColumn) {
  testing::TempDir dir;
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  // v has no declared type, so SQLite keeps each value's storage class: 3.0 stays a real instead
  // of becoming an integer.
  testing::exec_ok(*conn,
      "CREATE TABLE vals (n INTEGER PRIMARY KEY, v);"
      "INSERT INTO vals (v) VALUES (NULL), (0), (-9223372036854775808), (9223372036854775807),"
      " (0.1), (3.0), (-2.5e-300), (1e300), (''), ('plain'), ('quote \" back \\ slash'),"
      " (char(8, 9, 10, 12, 13, 1, 31, 127)), ('اردو ✓ ₨ 😀'), (CAST(x'c3' AS TEXT)),"
      " (CAST(x'61ff62' AS TEXT)), (x''), (x'00ff10');");
  struct Case {
    const char* sql;
    QueryMethod method;
  };
  // Row 11 holds the quotes and backslashes; n = 999 matches nothing, covering the empty results.
  for (const Case& c : {Case{"SELECT v, n FROM vals ORDER BY n", QueryMethod::All},
                        Case{"SELECT v FROM vals ORDER BY n", QueryMethod::Values},
                        Case{"SELECT v, n FROM vals WHERE n = 11", QueryMethod::Get},
                        Case{"SELECT v FROM vals WHERE n = 999", QueryMethod::Get},
                        Case{"SELECT v FROM vals WHERE n = 999", QueryMethod::All},
                        Case{"UPDATE vals SET v = v WHERE n = 999", QueryMethod::All}}) {
    auto tree = query_json_unguarded(*conn, c.sql, json::array(), c.method);
    auto text = query_json_text(*conn, c.sql, json::array(), c.method);
    ASSERT_TRUE(tree.ok() && text.ok()) << c.sql;
    // With replace, the invalid UTF-8 rows are dumped with U+FFFD, where the default handler would
    // throw.
    EXPECT_EQ(text.value(), tree.value().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
        << c.sql;
  }
  auto refused = query_json_text(*conn, "SELECT 1", json::array(), QueryMethod::Run);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, StoreDbError::Kind::Sqlite);
}

}  // namespace
}  // namespace qiv
