/*
 * Runs the secret-hashing and recovery-code commands through the dispatcher and checks their
 * answers, the vault file and the text that gets logged. The fixture builds the application state
 * in a temporary directory, and its call helper looks a command up by name and runs it on that
 * state. A test that needs a key calls open_store first, because issuing a code is refused while
 * no database is open. The vault file and the open connection are separate conditions, so a test
 * can remove one and keep the other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/keys/escrow_enrollment.h"
#include "libs/core/keys/vault.h"
#include "libs/store_db/open_keyed_database.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a caller searching for something absent
// must first find something it expects.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The commands through the real dispatcher and command table, on a main PC whose vault lives
// in a temporary data directory with its own machine key file.
class SecretCommandsTest : public ::testing::Test {
 protected:
  SecretCommandsTest() {
    std::string templ = (fs::temp_directory_path() / "qiv-secret-commands-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the writable buffer of a
    // non-const string.
    root_ = mkdtemp(templ.data());
    data_dir_ = root_ / "data";
    fs::create_directories(data_dir_);
    DbState db = new_service_state(data_dir_, {}, MachineId{});
    // The sealer is replaced before the state is moved away, so the machine key file lies under
    // root_ and goes when the destructor removes it.
    db.vault.sealer = MachineSealer(root_ / "state" / "machine.key");
    state_ = new_app_state(std::move(db), nullptr, nullptr);
    dispatcher_ = std::make_unique<Dispatcher>(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_);
  }
  ~SecretCommandsTest() override { fs::remove_all(root_); }

  CommandAnswer call(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
    // The lookup result is dereferenced unchecked, so the name must be in the command table.
    return dispatcher_->run(*find_command(name), args);
  }

  const KeyVault& vault() { return state_->db->state.vault; }

  // What startup will do once the database opening lands: a key from the vault, the store
  // database opened with it.
  DatabaseKey open_store() {
    auto key = create_keystore(vault());
    EXPECT_TRUE(key.ok());
    auto conn = open_keyed_database(database_path(data_dir_), key_literal(*key).view());
    EXPECT_TRUE(conn.ok());
    // Ownership of the connection passes to the shared state; from here the commands find an open
    // database.
    state_->db->state.connection.reset(conn->release());
    return std::move(key).value();
  }

  fs::path root_, data_dir_;
  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(SecretCommandsTest, HashAndVerifySecret) {
  auto hashed = call("hash_secret", {{"secret", "1234"}});
  ASSERT_TRUE(hashed.ok) << hashed.value.dump();
  ASSERT_TRUE(hashed.value.is_string());
  EXPECT_EQ(hashed.value.get<std::string>().size(), 97u);

  auto yes = call("verify_secret", {{"hash", hashed.value}, {"secret", "1234"}});
  auto no = call("verify_secret", {{"hash", hashed.value}, {"secret", "1243"}});
  // A hash that cannot be parsed is a plain mismatch, a successful call answering false; only a
  // missing argument makes the call itself fail.
  auto garbage = call("verify_secret", {{"hash", "garbage"}, {"secret", "1234"}});
  EXPECT_EQ(yes.value, true);
  EXPECT_EQ(no.value, false);
  EXPECT_TRUE(garbage.ok);
  EXPECT_EQ(garbage.value, false);

  auto missing = call("verify_secret", {{"secret", "1234"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());  // the plain argument-error text
}

TEST_F(SecretCommandsTest, IssueNeedsAnOpenDatabase) {
  auto r = call("issue_recovery_code");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value["code"], "DATABASE_LOCKED");
  // The refused call must not have created a vault on its way.
  EXPECT_FALSE(fs::exists(vault().path));
}

TEST_F(SecretCommandsTest, IssuedCodeVerifiesAndReplacesTheEarlierOne) {
  // Before any vault exists: an error, not false.
  auto no_vault = call("verify_recovery_code", {{"code", "0000-0000-0000-0000-0000-0000"}});
  ASSERT_FALSE(no_vault.ok);
  EXPECT_EQ(no_vault.value["code"], "VAULT_ERROR");
  EXPECT_EQ(no_vault.value["message"], "keystore not found");

  DatabaseKey key = open_store();
  // The vault exists now but no code has been issued, so the same question answers false instead
  // of an error.
  EXPECT_EQ(call("verify_recovery_code", {{"code", "0000-0000-0000-0000-0000-0000"}}).value, false);

  auto first = call("issue_recovery_code");
  ASSERT_TRUE(first.ok) << first.value.dump();
  const std::string code = first.value.get<std::string>();
  // Six groups of four with five hyphens make 29 characters; the alphabet leaves out I, L, O and
  // U.
  EXPECT_TRUE(std::regex_match(code, std::regex("^([0-9A-HJKMNP-TV-Z]{4}-){5}[0-9A-HJKMNP-TV-Z]{4}$")));

  std::string typed;  // lower case, spaces for hyphens
  for (char c : code) typed.push_back(c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  EXPECT_EQ(call("verify_recovery_code", {{"code", typed}}).value, true);
  EXPECT_EQ(call("verify_recovery_code", {{"code", code.substr(0, 28)}}).value, false);  // 23 characters
  // The U restores the full length but is outside the alphabet, so this is false whichever code
  // was issued.
  EXPECT_EQ(call("verify_recovery_code", {{"code", code.substr(0, 28) + "U"}}).value, false);

  auto second = call("issue_recovery_code");
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.value, first.value);
  EXPECT_EQ(call("verify_recovery_code", {{"code", code}}).value, false);

  // The key is still the one the database was opened with.
  auto current = unlock_with_dpapi(vault());
  ASSERT_TRUE(current.ok());
  // Issuing twice must keep the same database key, or the store could no longer be opened from the
  // vault.
  EXPECT_TRUE(std::equal(current->bytes().begin(), current->bytes().end(), key.bytes().begin()));

  // The connection stays open, so the errors below come from the missing vault and not from a
  // locked database.
  fs::remove(vault().path);
  auto gone = call("verify_recovery_code", {{"code", code}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.value["code"], "VAULT_ERROR");
  auto issue_without_vault = call("issue_recovery_code");
  ASSERT_FALSE(issue_without_vault.ok);
  EXPECT_EQ(issue_without_vault.value["code"], "VAULT_ERROR");
}

// Nothing secret reaches the log file or stderr: not the key, its literal, a recovery code or
// a hashed secret, also when an enrolment fails and is logged.
TEST_F(SecretCommandsTest, NoSecretReachesTheLogOrStderr) {
  // The log is redirected before the key is made, so whatever the later steps log lands in the
  // file read below.
  ASSERT_TRUE(redirect_logger_for_tests(data_dir_));
  testing::internal::CaptureStderr();

  DatabaseKey key = open_store();
  const std::string literal = key_literal(key).str();
  enroll_escrow(vault(), key, X25519Public{});  // a low-order key: enrolment fails and is logged
  std::array<std::uint8_t, 32> secret;
  secret.fill(7);
  enroll_escrow(vault(), key, x25519_public_key(secret));
  auto code = call("issue_recovery_code");
  ASSERT_TRUE(code.ok);
  EXPECT_EQ(call("verify_recovery_code", {{"code", code.value}}).value, true);
  auto hashed = call("hash_secret", {{"secret", "pin-4711-secret"}});
  ASSERT_TRUE(hashed.ok);

  flush_log();
  const std::string err_text = testing::internal::GetCapturedStderr();
  const std::string log_text = read_text(logs_dir(data_dir_) / "app.log");
  // Finding this line proves the log was written and read; on empty text the searches below would
  // pass without showing anything.
  EXPECT_NE(log_text.find("escrow enrollment failed: crypto error: "), std::string::npos) << log_text;

  std::string upper_hex = literal.substr(2, 64);
  for (char& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string code_text = code.value.get<std::string>();
  std::string code_plain = std::regex_replace(code_text, std::regex("-"), "");
  // The shorter pieces, 16 hex digits and the code's first two groups, catch a secret that was
  // logged only in part.
  for (const std::string& needle : {literal, literal.substr(2, 64), upper_hex, literal.substr(2, 16), code_text,
                                    code_plain, code_text.substr(0, 9), std::string("pin-4711-secret")}) {
    EXPECT_EQ(log_text.find(needle), std::string::npos) << needle;
    EXPECT_EQ(err_text.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace qiv
