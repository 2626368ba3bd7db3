/*
 * Checks how errors met while serving a counter become the code and message it is answered with,
 * and which of them also leave a warning in the log. The errors are built by hand and passed
 * straight to the mapping functions, so no statement runs and no hub is started. Refused
 * statements are both answered and logged, with the counter's name and id; a failed change guard,
 * an SQLite error or a wrong key is only answered.
 */
#include "libs/core/hub/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/core/common/vault_error.h"
#include "libs/core/testing/hub_store.h"

namespace qiv {
namespace {

class HubErrors : public ::testing::Test {
 protected:
  // The log goes into the store's folder, so that folder has to exist before the first error is
  // reported; the store in it is never opened.
  void SetUp() override { ASSERT_TRUE(warnings_.start(folder_.root())); }

  testing::HubStore folder_;  // only its folder, for the log
  testing::LanWarnings warnings_;
};

TEST_F(HubErrors, RefusedStatementsAreAnsweredAndLogged) {
  const CounterIdentity counter{"dev-7", "Till 2"};
  struct Case {
    const char* what;
    // Filled by calling the function under test while the table is built. The entries of a braced
    // list are evaluated in order, so the warnings are logged in the order of the rows.
    LanError answer;
    std::string code, message;
    // Empty where the error is an ordinary failure and not a refusal; such a row must add nothing
    // to the log.
    std::vector<std::string> warnings;
  };
  // The guard's refusals carry the route they came from ("batch" or "query") into the log line.
  // Those found later, by the store, are logged under the plain word "statement".
  const std::vector<Case> cases = {
      {"guard, batch", report_refused_statement(counter, "batch", GuardError::refused("device_credentials")),
       "LAN_STATEMENT_REFUSED", "Not accepted from a counter: device_credentials is not accepted from a counter",
       {"refused from Till 2 (dev-7): batch: device_credentials is not accepted from a counter"}},
      {"guard, query", report_refused_statement(counter, "query", GuardError::starter("PRAGMA")),
       "LAN_STATEMENT_REFUSED", "Not accepted from a counter: PRAGMA statements are not accepted from a counter",
       {"refused from Till 2 (dev-7): query: PRAGMA statements are not accepted from a counter"}},
      {"read-only check", counter_statement_error(counter, StoreDbError::read_only()), "LAN_STATEMENT_REFUSED",
       "Not accepted from a counter: only reading is allowed here; changes go through a batch",
       {"refused from Till 2 (dev-7): statement: only reading is allowed here; changes go through a batch"}},
      // The store error's own sentence already says it: the prefix comes twice on purpose.
      {"authorizer", counter_statement_error(counter, StoreDbError::refused("not authorized")),
       "LAN_STATEMENT_REFUSED", "Not accepted from a counter: not accepted from a counter: not authorized",
       {"refused from Till 2 (dev-7): statement: not accepted from a counter: not authorized"}},
      {"change guard", counter_statement_error(counter, StoreDbError::guard_failed(1, 1, 0)), "GUARD_FAILED",
       "GUARD_FAILED:1:1:0", {}},
      {"trigger abort", counter_statement_error(counter, StoreDbError::sqlite("CHECK constraint failed: x")),
       "DB_ERROR", "database error: CHECK constraint failed: x", {}},
      {"wrong key", counter_statement_error(counter, StoreDbError::wrong_key()), "DB_WRONG_KEY",
       "database key is incorrect", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.code, c.code) << c.what;
    EXPECT_EQ(c.answer.message, c.message) << c.what;
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
  // Compares the whole log at once, so a warning from a row that expects none fails here too, as
  // does one out of order.
  EXPECT_EQ(warnings_.take(), expected);
}

// These errors concern no particular counter, so the mapping takes none. Code and message pass
// through unchanged, and a counter can tell a busy database from a full disk by the code.
TEST_F(HubErrors, SharedErrorsKeepTheirCode) {
  struct Case {
    LanError answer;
    std::string code, message;
  };
  const Case cases[] = {
      {lan_not_ready_error(), "LAN_NOT_READY", "The main PC is starting. Try again in a moment."},
      {lan_error_body(AppError::from(StoreDbError::sqlite("database is locked"))), "DB_ERROR",
       "database error: database is locked"},
      {lan_error_body(AppError::from(StoreDbError::guard_failed(0, 1, 2))), "GUARD_FAILED", "GUARD_FAILED:0:1:2"},
      {lan_error_body(AppError::io("disk full")), "IO_ERROR", "io error: disk full"},
      {lan_error_body(AppError::from(VaultError::corrupt())), "VAULT_ERROR", "keystore is corrupt"},
      {lan_error_body(AppError::cloud_backup_too_soon()), "CLOUD_BACKUP_TOO_SOON",
       AppError::cloud_backup_too_soon().message},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.code, c.code);
    EXPECT_EQ(c.answer.message, c.message);
  }
}

TEST_F(HubErrors, CounterTextCannotForgeALogLine) {
  // The name holds a line break followed by text shaped like a log entry. Written out raw, it
  // would start a line of its own that looks genuine.
  const CounterIdentity forger{"dev-9", "Till\n2026-01-01 00:00:00Z ERROR qiv::app: forged"};
  const LanError answer =
      counter_statement_error(forger, StoreDbError::refused("no such table: a\u2028b\rc"));
  // The answer keeps the raw characters, since only the log is read line by line.
  EXPECT_EQ(answer.message, "Not accepted from a counter: not accepted from a counter: no such table: a\u2028b\rc");
  // In the log the line feed, the carriage return and the separator U+2028 become visible escapes,
  // so the refusal remains one entry. The doubled backslashes here stand for single ones in the
  // log.
  EXPECT_EQ(warnings_.take(),
            std::vector<std::string>{"refused from Till\\n2026-01-01 00:00:00Z ERROR qiv::app: forged (dev-9): "
                                     "statement: not accepted from a counter: no such table: a\\u2028b\\rc"});
}

}  // namespace
}  // namespace qiv
