// Test mode and go-live: setting a token over test rows, the status file turning "live",
// resolving test rows as "report" or "skip", and switching a sandbox shop to live. Then no
// token or cloud password anywhere it could be read later. On the fiscal store fixture (the
// real database and triggers).
#include "libs/core/fiscal/test_mode.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/fiscal_files.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::FiscalStore;

// Passed in as the current time; a skip must store exactly this value as the store's go-live time.
constexpr std::int64_t kNow = 1'760'000'000'000;
const std::optional<std::string> kOwner = std::string("u-owner");

class FiscalTestModeTest : public testing::FiscalFilesTest {
 protected:
  // Numbering starts at t0 on every call, so call it once per test or the ids repeat.
  void add_test_rows(int n) {
    for (int i = 0; i < n; ++i) testing::add_test_sale(store_, "t" + std::to_string(i), "accepted");
  }
  Result<FiscalTokenSetResult, AppError> set(const std::string& token, bool sandbox) {
    return set_fiscal_token(state(), SecretString(std::string(token)), sandbox, kOwner);
  }
  // Oldest first, so rows[0] is the first event. The action is pasted into the SQL, so pass only
  // plain literals.
  json audits(const std::string& action) {
    return store_.rows("SELECT user_id, approved_by, entity, entity_id, details, device_id FROM audit_log "
                       "WHERE action = '" + action + "' ORDER BY created_at, id");
  }
  json go_live_at() { return store_.scalar("SELECT fiscal_go_live_at FROM store WHERE store_id = 'store-1'"); }
};

// The question is raised only when a live token would replace a sandbox one while test rows exist.
// Until it is answered, neither the token file nor the audit log may change.
TEST_F(FiscalTestModeTest, ALiveTokenOverASandboxOneWithTestRowsAsksFirst) {
  ASSERT_TRUE(set("sandbox-token", true).ok());
  add_test_rows(3);
  // A sandbox token never asks.
  auto again = set("sandbox-token-2", true);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().needs_live_choice);
  // Taken after the second sandbox token, so the comparisons below cover just the live attempt.
  const std::string bytes = *testing::file_text(token_file());
  const json audit_rows = audits("fiscal.token_set");

  auto asked = set("live-token", false);
  // Asking is a successful result with a flag and a row count, not an error, so a caller must look
  // at needs_live_choice before taking the token as saved.
  ASSERT_TRUE(asked.ok()) << asked.error().message;
  EXPECT_TRUE(asked.value().needs_live_choice);
  EXPECT_EQ(asked.value().test_rows, 3);
  EXPECT_EQ(*testing::file_text(token_file()), bytes);
  EXPECT_EQ(audits("fiscal.token_set"), audit_rows);

  // Without test rows the live token is saved, and audited with its flag.
  store_.exec("UPDATE fiscal_submissions SET test_mode = 0");
  // The stored credential is still the sandbox one. Only the test_mode flags were cleared, which
  // shows that it was the rows that held the live token back.
  auto saved = set_fiscal_token(state(), SecretString(std::string("live-token")), false, std::nullopt);
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved.value().needs_live_choice);
  EXPECT_EQ(saved.value().test_rows, 0);
  EXPECT_FALSE(load_fiscal_credential(state())->sandbox);
  const json rows = audits("fiscal.token_set");
  // Two sandbox saves and one live save; the attempt that only asked added no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (json::array({"u-owner", "u-owner", "store", "store-1", R"({"sandbox":true})", "main-1"})));
  // Without a user, both user_id and approved_by are null.
  EXPECT_EQ(rows[2], (json::array({nullptr, nullptr, "store", "store-1", R"({"sandbox":false})", "main-1"})));

  state().store_id.reset();
  EXPECT_EQ(set("x", true).error().code, "DATABASE_LOCKED");
}

TEST_F(FiscalTestModeTest, ResolvingReportsOrSkipsTheTestRowsWithTheirMirrors) {
  struct Case {
    bool skip;
    json accepted_row;  // status, test_mode, number, qr, answered_at, error code, error message
    json rejected_row;
    const char* mirror;
    json go_live;
  };
  // Both choices clear the test invoice number and QR. Reporting also clears the answer and its
  // error and queues the row again, leaving the go-live time alone. Skipping closes the row as
  // before_go_live, keeps when and how it was answered, and moves go-live to kNow.
  const std::vector<Case> cases = {
      {false, json::array({"queued", 0, nullptr, nullptr, nullptr, nullptr, nullptr}),
       json::array({"queued", 0, nullptr, nullptr, nullptr, nullptr, nullptr}), "queued", testing::kGoLiveAt},
      {true, json::array({"before_go_live", 0, nullptr, nullptr, 5, nullptr, nullptr}),
       json::array({"before_go_live", 0, nullptr, nullptr, 5, "E1", "refused"}), "before_go_live", kNow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip ? "skip" : "report");
    // Each case gets a fresh store, because resolving changes the rows and the go-live time the
    // next case would start from.
    FiscalStore store;
    ASSERT_NO_FATAL_FAILURE(store.open());
    testing::add_test_sale(store, "a", "accepted");
    testing::add_test_sale(store, "r", "rejected");
    testing::add_test_sale(store, "d", "accepted");
    // A deleted submission is not resolved: it keeps its test flag, number and status, and its
    // sale keeps its mirror.
    store.exec("UPDATE fiscal_submissions SET deleted_at = 7 WHERE id = 'sale:d'");
    store.add_return(testing::FiscalReturn{.id = "ret", .return_no = "R-1", .sale_id = "a", .amount = 100});
    store.exec("UPDATE fiscal_submissions SET status = 'rejected', test_mode = 1 WHERE id = 'return:ret'");

    auto resolved = resolve_test_mode_rows(store.state(), "store-1", c.skip, kOwner, kNow);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    // Sales a and r plus the return; the deleted row of sale d is not counted.
    EXPECT_EQ(resolved.value(), 3);
    const std::string columns =
        "SELECT status, test_mode, fiscal_invoice_no, qr_payload, answered_at, last_error_code, last_error_message "
        "FROM fiscal_submissions WHERE id = ";
    EXPECT_EQ(store.rows(columns + "'sale:a'")[0], c.accepted_row);
    EXPECT_EQ(store.rows(columns + "'sale:r'")[0], c.rejected_row);
    EXPECT_EQ(store.rows(columns + "'sale:d'")[0], json::array({"accepted", 1, "T-d", "qr", 5, nullptr, nullptr}));
    // Sorted by id the sales are a, d, r, so the untouched sale d sits between two resolved ones
    // whose invoice numbers are gone.
    EXPECT_EQ(store.rows("SELECT fbr_status, fbr_invoice_no FROM sales ORDER BY id"),
              json::parse(std::string(R"([[")") + c.mirror + R"(",null],["accepted","T-d"],[")" + c.mirror +
                          R"(",null]])"));
    EXPECT_EQ(store.scalar("SELECT fbr_status FROM sale_returns WHERE id = 'ret'"), c.mirror);
    EXPECT_EQ(store.scalar("SELECT fiscal_go_live_at FROM store"), c.go_live);
    EXPECT_EQ(store.rows("SELECT details, user_id FROM audit_log WHERE action = 'fiscal.test_mode_resolved'"),
              json::array({json::array({std::string(R"({"choice":")") + (c.skip ? "skip" : "report") +
                                            R"(","rows":3})",
                                        "u-owner"})}));
  }
}

TEST_F(FiscalTestModeTest, ZeroRowsAreStillAuditedAndSkipStillMovesGoLive) {
  auto resolved = resolve_test_mode_rows(state(), "store-1", true, std::nullopt, kNow);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value(), 0);
  // Go-live moves even though there was no row to skip.
  EXPECT_EQ(go_live_at(), kNow);
  EXPECT_EQ(audits("fiscal.test_mode_resolved"),
            json::array({json::array({nullptr, nullptr, "store", "store-1", R"({"choice":"skip","rows":0})", "main-1"})}));

  // A failure keeps nothing of the plan.
  add_test_rows(1);
  // A skip updates the store row to move go-live, so this trigger makes it fail partway through
  // the work.
  store_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON store BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const json before = store_.snapshot();
  EXPECT_EQ(resolve_test_mode_rows(state(), "store-1", true, std::nullopt, kNow + 1).error().code, "DB_ERROR");
  // The whole snapshot is compared because the test row must come back too, not just the store row
  // that was refused.
  EXPECT_EQ(store_.snapshot(), before);
}

// Saving a status compares it with the one on file. Only the step from another stage to "live"
// skips the test rows, so saving "live" again has to leave them alone.
TEST_F(FiscalTestModeTest, TheStatusTurningLiveSkipsTheTestRowsOnce) {
  add_test_rows(5);
  FiscalCloudStatus live;
  live.stage = "live";
  live.rulebook_version = 2;

  // A resolution that fails leaves the file as it was.
  testing::write_fiscal_status_text(state(), R"({"stage":"sandbox","sandbox":true})");
  store_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON store BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(save_fiscal_status(state(), live, kNow).error().code, "DB_ERROR");
  // The file must still say sandbox after a failure. Otherwise the next save would see no change
  // of stage and the rows would never be resolved.
  EXPECT_EQ(*testing::file_text(status_file()), R"({"stage":"sandbox","sandbox":true})");
  store_.exec("DROP TRIGGER refuse");

  // The same status succeeds now, since the unchanged file still makes this a move to live.
  ASSERT_TRUE(save_fiscal_status(state(), live, kNow).ok());
  EXPECT_EQ(store_.scalar("SELECT COUNT(*) FROM fiscal_submissions WHERE status = 'before_go_live' AND test_mode = 0"),
            5);
  EXPECT_EQ(go_live_at(), kNow);
  EXPECT_EQ(audits("fiscal.test_mode_resolved").size(), 1u);
  EXPECT_EQ(audits("fiscal.test_mode_resolved")[0][4], R"({"choice":"skip","rows":5})");
  EXPECT_EQ(*testing::file_text(status_file()),
            R"({"stage":"live","sandbox":false,"needsKelvo":false,"rulebookVersion":2,"softwareRegistrationNo":null})");

  // Already live: nothing is resolved again, even a new test row.
  store_.exec("UPDATE fiscal_submissions SET test_mode = 1 WHERE id = 'sale:t0'");
  // Sale t0 is a test row again and the time is one millisecond later, so a second resolution
  // would show in both the audit count and the go-live time.
  ASSERT_TRUE(save_fiscal_status(state(), live, kNow + 1).ok());
  EXPECT_EQ(audits("fiscal.test_mode_resolved").size(), 1u);
  EXPECT_EQ(go_live_at(), kNow);

  // Without a store id nothing is read or written.
  state().store_id.reset();
  EXPECT_EQ(save_fiscal_status(state(), live, kNow).error().code, "DATABASE_LOCKED");
}

TEST_F(FiscalTestModeTest, SwitchingToLive) {
  const json untouched = store_.snapshot();
  // No credential, a blank token, a credential already live: nothing changed.
  EXPECT_EQ(switch_fiscal_to_live(state(), SecretString(std::string("live")), true, kOwner, kNow).error().code,
            "FISCAL_BAD_STATE");
  // Uses the plain save, not set_fiscal_token with its audit row, because the database must still
  // match the snapshot taken at the start.
  ASSERT_TRUE(save_fiscal_token(state(), SecretString(std::string("sand")), true).ok());
  EXPECT_EQ(switch_fiscal_to_live(state(), SecretString(std::string(" \t ")), true, kOwner, kNow).error().code,
            "FISCAL_BAD_STATE");
  EXPECT_EQ(store_.snapshot(), untouched);

  // The save fails after the rows are resolved: they stay resolved, the save's error answered.
  add_test_rows(2);
  // A directory in the place of the temporary file makes the token save fail while the database
  // keeps working.
  fs::create_directory(fs::path(token_file()).replace_extension("json.tmp"));
  auto failed = switch_fiscal_to_live(state(), SecretString(std::string("live")), false, kOwner, kNow);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "IO_ERROR");
  // The rows are resolved before the token is saved, and the failed save does not undo them.
  // Reporting was chosen, so both are queued.
  EXPECT_EQ(store_.scalar("SELECT COUNT(*) FROM fiscal_submissions WHERE status = 'queued' AND test_mode = 0"), 2);
  EXPECT_TRUE(load_fiscal_credential(state())->sandbox);

  fs::remove(fs::path(token_file()).replace_extension("json.tmp"));
  auto switched = switch_fiscal_to_live(state(), SecretString(std::string(" live ")), false, kOwner, kNow);
  ASSERT_TRUE(switched.ok()) << switched.error().message;
  // The first attempt already resolved both rows, so the retry finds none and only has the token
  // left to save.
  EXPECT_EQ(switched.value(), 0);
  auto credential = load_fiscal_credential(state());
  // Spaces around a token are kept as given; only a token made entirely of whitespace is refused.
  EXPECT_EQ(credential->token.str(), " live ");
  EXPECT_FALSE(credential->sandbox);
  // Both attempts are audited, the second with no rows to resolve.
  EXPECT_EQ(audits("fiscal.test_mode_resolved").size(), 2u);

  const json live = store_.snapshot();
  EXPECT_EQ(switch_fiscal_to_live(state(), SecretString(std::string("again")), false, kOwner, kNow).error().code,
            "FISCAL_BAD_STATE");
  EXPECT_EQ(store_.snapshot(), live);
}

TEST_F(FiscalTestModeTest, NoTokenOrCloudPasswordIsLeftWhereItCouldBeRead) {
  // Puts the log inside the directory tree searched below, so a token written to it would be
  // found.
  ASSERT_TRUE(redirect_logger_for_tests(state().data_dir));
  const std::string sandbox_token = "sandbox-secret-7c1f";
  const std::string live_token = "live-secret-93ab";
  ASSERT_TRUE(set(sandbox_token, true).ok());
  add_test_rows(1);
  // Includes the path that only asks, where the live token is passed in but not saved.
  EXPECT_TRUE(set(live_token, false).value().needs_live_choice);
  ASSERT_TRUE(switch_fiscal_to_live(state(), SecretString(std::string(live_token)), false, kOwner, kNow).ok());
  EXPECT_FALSE(fiscal_token_state(state()).sandbox);
  FiscalCloudStatus live;
  live.stage = "live";
  ASSERT_TRUE(save_fiscal_status(state(), live, kNow).ok());
  const DeviceCredentials login = testing::cloud_login_for(testing::kStoreId);
  ASSERT_TRUE(testing::write_cloud_login(state(), login));
  EXPECT_TRUE(load_fiscal_credential(state()));
  // Lines still waiting in the logger would escape the search, so they are written out first.
  flush_log();

  const std::vector<std::string> secrets = {sandbox_token, live_token, login.password};
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    const fs::path& p = entry.path();
    // The token file and cloud.json are where these secrets are stored, so they are skipped. Each
    // other regular file under the root is searched.
    if (!entry.is_regular_file() || p == token_file() || p.filename() == "cloud.json") continue;
    const std::string text = *testing::file_text(p);
    // Looks for the plain bytes, so a secret written in some encoded form would not be found. The
    // message names the file but not the secret.
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << p;
  }
}

}  // namespace
}  // namespace qiv
