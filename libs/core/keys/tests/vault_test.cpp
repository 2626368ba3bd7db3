#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/keys/escrow_enrollment.h"
#include "libs/core/keys/escrow_seal.h"
#include "libs/core/keys/vault.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

DatabaseKey key_of(std::uint8_t fill) {
  return database_key_from_bytes(std::vector<std::uint8_t>(32, fill)).value();
}

std::vector<std::uint8_t> key_bytes(const DatabaseKey& key) { return {key.bytes().begin(), key.bytes().end()}; }

// The key file lives outside the data directory, as in the program.
class VaultTest : public ::testing::Test {
 public:
  VaultTest() {
    std::string templ = (fs::temp_directory_path() / "qiv-vault-XXXXXX").string();
    root_ = mkdtemp(templ.data());
    key_file_ = root_ / "state" / "machine.key";
    vault_ = KeyVault{keystore_path(root_ / "data"), MachineSealer(key_file_)};
  }
  ~VaultTest() override { fs::remove_all(root_); }

  DatabaseKey create() {
    auto key = create_keystore(vault_);
    EXPECT_TRUE(key.ok()) << key.error().message();
    return std::move(key).value();
  }

  std::string keystore_text() { return read_text(vault_.path); }

  fs::path root_;
  fs::path key_file_;
  KeyVault vault_;
};

TEST_F(VaultTest, CreateWritesTheExactFormAndUnlocksToTheSameKey) {
  DatabaseKey key = create();
  const std::string text = keystore_text();
  EXPECT_TRUE(std::regex_match(text, std::regex("\\{\n"
                                                "  \"version\": 1,\n"
                                                "  \"dpapi_wrapped\": \"514d5331[0-9a-f]{144}\",\n"
                                                "  \"recovery_wrapped\": null,\n"
                                                "  \"escrow_wrapped\": null\n"
                                                "\\}")))
      << text;
  struct stat st {};
  ASSERT_EQ(::stat(vault_.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(root_ / "data" / "keystore.json.tmp"));

  auto unlocked = unlock_with_dpapi(vault_);
  ASSERT_TRUE(unlocked.ok()) << unlocked.error().message();
  EXPECT_EQ(key_bytes(*unlocked), key_bytes(key));

  auto again = create_keystore(vault_);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "keystore already exists");
  EXPECT_EQ(keystore_text(), text);
}

// Every way the machine unlock can fail leaves keystore.json as it was and makes no key file.
TEST_F(VaultTest, UnlockFailuresTable) {
  struct Case {
    const char* what;
    std::function<void(VaultTest&)> spoil;
    std::string sentence;  // a prefix for Protect
  };
  auto replace_dpapi = [](VaultTest& t, const std::string& wrapped) {
    write_text(t.vault_.path, "{\"version\":1,\"dpapi_wrapped\":\"" + wrapped + "\"}");
  };
  auto current_dpapi = [](VaultTest& t) { return read_keystore(t.vault_)->dpapi_wrapped; };
  const std::vector<Case> cases = {
      {"keystore deleted", [](VaultTest& t) { fs::remove(t.vault_.path); }, "keystore not found"},
      {"machine key deleted", [](VaultTest& t) { fs::remove(t.key_file_); },
       "key protection failed: the machine key file "},
      {"another machine key",
       [](VaultTest& t) {
         fs::remove(t.key_file_);
         ASSERT_TRUE(MachineSealer(t.key_file_).protect(std::vector<std::uint8_t>{1}).ok());
       },
       "key protection failed: the data was sealed on another machine or has been altered"},
      {"flipped byte",
       [&](VaultTest& t) {
         std::string w = current_dpapi(t);
         w[100] = w[100] == '0' ? '1' : '0';
         replace_dpapi(t, w);
       },
       "key protection failed: the data was sealed on another machine or has been altered"},
      {"version 2", [](VaultTest& t) { write_text(t.vault_.path, "{\"version\":2,\"dpapi_wrapped\":\"00\"}"); },
       "keystore is corrupt"},
      {"no version", [](VaultTest& t) { write_text(t.vault_.path, "{\"dpapi_wrapped\":\"00\"}"); },
       "keystore is corrupt"},
      {"no machine wrap", [](VaultTest& t) { write_text(t.vault_.path, "{\"version\":1}"); },
       "keystore is corrupt"},
      {"not JSON", [](VaultTest& t) { write_text(t.vault_.path, "version=1"); }, "keystore is corrupt"},
      {"odd hex", [&](VaultTest& t) { replace_dpapi(t, current_dpapi(t).substr(1)); }, "keystore is corrupt"},
      {"non-hex", [&](VaultTest& t) { replace_dpapi(t, "zz" + current_dpapi(t).substr(2)); },
       "keystore is corrupt"},
      {"31-byte plaintext",
       [&](VaultTest& t) {
         auto blob = t.vault_.sealer.protect(std::vector<std::uint8_t>(31, 7));
         replace_dpapi(t, hex_lower(blob->data(), blob->size()));
       },
       "keystore is corrupt"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    create();
    c.spoil(*this);
    const bool had_key_file = fs::exists(key_file_);
    const std::string before = fs::exists(vault_.path) ? keystore_text() : "";
    auto r = unlock_with_dpapi(vault_);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message().rfind(c.sentence, 0), 0u) << c.what << ": " << r.error().message();
    EXPECT_EQ(AppError::from(r.error()).code, "VAULT_ERROR") << c.what;
    EXPECT_EQ(fs::exists(vault_.path) ? keystore_text() : "", before) << c.what;
    EXPECT_EQ(fs::exists(key_file_), had_key_file) << c.what;
  }
}

TEST_F(VaultTest, ReadsAnyKeyOrderAndWritesBackTheFixedForm) {
  DatabaseKey key = create();
  KeystoreFile file = *read_keystore(vault_);
  std::string upper = file.dpapi_wrapped;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  write_text(vault_.path, "{\"escrow_wrapped\":null,\"extra\":[1],\"dpapi_wrapped\":\"" + upper +
                              "\",\"version\":1}\n");
  auto unlocked = unlock_with_dpapi(vault_);
  ASSERT_TRUE(unlocked.ok()) << unlocked.error().message();
  EXPECT_EQ(key_bytes(*unlocked), key_bytes(key));

  auto reread = read_keystore(vault_);
  ASSERT_TRUE(reread.ok());
  EXPECT_FALSE(reread->recovery_wrapped);
  ASSERT_TRUE(write_keystore(vault_, *reread).ok());
  EXPECT_EQ(keystore_text(), "{\n  \"version\": 1,\n  \"dpapi_wrapped\": \"" + upper +
                                 "\",\n  \"recovery_wrapped\": null,\n  \"escrow_wrapped\": null\n}");
}

TEST_F(VaultTest, FailedWriteLeavesTheOldFile) {
  create();
  const std::string before = keystore_text();
  fs::create_directory(root_ / "data" / "keystore.json.tmp");  // the temporary file cannot be made
  DatabaseKey other = key_of(9);
  auto r = install_restored_keystore(vault_, other, std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, VaultError::Kind::Io);
  EXPECT_EQ(r.error().message().rfind("keystore io error: ", 0), 0u);
  EXPECT_EQ(keystore_text(), before);
}

// Only "no such file" means there is no vault: a check that fails otherwise is an error, and
// nothing is created beside a vault that might exist.
TEST_F(VaultTest, ExistenceCheckThatFailsIsIoNotAbsence) {
  write_text(root_ / "data", "a file where the data folder should be");
  auto exists = keystore_exists(vault_);
  ASSERT_FALSE(exists.ok());
  EXPECT_EQ(exists.error().kind, VaultError::Kind::Io);
  auto created = create_keystore(vault_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().kind, VaultError::Kind::Io);
  EXPECT_FALSE(fs::exists(key_file_));
}

TEST_F(VaultTest, RecoveryWrapOpensWithAnyTypingOfTheNewestCodeOnly) {
  DatabaseKey key = create();
  const std::string first = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01";
  const std::string second = "0000-1111-2222-3333-4444-5555";

  auto none = unlock_with_recovery_code(vault_, first);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no recovery code has been set");

  ASSERT_TRUE(set_recovery_wrap(vault_, key, " abcd efgh jkmn pqrs tvwx yz01").ok());
  KeystoreFile file = *read_keystore(vault_);
  ASSERT_TRUE(file.recovery_wrapped);
  EXPECT_EQ(file.recovery_wrapped->size(), 160u);
  auto opened = unlock_with_recovery_code(vault_, "abcdefghjkmnpqrstvwxyz0i");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(key_bytes(*opened), key_bytes(key));
  const std::string first_wrap = *file.recovery_wrapped;

  ASSERT_TRUE(set_recovery_wrap(vault_, key, second).ok());
  KeystoreFile replaced = *read_keystore(vault_);
  EXPECT_EQ(replaced.dpapi_wrapped, file.dpapi_wrapped);
  auto old_code = unlock_with_recovery_code(vault_, first);
  ASSERT_FALSE(old_code.ok());
  EXPECT_EQ(old_code.error().message(), "recovery code is incorrect");
  EXPECT_EQ(AppError::from(old_code.error()).code, "WRONG_RECOVERY_CODE");
  // A backup keeps the wrap of its own time, which still opens with the code of its time.
  auto from_backup = unwrap_recovery_wrap(first_wrap, first);
  ASSERT_TRUE(from_backup.ok());
  EXPECT_EQ(key_bytes(*from_backup), key_bytes(key));
}

// These are decided before any key derivation.
TEST_F(VaultTest, RecoveryCodeAndWrapProblemsInOrderOfChecks) {
  const std::string good = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01";
  const std::string bad = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ0";  // 23 characters
  std::string short_hex = "515353";                        // a 3-byte "blob"

  struct Case {
    const char* what;
    std::string wrap, code, sentence, code_name;
  };
  const std::vector<Case> cases = {
      {"malformed code before bad hex", "abc", bad, "recovery code format is invalid", "WRONG_RECOVERY_CODE"},
      {"odd hex", "abc", good, "keystore is corrupt", "VAULT_ERROR"},
      {"not hex", "zz", good, "keystore is corrupt", "VAULT_ERROR"},
      {"too short for a blob", short_hex, good, "crypto error: sealed data is malformed", "VAULT_ERROR"},
  };
  for (const Case& c : cases) {
    auto r = unwrap_recovery_wrap(c.wrap, c.code);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), c.sentence) << c.what;
    EXPECT_EQ(AppError::from(r.error()).code, c.code_name) << c.what;
  }

  // A malformed code is refused before the file is even read.
  DatabaseKey key = key_of(1);
  auto set = set_recovery_wrap(vault_, key, bad);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().kind, VaultError::Kind::RecoveryCodeFormat);
  EXPECT_FALSE(fs::exists(vault_.path));
}

TEST_F(VaultTest, EscrowWrapOpensWithTheMakersSecretAndKeepsTheOtherWraps) {
  DatabaseKey key = create();
  std::array<std::uint8_t, 32> secret;
  secret.fill(0x42);
  auto pub = x25519_public_key(secret);

  EXPECT_FALSE(*keystore_has_escrow(vault_));
  const std::string dpapi = read_keystore(vault_)->dpapi_wrapped;
  enroll_escrow(vault_, key, pub);
  EXPECT_TRUE(*keystore_has_escrow(vault_));
  KeystoreFile file = *read_keystore(vault_);
  EXPECT_EQ(file.dpapi_wrapped, dpapi);
  ASSERT_EQ(file.escrow_wrapped->size(), 192u);
  auto blob = hex_decode(*file.escrow_wrapped);
  auto opened = open_escrow_blob(*blob, secret);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(opened->data(), opened->data() + opened->size()), key_bytes(key));

  // Enrolled already: nothing is rewritten.
  enroll_escrow(vault_, key, x25519_public_key(std::array<std::uint8_t, 32>{}));
  EXPECT_EQ(read_keystore(vault_)->escrow_wrapped, file.escrow_wrapped);
}

TEST_F(VaultTest, AWrapsShapeIsCheckedWithoutOpeningIt) {
  DatabaseKey key = create();
  ASSERT_TRUE(set_recovery_wrap(vault_, key, "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01").ok());
  std::array<std::uint8_t, 32> secret;
  secret.fill(0x42);
  enroll_escrow(vault_, key, x25519_public_key(secret));
  const KeystoreFile file = *read_keystore(vault_);
  const std::string recovery = *file.recovery_wrapped;
  const std::string escrow = *file.escrow_wrapped;
  auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };

  EXPECT_TRUE(recovery_wrap_readable(recovery));
  EXPECT_TRUE(recovery_wrap_readable(upper(recovery)));
  EXPECT_TRUE(escrow_wrap_readable(escrow));
  EXPECT_TRUE(escrow_wrap_readable(upper(escrow)));
  for (const bool is_recovery : {true, false}) {
    const std::string& wrap = is_recovery ? recovery : escrow;
    auto readable = [&](const std::string& text) {
      return is_recovery ? recovery_wrap_readable(text) : escrow_wrap_readable(text);
    };
    SCOPED_TRACE(is_recovery ? "recovery" : "escrow");
    EXPECT_FALSE(readable(""));
    EXPECT_FALSE(readable(wrap.substr(1)));  // odd
    EXPECT_FALSE(readable("g" + wrap.substr(1)));  // not hex
    EXPECT_FALSE(readable(wrap.substr(0, wrap.size() - 2)));  // a byte short of a key
    EXPECT_FALSE(readable(wrap + "00"));  // a byte more
    EXPECT_FALSE(readable(is_recovery ? escrow : recovery));  // the other seal
  }
}

TEST_F(VaultTest, RestoredKeystoreKeepsTheBackupsWrapsAndABackupOfTheOldFile) {
  create();
  const std::string old_text = keystore_text();
  write_text(root_ / "data" / "keystore.json.bak", "an older copy");
  DatabaseKey restored = key_of(0x5a);

  ASSERT_TRUE(install_restored_keystore(vault_, restored, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(read_text(root_ / "data" / "keystore.json.bak"), old_text);
  EXPECT_TRUE(std::regex_search(keystore_text(), std::regex("\"recovery_wrapped\": null,\n  \"escrow_wrapped\": null\n\\}$")));
  EXPECT_EQ(key_bytes(*unlock_with_dpapi(vault_)), key_bytes(restored));

  ASSERT_TRUE(install_restored_keystore(vault_, restored, std::string("aa"), std::string("bb")).ok());
  KeystoreFile file = *read_keystore(vault_);
  EXPECT_EQ(file.recovery_wrapped, "aa");
  EXPECT_EQ(file.escrow_wrapped, "bb");
}

TEST(DatabaseKeyTest, OnlyThirtyTwoBytesAndTheLiteralIsLowercase) {
  for (std::size_t n : {0u, 31u, 33u}) {
    auto r = database_key_from_bytes(std::vector<std::uint8_t>(n, 1));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "keystore is corrupt");
  }
  auto zero = database_key_from_bytes(std::vector<std::uint8_t>(32, 0));
  EXPECT_EQ(key_literal(*zero).str(), "x'" + std::string(64, '0') + "'");
  auto mixed = database_key_from_bytes(std::vector<std::uint8_t>(32, 0xAB));
  EXPECT_EQ(key_literal(*mixed).str(), "x'" + [] { std::string s; for (int i = 0; i < 32; ++i) s += "ab"; return s; }() + "'");
  EXPECT_EQ(key_literal(*mixed).size(), 67u);

  DatabaseKey moved_from = std::move(mixed).value();
  DatabaseKey moved_to = std::move(moved_from);
  EXPECT_EQ(moved_to.bytes()[0], 0xAB);
  EXPECT_EQ(moved_from.bytes()[0], 0);  // a moved-from key holds no copy
}

}  // namespace
}  // namespace qiv
