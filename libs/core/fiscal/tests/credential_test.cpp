// The fiscal credential and its files: which credential is in use (the cloud login when
// linked, else the sealed shop token), the unreadable token files that mean none, saving a
// token, and fiscal-status.json read through the state. Run on the fiscal store fixture with
// its real machine sealer.
#include "libs/core/fiscal/credential.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/records/cloud.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/fiscal_files.h"
#include "libs/core/testing/fiscal_store.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// The save helper goes through save_fiscal_token, so the tests read back files sealed by the
// state's own sealer. Tests that need a damaged or foreign file write it directly instead.
class FiscalCredentialTest : public testing::FiscalFilesTest {
 protected:
  void save(const std::string& token, bool sandbox) {
    ASSERT_TRUE(save_fiscal_token(state(), SecretString(std::string(token)), sandbox).ok());
  }
};

TEST_F(FiscalCredentialTest, LinkedUsesTheCloudLoginAndTheStatusFilesSandbox) {
  save("own-token", false);  // not read while linked
  const DeviceCredentials login = testing::cloud_login_for(testing::kStoreId);
  // The login is written for the fixture's own store id, which is what makes the store count as
  // linked. The token saved above stays on disk and is used again at the end of the test.
  ASSERT_TRUE(testing::write_cloud_login(state(), login));

  auto credential = load_fiscal_credential(state());
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->token.str(), serialize_device_credentials(login));
  EXPECT_FALSE(credential->sandbox);  // no status file

  testing::write_fiscal_status_text(state(), R"({"stage":"sandbox","sandbox":true})");
  EXPECT_TRUE(load_fiscal_credential(state())->sandbox);
  // A string where a boolean belongs makes the sandbox flag fall back to false, just as with no
  // status file.
  testing::write_fiscal_status_text(state(), R"({"sandbox":"yes"})");
  EXPECT_FALSE(load_fiscal_credential(state())->sandbox);

  // Another store's login is no link: the shop's own token is used.
  ASSERT_TRUE(testing::write_cloud_login(state(), testing::cloud_login_for("store-2")));
  EXPECT_EQ(load_fiscal_credential(state())->token.str(), "own-token");
}

TEST_F(FiscalCredentialTest, UnlinkedReadsTheSealedTokenAndNothingUnreadable) {
  save("tok-1", true);
  auto credential = load_fiscal_credential(state());
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->token.str(), "tok-1");
  EXPECT_TRUE(credential->sandbox);

  // Any version that fits the envelope reads.
  std::string text = *testing::file_text(token_file());
  // The search text is 11 characters long and so is its replacement, so only the version digit
  // changes and the sealed part stays intact.
  const auto at = text.find("\"version\":1");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 11, "\"version\":7");
  std::ofstream(token_file(), std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(load_fiscal_credential(state())->token.str(), "tok-1");

  ASSERT_TRUE(redirect_logger_for_tests(root()));
  // Lines logged earlier have to reach the file before it is read, or they would show up later as
  // a difference.
  flush_log();
  const fs::path log_file = root() / "logs" / "app.log";
  // Stays empty when no log file exists yet; the comparison at the end then expects that there
  // still is none.
  const std::optional<std::string> log_before = testing::file_text(log_file);
  // A copy, because the state's sealer is swapped out further down and has to be put back.
  const MachineSealer own = state().vault.sealer;
  // Has a key file of its own in another directory, so what it seals cannot be opened with the
  // state's key.
  const MachineSealer other(root() / "other" / "machine.key");
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  // Each case replaces or removes the same token file, so none depends on what the one before
  // left. The text "abc" consists of hex digits, but three of them do not make whole bytes.
  const std::vector<Case> cases = {
      {"no file", [&] { fs::remove(token_file()); }},
      {"sealed on another PC",
       [&] { ASSERT_TRUE(testing::write_fiscal_token_file(state(), other, R"({"token":"t","sandbox":false})")); }},
      {"sealed not hex", [&] { std::ofstream(token_file(), std::ios::trunc) << R"({"version":1,"sealed":"abc"})"; }},
      {"not an envelope", [&] { std::ofstream(token_file(), std::ios::trunc) << "not json"; }},
      {"inner without sandbox", [&] { ASSERT_TRUE(testing::write_fiscal_token_file(state(), own, R"({"token":"t"})")); }},
      {"inner not JSON", [&] { ASSERT_TRUE(testing::write_fiscal_token_file(state(), own, "token")); }},
      {"empty token",
       [&] { ASSERT_TRUE(testing::write_fiscal_token_file(state(), own, R"({"token":"","sandbox":true})")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT inside the lambda leaves only the lambda. Without this wrapper the loop would go
    // on and check a file that was never written.
    ASSERT_NO_FATAL_FAILURE(c.write());
    EXPECT_FALSE(load_fiscal_credential(state()));
    const FiscalTokenState token_state = fiscal_token_state(state());
    EXPECT_FALSE(token_state.present);
    EXPECT_FALSE(token_state.sandbox);
  }

  // A file sealed here no longer opens once this PC's machine key is another one.
  save("tok-2", false);
  // The file is untouched here and only the key changes, so putting the first sealer back makes
  // the same file readable again.
  state().vault.sealer = other;
  EXPECT_FALSE(load_fiscal_credential(state()));
  state().vault.sealer = own;
  EXPECT_TRUE(load_fiscal_credential(state()));

  flush_log();
  EXPECT_EQ(testing::file_text(log_file), log_before);  // no log line for any of them
}

TEST_F(FiscalCredentialTest, SavingClearsThePauseAndTheBackOffAndAFailedSaveKeepsTheOldToken) {
  save("old", true);
  // Values that differ from the cleared state (no reason, 0 and 0), so the checks below can tell
  // whether a save reset them.
  state().fiscal_paused_reason = "token refused";
  state().fiscal_send_failures = 3;
  state().fiscal_next_send_at = 99;
  FiscalTokenState paused = fiscal_token_state(state());
  EXPECT_TRUE(paused.present && paused.sandbox);
  EXPECT_EQ(paused.paused_reason, "token refused");

  // A directory standing at the temporary file's path makes the write fail before the real token
  // file is replaced, which is how the old token survives.
  fs::create_directory(fs::path(token_file()).replace_extension("json.tmp"));
  auto failed = save_fiscal_token(state(), SecretString(std::string("new")), false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "IO_ERROR");
  EXPECT_EQ(state().fiscal_paused_reason, "token refused");
  EXPECT_EQ(state().fiscal_send_failures, 3u);
  EXPECT_EQ(state().fiscal_next_send_at, 99);
  EXPECT_EQ(load_fiscal_credential(state())->token.str(), "old");

  // Frees the temporary path again so that the next save can succeed.
  fs::remove(fs::path(token_file()).replace_extension("json.tmp"));
  save("  spaced  ", false);  // saved exactly as passed
  EXPECT_FALSE(state().fiscal_paused_reason);
  EXPECT_EQ(state().fiscal_send_failures, 0u);
  EXPECT_EQ(state().fiscal_next_send_at, 0);
  EXPECT_EQ(load_fiscal_credential(state())->token.str(), "  spaced  ");
  EXPECT_FALSE(fiscal_token_state(state()).sandbox);
}

TEST_F(FiscalCredentialTest, TheStatusFileReadsByTheRecordsRulesOrNotAtAll) {
  EXPECT_FALSE(read_fiscal_status(state()));  // no file
  // An unknown key is ignored, a null registration number reads as none, and keys left out do not
  // make the file unreadable.
  testing::write_fiscal_status_text(state(), R"({"extra":1,"stage":"live","softwareRegistrationNo":null})");
  auto status = read_fiscal_status(state());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->stage, "live");
  EXPECT_FALSE(status->software_registration_no);
  // In turn a number as stage, a null stage, a repeated key and text that is not JSON: each one
  // rejects the whole file rather than just the one field.
  for (const char* text : {R"({"stage":5})", R"({"stage":null})", R"({"stage":"a","stage":"b"})", "not json"}) {
    testing::write_fiscal_status_text(state(), text);
    EXPECT_FALSE(read_fiscal_status(state())) << text;
  }
  // Compared as text, so the key names, their order and the explicit null are all pinned, not just
  // the values.
  const FiscalCloudStatus defaults = default_fiscal_status();
  EXPECT_EQ(record_text(fiscal_status_json(defaults)),
            R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})");
}

}  // namespace
}  // namespace qiv
