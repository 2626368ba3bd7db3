/*
 * Exercises key recovery from the request to the opened database key. A request reads the backup's
 * store and escrow copy, keeps a nonce and a one-time private key in the service state, and
 * returns a text; the test maker answers it with a signed release, which open_key_release checks
 * against that pending request. The fixture supplies an open store, made-up backups and both
 * helpers. A new request replaces the pending one, while a refused request or release must leave
 * it as it was, so many tests compare the pending nonce before and after.
 */
#include "libs/core/keys/recovery.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/keys/escrow_seal.h"
#include "libs/core/keys/vault.h"
#include "libs/core/store/backup_store_rule.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/platform/base64url.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

namespace maker = test_maker;
using testing::RecoveryPc;

constexpr std::int64_t kNow = 1'760'000'000'000;
// One hour after kNow. The tests use this fixed time and not the clock, so the expiry limits can
// be hit to the millisecond.
constexpr std::int64_t kExpires = kNow + 3'600'000;
const std::string kStore = "0190a1b2-0000-7000-8000-00000000000a";
const std::string kOtherStore = "0190a1b2-0000-7000-8000-00000000000b";

std::vector<std::uint8_t> bytes_of(const DatabaseKey& key) { return {key.bytes().begin(), key.bytes().end()}; }

// Backup files as the container reader would answer them, by path; it counts its reads.
class Backups {
 public:
  // Adding the same path again replaces its earlier answer.
  void add(const std::string& path, Result<BackupEscrowFacts, AppError> facts) {
    files_.insert_or_assign(path, std::move(facts));
  }
  // The returned reader holds a pointer to this object, so the object must outlive it. The count
  // goes up before the lookup, so a read of an unknown path counts too.
  ReadBackupEscrowFacts reader() {
    return [this](const std::filesystem::path& path) -> Result<BackupEscrowFacts, AppError> {
      ++reads;
      auto it = files_.find(path.string());
      // A path that was not added answers like a file that does not exist, which gives the tests
      // their IO_ERROR.
      if (it == files_.end()) return err(AppError::io("No such file or directory (os error 2)"));
      return it->second;
    };
  }
  int reads = 0;

 private:
  std::map<std::string, Result<BackupEscrowFacts, AppError>> files_;
};

class KeyRecoveryTest : public ::testing::Test {
 protected:
  // Opens the store, takes the escrow copy that the opening left in the keystore, and sets up one
  // backup for each outcome the tests need.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pc_.open(kStore));
    auto vault = read_keystore(pc_.state().vault);
    ASSERT_TRUE(vault.ok() && vault.value().escrow_wrapped) << "the opening enrols the key";
    escrow_copy_ = *vault.value().escrow_wrapped;
    // The same key sealed again, as a backup made on another day of the same store may carry.
    auto resealed = seal_to_escrow(maker::escrow_public_key(), pc_.key().bytes());
    ASSERT_TRUE(resealed.ok());
    // Opens to the same database key as escrow_copy_ but is a different text, so a release bound
    // to one copy can be tried with the other.
    other_escrow_copy_ = hex_lower(resealed.value().data(), resealed.value().size());

    // The backup of the other store carries the same escrow copy as a.qivbak, so the store id
    // alone decides its outcome.
    backups_.add("/b/a.qivbak", BackupEscrowFacts{kStore, escrow_copy_});
    backups_.add("/b/same-store-other-copy.qivbak", BackupEscrowFacts{kStore, other_escrow_copy_});
    backups_.add("/b/other-store.qivbak", BackupEscrowFacts{kOtherStore, escrow_copy_});
    backups_.add("/b/not-enrolled.qivbak", BackupEscrowFacts{kStore, std::nullopt});
    backups_.add("/b/damaged.qivbak", err(AppError::backup_invalid()));
  }

  // The random source can be replaced, so that a test can make the drawing of secrets fail.
  Result<std::string, AppError> request(const std::string& path, RandomSource random = kSystemRandom) {
    return escrow_request(pc_.state(), path, backups_.reader(), random);
  }

  // An expires_at of 0 counts as not given and becomes kExpires, so a test cannot ask for an
  // expiry of 0 here. ASSERT needs a function that returns void, so a failure is recorded with
  // EXPECT and an empty text is returned.
  std::string release_for(const std::string& request_text, maker::ReleaseOptions options = {}) {
    if (options.expires_at == 0) options.expires_at = kExpires;
    auto release = maker::key_release(request_text, options);
    EXPECT_TRUE(release.ok()) << release.error();
    return release.ok() ? release.value() : std::string();
  }

  // The defaults are the matching store and a time before expiry, so a test names only the
  // argument it wants to be wrong.
  Result<DatabaseKey, AppError> open(const std::string& release, std::optional<std::string> escrow,
                                     const std::string& store = kStore, std::int64_t now = kNow) {
    return open_key_release(pc_.state(), release, escrow, store, now);
  }

  // A user, so the store counts as set up and takes only its own backups.
  void add_owner() {
    pc_.exec("INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, created_at, updated_at) "
             "VALUES ('u1', '" + kStore + "', 'Owner', 'owner', 'x', 'x', 'owner', 1, 1)");
  }

  // Gives an empty string when nothing is pending, so that tests can compare before and after
  // without reading an empty optional.
  std::string pending_nonce() {
    return pc_.state().pending_key_recovery ? pc_.state().pending_key_recovery->nonce : std::string();
  }

  RecoveryPc pc_;
  Backups backups_;
  std::string escrow_copy_;
  std::string other_escrow_copy_;
};

// The two flags come from different places: "configured" from the key given to the service state,
// "enrolled" from the wrap in the keystore. The four rows try each combination.
TEST(EscrowStatus, ReportsTheBuildsKeyAndTheVaultsCopyApart) {
  struct Case {
    const char* name;
    bool key;
    bool enrolled;
  };
  for (const Case c : {Case{"no key, not enrolled", false, false}, Case{"no key, enrolled by an earlier build", false, true},
                       Case{"key, not yet enrolled", true, false}, Case{"key, enrolled", true, true}}) {
    SCOPED_TRACE(c.name);
    RecoveryPc pc(RecoveryPc::Options{.escrow_key = c.key});
    auto key = create_keystore(pc.state().vault);
    ASSERT_TRUE(key.ok());
    if (c.enrolled) {
      // Enrols with the maker's key directly and not through the state, which is how a keystore
      // can be enrolled while the state has no escrow key.
      ASSERT_TRUE(set_escrow_wrap(pc.state().vault, key.value(), maker::escrow_public_key()).ok());
    }
    auto status = escrow_status(pc.state());
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(escrow_status_json(status.value()),
              nlohmann::ordered_json({{"configured", c.key}, {"enrolled", c.enrolled}}));
  }
  // No keystore is created for this PC, so the status is an error and not a pair of false flags.
  RecoveryPc no_vault;
  auto missing = escrow_status(no_vault.state());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "VAULT_ERROR");
  EXPECT_EQ(missing.error().message, "keystore not found");
}

// Checks the request text field by field, then checks that the state keeps the values needed to
// recognise its answer.
TEST_F(KeyRecoveryTest, ARequestNamesTheStoreThisPcTheEscrowCopyAndAOneTimeKey) {
  auto text = request("/b/a.qivbak");
  ASSERT_TRUE(text.ok()) << text.error().message;
  auto json_text = maker::request_json(text.value());
  ASSERT_TRUE(json_text.ok());
  auto request = nlohmann::ordered_json::parse(json_text.value());
  // Writing the parsed request out again must give the same text, which rules out extra white
  // space. This needs ordered_json, as plain json would sort the keys.
  EXPECT_EQ(request.dump(), json_text.value()) << "compact";

  std::vector<std::string> keys;
  for (const auto& [key, value] : request.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "store_id", "machine", "install_machine", "escrow_wrapped",
                                            "nonce", "ephemeral_public"}));
  const std::string machine = machine_code(testing::test_machine());
  EXPECT_EQ(request["v"], 1);
  EXPECT_EQ(request["store_id"], kStore);
  EXPECT_EQ(request["machine"], machine);
  // Both machine fields hold the same code here, because the test's state was made for the same
  // machine that is running it.
  EXPECT_EQ(request["install_machine"], machine);
  EXPECT_EQ(request["escrow_wrapped"], escrow_copy_);
  const std::string nonce = request["nonce"];
  // 16 bytes written as hex give 32 digits, and they must be lower case.
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string ephemeral = request["ephemeral_public"];
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters when no padding is
  // added.
  EXPECT_EQ(ephemeral.size(), 43u);
  auto ephemeral_bytes = base64url_decode(ephemeral);
  ASSERT_TRUE(ephemeral_bytes);
  EXPECT_EQ(ephemeral_bytes->size(), 32u);

  const PendingKeyRecovery& pending = *pc_.state().pending_key_recovery;
  EXPECT_EQ(pending.nonce, nonce);
  EXPECT_EQ(pending.store_id, kStore);
  EXPECT_EQ(pending.escrow_wrapped, escrow_copy_);
  // Works out the public key from the private key that was kept and compares it with the one sent.
  // If they differed, nothing sealed to the request could be opened.
  auto expected_public = x25519_public_key(std::span<const std::uint8_t, 32>(pending.private_key.data(), 32));
  EXPECT_EQ(*ephemeral_bytes, std::vector<std::uint8_t>(expected_public.begin(), expected_public.end()));
}

// Makes one good request, then has others fail at different stages, and checks after each that the
// first is still pending.
TEST_F(KeyRecoveryTest, ARefusedRequestKeepsThePendingOne) {
  // Without a user the store would not count as set up, and the backup of the other store would be
  // adopted instead of refused.
  ASSERT_NO_FATAL_FAILURE(add_owner());
  ASSERT_TRUE(request("/b/a.qivbak").ok());
  const std::string before = pending_nonce();
  // The lambda captures nothing, so the + in front of it below turns it into a plain function
  // pointer.
  const auto failing_random = [](std::span<std::uint8_t>) { return false; };
  struct Case {
    const char* path;
    RandomSource random;
    const char* code;
  };
  for (const Case& c : {Case{"/b/damaged.qivbak", kSystemRandom, "BACKUP_INVALID"},
                        Case{"/b/missing.qivbak", kSystemRandom, "IO_ERROR"},
                        Case{"/b/other-store.qivbak", kSystemRandom, "STORE_MISMATCH"},
                        Case{"/b/not-enrolled.qivbak", kSystemRandom, "ESCROW_NOT_ENROLLED"},
                        Case{"/b/a.qivbak", +failing_random, "SECRETS_ERROR"}}) {
    SCOPED_TRACE(c.path);
    auto refused = request(c.path, c.random);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, c.code) << refused.error().message;
    // Each successful request draws a new nonce, so an unchanged one shows that the pending
    // request was not replaced.
    EXPECT_EQ(pending_nonce(), before);
  }
  EXPECT_EQ(request("/b/not-enrolled.qivbak").error().message,
            "this backup was not enrolled with Kelvo key recovery");
  EXPECT_TRUE(request("/b/a.qivbak", +failing_random).error().message.starts_with("crypto error: "));

  // Without an open store the file is not even read.
  pc_.state().store_id.reset();
  // The count is taken after the earlier requests, so that any further read would show as a
  // difference.
  const int reads = backups_.reads;
  EXPECT_EQ(request("/b/a.qivbak").error().code, "DATABASE_LOCKED");
  EXPECT_EQ(backups_.reads, reads);
}

// Follows the whole path: request, release, opened key, and the comparison with the key the store
// uses.
TEST_F(KeyRecoveryTest, AReleaseFromTheMakerOpensTheBackupsKey) {
  auto text = request("/b/a.qivbak");
  ASSERT_TRUE(text.ok());
  const std::string release = release_for(text.value());
  // Pasted broken over lines, as a person might.
  const std::string pasted = release.substr(0, 100) + "\n  " + release.substr(100);
  // The line break and the two spaces fall inside the release text, so opening must not count
  // white space as part of it.
  auto key = open(pasted, escrow_copy_);
  ASSERT_TRUE(key.ok()) << key.error().message;
  EXPECT_EQ(bytes_of(key.value()), bytes_of(pc_.key()));

  // A restart forgets the request: the same release is then refused.
  DbState restarted = new_service_state(pc_.data_dir(), maker::vendor_public_key(), testing::test_machine(),
                                        maker::escrow_public_key());
  // The new state has the same data directory, keys and machine but no pending request, because
  // the request lives in memory and not on disk.
  auto after_restart = open_key_release(restarted, release, escrow_copy_, kStore, kNow);
  ASSERT_FALSE(after_restart.ok());
  EXPECT_EQ(after_restart.error().code, "ESCROW_NOT_REQUESTED");
  EXPECT_EQ(after_restart.error().message, "start a key-recovery request before pasting the release");
}

// Tries releases that are wrong in different ways against one pending request, then opens the
// right one to show that the refusals used nothing up.
TEST_F(KeyRecoveryTest, AReleaseThatDoesNotAnswerThePendingRequestIsRefusedAndChangesNothing) {
  auto first = request("/b/a.qivbak");
  ASSERT_TRUE(first.ok());
  const std::string first_release = release_for(first.value());
  // Made from the same backup, this request still has its own nonce and one-time key, so
  // first_release no longer answers what is pending.
  auto text = request("/b/a.qivbak");
  ASSERT_TRUE(text.ok());
  const std::string good = release_for(text.value());

  MachineId elsewhere;
  // Shares no component with the other machine codes used here, so it cannot pass as a near match.
  elsewhere.components = {"1111111111111111", "2222222222222222", "3333333333333333"};
  const auto another_key = maker::escrow_public_key();  // not the request's one-time key
  // The database key sealed whole, but a byte short.
  const std::string short_key = [&] {
    auto request_json = nlohmann::json::parse(maker::request_json(text.value()).value());
    // Sealing to the request's own one-time key lets the release pass the signature, request and
    // unsealing steps, so that only the length of the key inside is wrong.
    auto ephemeral = *base64url_decode(request_json["ephemeral_public"].get<std::string>());
    std::vector<std::uint8_t> key = bytes_of(pc_.key());
    key.pop_back();
    auto sealed = seal_to_escrow(std::span<const std::uint8_t, 32>(ephemeral.data(), 32), key).value();
    // The payload answers the pending request in store, machine and nonce, and it has not expired.
    maker::Payload p{1, kStore, machine_code(testing::test_machine()), request_json["nonce"], 0, kExpires};
    std::string payload = maker::payload_json(p);
    std::vector<std::uint8_t> message(payload.begin(), payload.end());
    // The signature covers the payload followed by the sealed key, so a change to either one
    // breaks it.
    message.insert(message.end(), sealed.begin(), sealed.end());
    // A release has four parts joined by dots: the tag, the payload, the signature and the sealed
    // key, the last three in base64url.
    return "QKR1." + base64url_encode(std::vector<std::uint8_t>(payload.begin(), payload.end())) + "." +
           base64url_encode(maker::sign(message)) + "." + base64url_encode(sealed);
  }();

  struct Case {
    const char* name;
    std::string release;
    std::optional<std::string> escrow;
    std::string store;
    std::int64_t now;
    const char* code;
  };
  // The codes show which check refuses. A release that is signed correctly but belongs to other
  // values is a mismatch, while a damaged sealed key fails as invalid because the signature covers
  // it. The short key gets through those checks and ends as a vault error.
  const std::vector<Case> cases = {
      {"a release for the replaced request", first_release, escrow_copy_, kStore, kNow, "ESCROW_REQUEST_MISMATCH"},
      {"restoring another backup's escrow copy", good, other_escrow_copy_, kStore, kNow, "ESCROW_REQUEST_MISMATCH"},
      {"restoring a backup without one", good, std::nullopt, kStore, kNow, "ESCROW_REQUEST_MISMATCH"},
      {"restoring into another store", good, escrow_copy_, kOtherStore, kNow, "ESCROW_REQUEST_MISMATCH"},
      {"another nonce", release_for(text.value(), {.nonce = std::string(32, 'a')}), escrow_copy_, kStore, kNow,
       "ESCROW_REQUEST_MISMATCH"},
      {"another store in the payload", release_for(text.value(), {.store_id = kOtherStore}), escrow_copy_, kStore,
       kNow, "ESCROW_REQUEST_MISMATCH"},
      {"sealed to another key", release_for(text.value(), {.seal_to = another_key}), escrow_copy_, kStore, kNow,
       "ESCROW_REQUEST_MISMATCH"},
      {"a sealed-key character changed", release_for(text.value(), {.damage = {.flip_attachment = true}}),
       escrow_copy_, kStore, kNow, "ESCROW_RELEASE_INVALID"},
      {"padding", release_for(text.value(), {.damage = {.pad = true}}), escrow_copy_, kStore, kNow,
       "ESCROW_RELEASE_INVALID"},
      {"version 2", release_for(text.value(), {.v = 2}), escrow_copy_, kStore, kNow, "ESCROW_RELEASE_INVALID"},
      {"another machine", release_for(text.value(), {.machine = machine_code(elsewhere)}), escrow_copy_, kStore,
       kNow, "ESCROW_RELEASE_WRONG_MACHINE"},
      {"expired", good, escrow_copy_, kStore, kExpires + 1, "ESCROW_RELEASE_EXPIRED"},
      {"a reset code", maker::reset_code({1, kStore, machine_code(testing::test_machine()), "n", 0, kExpires}),
       escrow_copy_, kStore, kNow, "ESCROW_RELEASE_INVALID"},
      {"a key that is not 32 bytes", short_key, escrow_copy_, kStore, kNow, "VAULT_ERROR"},
  };
  // Read after both requests, so this is the nonce of the second one, which "good" answers.
  const std::string pending = pending_nonce();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open(c.release, c.escrow, c.store, c.now);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, c.code) << opened.error().message;
    EXPECT_EQ(pending_nonce(), pending);
  }
  EXPECT_EQ(open(good, escrow_copy_, kStore, kExpires + 1).error().message, "key-recovery release: this code has expired");
  EXPECT_EQ(open(short_key, escrow_copy_).error().message, "keystore is corrupt");
  // The request survived every refusal: its own release still opens the key.
  auto key = open(good, escrow_copy_, kStore, kExpires);
  ASSERT_TRUE(key.ok()) << key.error().message;
  EXPECT_EQ(bytes_of(key.value()), bytes_of(pc_.key()));
}

// A store that was never set up may take the store id of the backup. The rows show that a user
// row, even a deleted one, or a completed setup ends that.
TEST_F(KeyRecoveryTest, AnInstallationNeverSetUpTakesTheBackupsStore) {
  // The page's own first-run row: a store row whose setup never completed.
  ASSERT_NO_FATAL_FAILURE(
      pc_.exec("INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('s', '" + kStore + "', 1, 1)"));
  struct Case {
    const char* name;
    const char* change;
    bool adopted;
  };
  // The rows run in order on one database and their changes add up. The third removes the user row
  // that the second put in, so that the completed setup alone makes it refuse.
  const Case cases[] = {
      {"no user, setup never completed", "", true},
      {"one user row, deleted", "INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, "
                                "created_at, updated_at, deleted_at) VALUES ('u1', 's', 'A', 'a', 'x', 'x', 'owner', 1, 1, 2)",
       false},
      {"setup completed, every user row gone", "DELETE FROM users; UPDATE store SET setup_completed_at = 5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row changes nothing and runs as a lone semicolon, an empty statement.
    ASSERT_NO_FATAL_FAILURE(pc_.exec(std::string(c.change) + ";"));
    auto text = request("/b/other-store.qivbak");
    if (c.adopted) {
      ASSERT_TRUE(text.ok()) << text.error().message;
      auto json = nlohmann::json::parse(maker::request_json(text.value()).value());
      EXPECT_EQ(json["store_id"], kOtherStore);
      // The pending request keeps the adopted store id, not the one this PC opened with, and a
      // release is compared with that.
      EXPECT_EQ(pc_.state().pending_key_recovery->store_id, kOtherStore);
      // The release for it opens only for that same store.
      const std::string release = release_for(text.value());
      // Refusing this PC's own store leaves the request pending, which lets the next line open the
      // same release for the adopted store.
      EXPECT_EQ(open(release, escrow_copy_, kStore).error().code, "ESCROW_REQUEST_MISMATCH");
      EXPECT_TRUE(open(release, escrow_copy_, kOtherStore).ok());
    } else {
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error().code, "STORE_MISMATCH");
    }
  }
  // Without a database connection the answer is this PC's own store, not the one named by the
  // backup.
  pc_.state().connection.reset();
  EXPECT_EQ(backup_store_for(pc_.state(), kOtherStore), kStore);
}

}  // namespace
}  // namespace qiv
