/*
 * Checks the key and value rows of app_meta on an opened store: setting, replacing and deleting,
 * what a refused write leaves behind, and what callers get once the connection is gone. The
 * fixture opens the store before each test, and its rowid() looks at the table itself, past the
 * functions under test. A separate table covers how stored text is read as a 64-bit integer.
 */
#include "libs/core/app_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/core/tests/support/recovery_pc.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

class AppMetaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(pc_.open("store-1")); }
  DbState& db() { return pc_.state(); }
  // The key must exist: without a row the conversion to a number throws, while a failed query is
  // reported and gives -1.
  std::int64_t rowid(const std::string& key) {
    auto rows = query_json_unguarded(*db().connection, "SELECT rowid FROM app_meta WHERE key = ?",
                                     nlohmann::json::array({key}), QueryMethod::All);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? nlohmann::json::parse(rows.value().dump())[0][0].get<std::int64_t>() : -1;
  }

  testing::RecoveryPc pc_;
};

TEST_F(AppMetaTest, SetsReplacesAndDeletesAKey) {
  EXPECT_FALSE(get_app_meta(db(), "k"));
  ASSERT_TRUE(set_app_meta(db(), "k", "1").ok());
  const std::int64_t first = rowid("k");
  ASSERT_TRUE(set_app_meta(db(), "k", "2").ok());
  EXPECT_EQ(get_app_meta(db(), "k"), "2");
  // Updated in place, not deleted and inserted again.
  EXPECT_EQ(rowid("k"), first);
  ASSERT_TRUE(set_app_meta(db(), "k", std::nullopt).ok());
  EXPECT_FALSE(get_app_meta(db(), "k"));
  // Deleting a key that has no row counts as success, so callers need not look first.
  EXPECT_TRUE(set_app_meta(db(), "never-set", std::nullopt).ok());
}

TEST_F(AppMetaTest, AFailedWriteKeepsTheOldValueAndAClosedDatabaseHasNone) {
  ASSERT_TRUE(set_app_meta(db(), "k", "1").ok());
  // The trigger is made after the first write and refuses updates only, so the second write to the
  // same key is the one that fails.
  pc_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON app_meta BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto refused = set_app_meta(db(), "k", "2");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "DB_ERROR");
  EXPECT_EQ(get_app_meta(db(), "k"), "1");

  // Without a connection a read looks the same as a missing key, while a write reports an error
  // code.
  db().connection.reset();
  EXPECT_FALSE(get_app_meta(db(), "k"));
  EXPECT_EQ(set_app_meta(db(), "k", "3").error().code, "DATABASE_LOCKED");
}

TEST(AppMetaI64, ReadsOnlyASignAndDigitsWithinRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Both ends of the 64-bit range are accepted and one past the upper end gives no value, so
  // nothing wraps or is clamped. Spaces, a lone sign and trailing characters are refused instead
  // of being skipped.
  for (const Case& c : std::vector<Case>{{"0", 0},
                                         {"+5", 5},
                                         {"-5", -5},
                                         {"9223372036854775807", INT64_MAX},
                                         {"-9223372036854775808", INT64_MIN},
                                         {"9223372036854775808", std::nullopt},
                                         {"", std::nullopt},
                                         {"+", std::nullopt},
                                         {"-", std::nullopt},
                                         {"+-5", std::nullopt},
                                         {" 5", std::nullopt},
                                         {"5 ", std::nullopt},
                                         {"5.0", std::nullopt},
                                         {"abc", std::nullopt},
                                         {"0x10", std::nullopt}}) {
    EXPECT_EQ(app_meta_i64(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace qiv
