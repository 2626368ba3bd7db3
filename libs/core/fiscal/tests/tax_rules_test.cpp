/*
 * Tests how a signed tax rulebook gets into the state file and how that file changes afterwards.
 * The first group calls install, mark and read directly and compares the file byte for byte with a
 * text built here, so its exact serialized form is under test as well. The second group opens a
 * store and goes through sync and tick, which take a mutex owned by the test and mostly get their
 * text from a scripted download. A tick also depends on the fetch time kept in app meta, so the
 * tests set or inspect that value around their calls.
 */
#include "libs/core/fiscal/tax_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/store/app_meta.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/failing_backup_files.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/platform/base64url.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
namespace maker = test_maker;
using testing::FailingBackupFiles;
using testing::read_file;
using testing::write_file;
using Op = FailingBackupFiles::Op;

constexpr std::int64_t kNow = 1740830400000;  // 2025-03-01 12:00:00.000 UTC

// The payload before signing. Only the version varies, so a test can tell two books apart by that
// number.
std::string book(std::uint64_t version) {
  return R"({"version":)" + std::to_string(version) + R"(,"rules":[{"on":"default","values":[],"rate":18}]})";
}
std::string signed_book(std::uint64_t version) { return maker::signed_text("QIVR1", book(version)); }
// The whole state file as install and mark write it. The version stands both outside and inside
// the nested book, so state_text(6, 5) means book 6 is stored while 5 was the last one marked as
// applied. Key order and the absence of spaces count, because the tests compare bytes.
std::string state_text(std::uint64_t version, std::uint64_t applied) {
  return R"({"version":)" + std::to_string(version) + R"(,"rules":)" + book(version) + R"(,"appliedVersion":)" +
         std::to_string(applied) + "}";
}

// The signed text with its dot-separated pieces changed by `edit`.
std::string with_pieces(const std::string& text, void (*edit)(std::vector<std::string>&)) {
  std::vector<std::string> parts;
  std::size_t start = 0, dot;
  while ((dot = text.find('.', start)) != std::string::npos) {
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  // The last piece has no dot after it, so the loop leaves it out: "a.b.c" gives a and b there and
  // c here.
  parts.push_back(text.substr(start));
  edit(parts);
  std::string out;
  // The dot is left out while `out` is still empty, which relies on the first piece not being
  // empty.
  for (const auto& p : parts) out += (out.empty() ? "" : ".") + p;
  return out;
}

// The constructor creates the data directory, so a test can write the state file by hand without
// installing first. No store is opened at this level; these tests need only the directory and the
// vendor key.
class TaxRulesTest : public ::testing::Test {
 protected:
  TaxRulesTest() { fs::create_directories(data()); }

  fs::path data() { return pc_.data_dir(); }
  fs::path file() { return tax_rules_path(data()); }
  std::string bytes() { return read_file(file()); }
  bool temp_left() { return fs::exists(temp_path_for(file())); }

  testing::RecoveryPc pc_;
};

// Version 1 is stored first and must survive every refusal. Versions 0 and -1 are below it, yet
// they must answer TAX_RULES_INVALID and not TAX_RULES_OLDER, so a payload's validity outranks its
// age.
TEST_F(TaxRulesTest, InstallRefusesEveryBadTextAndPayloadAndKeepsTheStoredBook) {
  ASSERT_TRUE(install_tax_rules(data(), pc_.state().vendor_key, signed_book(1)).ok());
  const std::string stored = bytes();
  ASSERT_EQ(stored, state_text(1, 0));

  // Newer than the stored version 1, so a refusal of an edited copy comes from the edit and not
  // from the version.
  const std::string good = signed_book(2);
  struct Case {
    const char* name;
    std::string text;
    const char* code;
  };
  // The first cases break the envelope or the signature; from "not JSON" on, the text is properly
  // signed and only the payload is wrong. 3.0 and 1e2 are whole numbers in value but are not
  // written as integers, and 9223372036854775808 is one above the largest signed 64-bit number.
  // The repeated key offers both 2 and 3 as the version.
  const std::vector<Case> cases = {
      {"wrong tag", maker::signed_text("QSR1", book(2)), "TAX_RULES_INVALID"},
      {"padding", maker::signed_text("QIVR1", book(2), {.pad = true}), "TAX_RULES_INVALID"},
      {"flipped payload", maker::signed_text("QIVR1", book(2), {.flip_payload = true}), "TAX_RULES_INVALID"},
      {"short signature", maker::signed_text("QIVR1", book(2), {.short_signature = true}), "TAX_RULES_INVALID"},
      {"one signature bit flipped", with_pieces(good, [](auto& p) {
         // One flipped bit keeps the signature's length and its encoding valid, so only the
         // signature check itself can refuse this text. Index 10 needs a decoded signature of at
         // least eleven bytes.
         std::vector<std::uint8_t> signature = *base64url_decode(p[2]);
         signature[10] ^= 0x01;
         p[2] = base64url_encode(signature);
       }),
       "TAX_RULES_INVALID"},
      {"bad base64url", with_pieces(good, [](auto& p) { p[1][0] = '*'; }), "TAX_RULES_INVALID"},
      {"two pieces", with_pieces(good, [](auto& p) { p.pop_back(); }), "TAX_RULES_INVALID"},
      {"four pieces", with_pieces(good, [](auto& p) { p.push_back("AA"); }), "TAX_RULES_INVALID"},
      {"not JSON", maker::signed_text("QIVR1", "version 2"), "TAX_RULES_INVALID"},
      {"not an object", maker::signed_text("QIVR1", "[2,[]]"), "TAX_RULES_INVALID"},
      {"version 0", maker::signed_text("QIVR1", R"({"version":0,"rules":[]})"), "TAX_RULES_INVALID"},
      {"version -1", maker::signed_text("QIVR1", R"({"version":-1,"rules":[]})"), "TAX_RULES_INVALID"},
      {"version 3.0", maker::signed_text("QIVR1", R"({"version":3.0,"rules":[]})"), "TAX_RULES_INVALID"},
      {"version 1e2", maker::signed_text("QIVR1", R"({"version":1e2,"rules":[]})"), "TAX_RULES_INVALID"},
      {"version text", maker::signed_text("QIVR1", R"({"version":"5","rules":[]})"), "TAX_RULES_INVALID"},
      {"version 2^63", maker::signed_text("QIVR1", R"({"version":9223372036854775808,"rules":[]})"),
       "TAX_RULES_INVALID"},
      {"no version", maker::signed_text("QIVR1", R"({"rules":[]})"), "TAX_RULES_INVALID"},
      {"rules an object", maker::signed_text("QIVR1", R"({"version":2,"rules":{}})"), "TAX_RULES_INVALID"},
      {"no rules", maker::signed_text("QIVR1", R"({"version":2})"), "TAX_RULES_INVALID"},
      {"repeated key", maker::signed_text("QIVR1", R"({"version":2,"rules":[],"version":3})"), "TAX_RULES_INVALID"},
  };
  for (const Case& c : cases) {
    auto installed = install_tax_rules(data(), pc_.state().vendor_key, c.text);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error().code, c.code) << c.name;
    // Compared after every case, so a refusal that touched the file shows up under the name of the
    // case that did it.
    EXPECT_EQ(bytes(), stored) << c.name;
  }
  EXPECT_EQ(install_tax_rules(data(), pc_.state().vendor_key, "x").error().message,
            "the downloaded tax rulebook is not valid");

  // The largest version there is still installs.
  auto largest =
      install_tax_rules(data(), pc_.state().vendor_key,
                        maker::signed_text("QIVR1", R"({"version":9223372036854775807,"rules":[]})"));
  // An empty rules array is accepted here, so the refused payloads above that also carry one fail
  // because of their version.
  ASSERT_TRUE(largest.ok()) << largest.error().message;
  EXPECT_EQ(largest->version, 9223372036854775807u);
}

// The stored version decides the outcome: 5 over 5 succeeds and changes nothing, 6 over 5 replaces
// the book, and 4 over 6 is refused.
TEST_F(TaxRulesTest, InstallAndMarkFollowTheStoredVersions) {
  const VendorKey& key = pc_.state().vendor_key;
  write_file(file(), state_text(5, 5));
  auto again = install_tax_rules(data(), key, signed_book(5));
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(bytes(), state_text(5, 5));
  ASSERT_TRUE(install_tax_rules(data(), key, signed_book(6)).ok());
  // appliedVersion stays at 5, because installing a newer book does not count as applying it.
  EXPECT_EQ(bytes(), state_text(6, 5));
  auto older = install_tax_rules(data(), key, signed_book(4));
  ASSERT_FALSE(older.ok());
  EXPECT_EQ(older.error().code, "TAX_RULES_OLDER");
  EXPECT_EQ(older.error().message, "this tax rulebook is older than the one on this computer");
  EXPECT_EQ(bytes(), state_text(6, 5));

  write_file(file(), state_text(5, 4));
  // With version 5 stored and 4 applied, 3 lies below both, 6 is not stored yet and -1 is no
  // version at all.
  for (std::int64_t refused : {3, 6, -1}) {
    auto marked = mark_tax_rules_applied(data(), refused);
    ASSERT_FALSE(marked.ok()) << refused;
    EXPECT_EQ(marked.error().code, "TAX_RULES_INVALID") << refused;
    EXPECT_EQ(bytes(), state_text(5, 4)) << refused;
  }
  ASSERT_TRUE(mark_tax_rules_applied(data(), 5).ok());
  EXPECT_EQ(bytes(), state_text(5, 5));
  // Marking can be repeated: 5 is already applied and the call still succeeds.
  ASSERT_TRUE(mark_tax_rules_applied(data(), 5).ok());
}

// An unreadable file is treated like an absent one: reading gives no book and marking answers
// TAX_RULES_MISSING. Neither call repairs or removes the file, which the byte comparison in the
// loop checks.
TEST_F(TaxRulesTest, ADamagedOrIncompleteFileIsNoBook) {
  const VendorKey& key = pc_.state().vendor_key;
  EXPECT_FALSE(read_tax_rules(data()));
  EXPECT_EQ(mark_tax_rules_applied(data(), 1).error().code, "TAX_RULES_MISSING");
  EXPECT_EQ(mark_tax_rules_applied(data(), 1).error().message, "this computer has no tax rulebook yet");

  const std::string whole = state_text(5, 5);
  // In order: a state cut off before its closing brace, one without appliedVersion, a negative
  // version, an array, an unrelated object and an empty file.
  for (const std::string& damaged :
       {whole.substr(0, whole.size() - 1), std::string(R"({"version":5,"rules":[]})"),
        std::string(R"({"version":-5,"rules":[],"appliedVersion":0})"), std::string("[5,[],5]"),
        std::string(R"({"kind":"other file"})"), std::string("")}) {
    write_file(file(), damaged);
    EXPECT_FALSE(read_tax_rules(data())) << damaged;
    EXPECT_EQ(mark_tax_rules_applied(data(), 1).error().code, "TAX_RULES_MISSING") << damaged;
    EXPECT_EQ(bytes(), damaged);
  }
  // An install over a damaged book starts over: nothing has been applied yet.
  ASSERT_TRUE(install_tax_rules(data(), key, signed_book(3)).ok());
  // Version 3 would be refused as older over a readable book 5, but an unreadable file gives no
  // version to compare with and no applied version to carry over.
  EXPECT_EQ(bytes(), state_text(3, 0));
}

TEST_F(TaxRulesTest, TheMakersPayloadIsKeptAsItCame) {
  // The keys are deliberately unsorted, with "zeta" before "alpha" and "b" before "a".
  // nlohmann::json sorts object keys by default, so parsing the payload and writing it out again
  // would change these bytes.
  const std::string payload = R"({"version":7,"zeta":{"b":1,"a":[2.5,null]},"rules":[{"rate":17.5,"on":"salt"}],"alpha":"x"})";
  auto installed = install_tax_rules(data(), pc_.state().vendor_key, maker::signed_text("QIVR1", payload));
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  // `rules` holds the whole signed payload as text, not just its "rules" array.
  EXPECT_EQ(installed->rules, payload);
  const std::string expected = R"({"version":7,"rules":)" + payload + R"(,"appliedVersion":0})";
  EXPECT_EQ(bytes(), expected);
  // Reading and marking keep it too.
  ASSERT_TRUE(mark_tax_rules_applied(data(), 7).ok());
  EXPECT_EQ(bytes(), R"({"version":7,"rules":)" + payload + R"(,"appliedVersion":7})");
  // Reading the file and serializing the result must give back the same bytes, so repeated
  // rewrites cannot drift.
  EXPECT_EQ(tax_rules_state_text(*read_tax_rules(data())), bytes());
}

// Creating, writing, syncing and renaming fail in turn. The new content reaches the real path only
// with the rename, so an error at any of these steps must leave the old state whole.
TEST_F(TaxRulesTest, AFailedWriteLeavesTheOldFileAndNoTemp) {
  struct Case {
    Op op;
    int error;
  };
  for (const Case& c : {Case{Op::Create, EACCES}, Case{Op::Write, ENOSPC}, Case{Op::Fsync, EIO},
                        Case{Op::Rename, EXDEV}}) {
    write_file(file(), state_text(5, 4));
    FailingBackupFiles files;
    files.fail(c.op, 1, c.error);
    // Version 6 would normally replace 5, so unchanged bytes show that the injected error stopped
    // the install.
    auto installed = install_tax_rules(data(), pc_.state().vendor_key, signed_book(6), files);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().code, "IO_ERROR");
    // The expected wording is built from the same error number, so the test does not depend on how
    // a platform phrases it.
    EXPECT_EQ(installed.error().message, "io error: " + std::error_code(c.error, std::system_category()).message());
    EXPECT_EQ(bytes(), state_text(5, 4));
    EXPECT_FALSE(temp_left());

    FailingBackupFiles mark_files;
    mark_files.fail(c.op, 1, c.error);
    // Marking 5 would succeed from state (5, 4); only the injected error keeps the applied version
    // at 4.
    EXPECT_EQ(mark_tax_rules_applied(data(), 5, mark_files).error().code, "IO_ERROR");
    EXPECT_EQ(bytes(), state_text(5, 4));
    EXPECT_FALSE(temp_left());
  }
}

// ---- Sync and tick -------------------------------------------------------------------------

class FakeDownload final : public TaxRulesDownload {
 public:
  // Counts the call, keeps the store id and hands back the scripted answer. The lock covers only
  // the bookkeeping and is released before `during` runs, so a hook that blocks does not hold up
  // another fetch. `answer` is read without the lock, so set it before starting threads.
  Result<std::string, CloudError> fetch(CloudClient&, const DeviceCredentials& login) override {
    {
      std::lock_guard lock(mutex_);
      ++calls;
      store_id = login.store_id;
    }
    if (during) during();
    return answer;
  }
  Result<std::string, CloudError> answer = std::string();
  // Optional hook that runs inside fetch on the downloading thread, which lets a test act in the
  // middle of a download.
  std::function<void()> during;
  // Atomic because the tests read it without taking mutex_.
  std::atomic<int> calls = 0;
  std::string store_id;

 private:
  std::mutex mutex_;
};

// SetUp opens store-1 but writes no cloud login, so a test has to call link() before sync or tick
// gets as far as a download.
class TaxRulesSyncTest : public TaxRulesTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pc_.open("store-1"));
    // Keeps the log under this test's own root, where log_text() looks for it.
    ASSERT_TRUE(redirect_logger_for_tests(pc_.root()));
    download_.answer = signed_book(5);
  }
  void link() { ASSERT_TRUE(testing::write_cloud_login(pc_.state(), testing::cloud_login_for("store-1"))); }
  std::optional<std::string> fetched_at() { return get_app_meta(pc_.state(), kTaxRulesFetchedAtKey); }
  void tick(std::int64_t now = kNow) { tax_rules_tick(mutex_, pc_.state(), cloud_, now, download_); }
  std::string log_text() {
    // Without the flush, lines still waiting in the logger could be missing from the file.
    flush_log();
    return read_file(logs_dir(pc_.root()) / "app.log");
  }

  std::mutex mutex_;
  CloudClient cloud_{CloudConfig{"https://127.0.0.1:9", "anon"}, new_cloud_http_agent({.env = nullptr})};
  FakeDownload download_;
};

// Goes through the refusals in turn: no client, no login, then a login that belongs to another
// store. All three must come before any download, which the call count of 0 confirms.
TEST_F(TaxRulesSyncTest, SyncNeedsTheCloudAndThisStoresLogin) {
  auto unconfigured = sync_tax_rules(mutex_, pc_.state(), nullptr, download_);
  EXPECT_EQ(unconfigured.error().code, "CLOUD_NOT_CONFIGURED");
  EXPECT_EQ(sync_tax_rules(mutex_, pc_.state(), &cloud_, download_).error().code, "CLOUD_NOT_LINKED");
  ASSERT_TRUE(testing::write_cloud_login(pc_.state(), testing::cloud_login_for("store-2")));
  EXPECT_EQ(sync_tax_rules(mutex_, pc_.state(), &cloud_, download_).error().code, "CLOUD_NOT_LINKED");
  EXPECT_EQ(download_.calls, 0);

  ASSERT_NO_FATAL_FAILURE(link());
  // With no download argument the default one runs and uses the real client.
  auto offline = sync_tax_rules(mutex_, pc_.state(), &cloud_);
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.error().code, "CLOUD_OFFLINE");  // nothing listens at the configured address

  // A download error reaches the caller as an app error and leaves neither a state file nor a
  // fetch time.
  download_.answer = err(CloudError::unauthorized());
  EXPECT_EQ(sync_tax_rules(mutex_, pc_.state(), &cloud_, download_).error().code, "CLOUD_UNAUTHORIZED");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fetched_at());

  // The default download signs this store's login in at the backend and fetches its signed book.
  stand_in::CloudStandIn backend({.anon_key = "anon"});
  const DeviceCredentials login = testing::cloud_login_for("store-1");
  // The backend has to know the same login that link() stored; both come from
  // cloud_login_for("store-1").
  backend.add_login(login.store_id, login.email, login.password);
  backend.call("setTaxRules", nlohmann::json::array({signed_book(5)}));
  CloudClient reachable(CloudConfig{backend.base_url(), "anon"},
                        new_cloud_http_agent({.env = nullptr, .extra_ca_file = backend.ca_file().string()}));
  auto synced = sync_tax_rules(mutex_, pc_.state(), &reachable);
  ASSERT_TRUE(synced.ok()) << synced.error().message;
  EXPECT_EQ(bytes(), state_text(5, 0));
}

TEST_F(TaxRulesSyncTest, SyncDownloadsWithTheMutexFreeAndInstalls) {
  ASSERT_NO_FATAL_FAILURE(link());
  // The download waits until another thread has held the database mutex and let it go.
  download_.during = [this] {
    std::latch done(1);
    std::jthread other([&] {
      std::lock_guard lock(mutex_);
      done.count_down();
    });
    done.wait();
  };
  auto synced = sync_tax_rules(mutex_, pc_.state(), &cloud_, download_);
  ASSERT_TRUE(synced.ok()) << synced.error().message;
  EXPECT_EQ(download_.store_id, "store-1");
  EXPECT_EQ(tax_rules_state_text(synced.value()), state_text(5, 0));
  EXPECT_EQ(bytes(), state_text(5, 0));
  EXPECT_FALSE(fetched_at());  // only the tick keeps its time
}

// Six hours are 6 * 60 * 60 * 1000 = 21,600,000 ms. A stored time that cannot be read counts as
// due, while one in the future does not.
TEST_F(TaxRulesSyncTest, TickDownloadsOnlyWhenSixHoursHavePassed) {
  ASSERT_NO_FATAL_FAILURE(link());
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool due;
  };
  // A leading space makes the text unreadable, so that case is due although the number equals
  // kNow; a leading plus is accepted and read as kNow. The smallest time is due even though kNow
  // minus it does not fit in 64 bits.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true},
      {"not a number", "abc", true},
      {"empty", "", true},
      {"leading space", " " + std::to_string(kNow), true},
      {"plus sign", "+" + std::to_string(kNow), false},
      {"just under six hours", std::to_string(kNow - 21'599'999), false},
      {"six hours", std::to_string(kNow - 21'600'000), true},
      {"in the future", std::to_string(kNow + 1000), false},
      {"out of range", "9223372036854775808", true},
      {"the smallest time", "-9223372036854775808", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_app_meta(pc_.state(), kTaxRulesFetchedAtKey, c.stored).ok()) << c.name;
    std::error_code ec;
    // Removed before each tick, so a file found afterwards was installed by this case.
    fs::remove(file(), ec);
    download_.calls = 0;
    tick();
    EXPECT_EQ(download_.calls, c.due ? 1 : 0) << c.name;
    // A due tick overwrites the value with its own time; otherwise the stored text stays exactly
    // as it was, plus sign included.
    EXPECT_EQ(fetched_at(), c.due ? std::optional(std::to_string(kNow)) : c.stored) << c.name;
    EXPECT_EQ(fs::exists(file()), c.due) << c.name;
  }
  // Far in the future, the largest time: no overflow either way.
  ASSERT_TRUE(set_app_meta(pc_.state(), kTaxRulesFetchedAtKey, "9223372036854775807").ok());
  download_.calls = 0;
  // Here now minus the stored time would be -(2^64 - 1), far outside 64 bits. The stored time is
  // later than now, so nothing is due.
  tick(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(download_.calls, 0);
}

TEST_F(TaxRulesSyncTest, TickRecordsTheAttemptFirstAndLogsAFailedDownload) {
  // No login: nothing is written or fetched.
  tick();
  EXPECT_EQ(download_.calls, 0);
  EXPECT_FALSE(fetched_at());

  ASSERT_NO_FATAL_FAILURE(link());
  download_.answer = err(CloudError::offline("connection refused"));
  tick();
  EXPECT_EQ(download_.calls, 1);
  // The time is kept although the download failed, so the next attempt waits a full six hours
  // instead of following on every tick.
  EXPECT_EQ(fetched_at(), std::to_string(kNow));
  // The searched text begins at the end of the timestamp, so the check does not depend on when the
  // line was logged.
  EXPECT_NE(log_text().find("Z WARN  qiv::fiscal: tax rulebook download failed: offline: connection refused\n"),
            std::string::npos)
      << log_text();
  EXPECT_FALSE(fs::exists(file()));

  // A book that does not install is dropped without a word.
  download_.answer = maker::signed_text("QIVR1", book(5), {.flip_payload = true});
  const std::size_t log_size = log_text().size();
  // Exactly six hours after the recorded attempt, so this tick is due.
  tick(kNow + 21'600'000);
  EXPECT_EQ(download_.calls, 2);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(log_text().size(), log_size);

  // When the time cannot be recorded, nothing is downloaded.
  pc_.exec("CREATE TRIGGER refuse_meta BEFORE INSERT ON app_meta BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // Due again, but the trigger makes the insert fail. The count staying at 2 shows that recording
  // the time comes before the download and can stop it.
  tick(kNow + 2 * 21'600'000);
  EXPECT_EQ(download_.calls, 2);
  EXPECT_EQ(fetched_at(), std::to_string(kNow + 21'600'000));
}

// Whichever thread installs second finds version 6 already stored. An equal version is a success,
// so the order of the two does not matter, and appliedVersion stays at 5.
TEST_F(TaxRulesSyncTest, TickAndSyncRacingOnOneVersionBothInstall) {
  ASSERT_NO_FATAL_FAILURE(link());
  write_file(file(), state_text(5, 5));
  download_.answer = signed_book(6);
  // Starts as an error, so a sync that never assigned its result would fail the test.
  Result<TaxRulesState, AppError> synced = err(AppError::tax_rules_missing());
  {
    // Both threads are joined at the closing brace, so `synced` and the file are read only after
    // the two have finished.
    std::jthread sync([&] { synced = sync_tax_rules(mutex_, pc_.state(), &cloud_, download_); });
    std::jthread ticking([&] { tick(); });
  }
  ASSERT_TRUE(synced.ok()) << synced.error().message;
  // No fetch time was stored, so the tick was due; two calls prove that both sides really
  // downloaded.
  EXPECT_EQ(download_.calls, 2);
  EXPECT_EQ(bytes(), state_text(6, 5));
}

// Stands outside the sync fixture because that one opens a store in SetUp. The tick returns
// nothing, so the download count is the evidence.
TEST(TaxRulesTickClosed, WithNoDatabaseOpenNothingIsRead) {
  testing::RecoveryPc pc;
  std::mutex mutex;
  CloudClient cloud{CloudConfig{"https://127.0.0.1:9", "anon"}, new_cloud_http_agent({.env = nullptr})};
  FakeDownload download;
  tax_rules_tick(mutex, pc.state(), cloud, kNow, download);
  EXPECT_EQ(download.calls, 0);
}

}  // namespace
}  // namespace qiv
