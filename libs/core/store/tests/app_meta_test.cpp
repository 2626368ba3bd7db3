/*
 * Tests the app_meta key-value settings and the readers that turn their text into numbers and
 * times. The fixture opens a fresh store database, and the tests write raw text with set_app_meta,
 * then check what get_app_meta, sync_interval_ms and next_manual_cloud_backup make of it. The
 * number parser app_meta_i64 is tested without a database. Dropping the connection stands for a
 * closed database.
 */
#include "libs/core/store/app_meta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/core/testing/recovery_pc.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

class AppMetaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(pc_.open("store-1")); }
  DbState& db() { return pc_.state(); }
  // The key must have a row, since the first column of the first row is read directly; -1 comes
  // back when the query itself fails.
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
  // Deleting a key that has no row counts as success.
  EXPECT_TRUE(set_app_meta(db(), "never-set", std::nullopt).ok());
}

TEST_F(AppMetaTest, AFailedWriteKeepsTheOldValueAndAClosedDatabaseHasNone) {
  ASSERT_TRUE(set_app_meta(db(), "k", "1").ok());
  // The trigger aborts UPDATE statements alone, so the first write above is unaffected and the
  // second fails inside the database with the old row still in place.
  pc_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON app_meta BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto refused = set_app_meta(db(), "k", "2");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "DB_ERROR");
  EXPECT_EQ(get_app_meta(db(), "k"), "1");

  // Without a connection a read looks the same as a missing key, while a write reports why it
  // failed.
  db().connection.reset();
  EXPECT_FALSE(get_app_meta(db(), "k"));
  EXPECT_EQ(set_app_meta(db(), "k", "3").error().code, "DATABASE_LOCKED");
}

TEST(AppMetaI64, ReadsOnlyASignAndDigitsWithinRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The two 64-bit limits are accepted and one above the upper limit gives none, not a clamped
  // value. White space, a second sign, a fraction and a hex prefix make the whole text invalid; no
  // leading digits are salvaged, so "5.0" is not 5.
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

TEST_F(AppMetaTest, TheSyncIntervalIsOneOfTheAllowedOnesElseFiveMinutes) {
  struct Case {
    std::optional<std::string> stored;
    std::int64_t ms;
  };
  // The stored text is in seconds and the result in milliseconds: "+60" parses as 60 and gives
  // 60'000. "900" is a valid number but not an allowed interval, so it falls back to 300'000, as
  // do unreadable text and a number too large for 64 bits.
  for (const Case& c : std::vector<Case>{{std::nullopt, 300'000},
                                         {"30", 30'000},
                                         {"+60", 60'000},
                                         {"86400", 86'400'000},
                                         {"172800", 172'800'000},
                                         {"900", 300'000},
                                         {"60 s", 300'000},
                                         {" 60", 300'000},
                                         {"", 300'000},
                                         {"-60", 300'000},
                                         {"99999999999999999999", 300'000}}) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    // A case without a value deletes the key, so nothing stays behind from the case before it.
    ASSERT_TRUE(set_app_meta(db(), "cloud_sync_interval_secs", c.stored).ok());
    EXPECT_EQ(sync_interval_ms(db()), c.ms);
  }
  // The default also holds when there is no database to read from.
  db().connection.reset();
  EXPECT_EQ(sync_interval_ms(db()), 300'000);
}

TEST_F(AppMetaTest, AManualCloudBackupIsSpacedByTheIntervalCappedAtAnHour) {
  constexpr std::int64_t S = 1'740'000'000'000;
  struct Case {
    const char* what;
    std::optional<std::string> interval;
    std::optional<std::string> stamp;
    std::int64_t now;
    std::optional<std::int64_t> next;
  };
  const std::string s = std::to_string(S);
  // A time in the last column is the earliest moment for the next manual backup; none means it may
  // run now. That moment is the stamp plus the interval, at most 3'600'000 ms: "86400" would be
  // 86'400'000 ms and is cut to an hour. One millisecond before the moment still waits, the moment
  // itself does not. A stamp of S + 1'000'000 with the default interval gives S + 1'300'000 even
  // though it lies after now. Adding to the largest stamp stops at INT64_MAX instead of wrapping
  // round.
  for (const Case& c : std::vector<Case>{
           {"never backed up", std::nullopt, std::nullopt, S, std::nullopt},
           {"just before the next", std::nullopt, s, S + 299'999, S + 300'000},
           {"at the next", std::nullopt, s, S + 300'000, std::nullopt},
           {"a day's interval spaces by an hour", "86400", s, S + 3'599'999, S + 3'600'000},
           {"an hour after, a day's interval", "86400", s, S + 3'600'000, std::nullopt},
           {"thirty seconds", "30", s, S + 29'999, S + 30'000},
           {"a stamp later than now", std::nullopt, std::to_string(S + 1'000'000), S, S + 1'300'000},
           {"a stamp with a plus", std::nullopt, "+" + s, S + 1, S + 300'000},
           {"a stamp of letters", std::nullopt, "abc", S, std::nullopt},
           {"an empty stamp", std::nullopt, "", S, std::nullopt},
           {"a lone minus", std::nullopt, "-", S, std::nullopt},
           {"the largest stamp", std::nullopt, "9223372036854775807", S, INT64_MAX},
           {"the largest stamp at the largest time", std::nullopt, "9223372036854775807", INT64_MAX, std::nullopt},
           {"the smallest stamp", std::nullopt, "-9223372036854775808", S, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    // Both keys are written or deleted in each round, so a case depends on its own two values
    // alone.
    ASSERT_TRUE(set_app_meta(db(), "cloud_sync_interval_secs", c.interval).ok());
    ASSERT_TRUE(set_app_meta(db(), "cloud_last_manual_backup_at", c.stamp).ok());
    EXPECT_EQ(next_manual_cloud_backup(db(), c.now), c.next);
  }
}

}  // namespace
}  // namespace qiv
