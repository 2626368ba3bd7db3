/*
 * Drives the hub's pairing in process, with no network: a real store, a clock the test sets, and a
 * random generator fed from a list. A test opens a code on the hub, sends a pair request, folds
 * the result into one line of text to compare, and then reads the device, credential and audit
 * rows that were written. A successful pairing uses its code up, so a test that pairs again opens
 * a code first. The two tests that use threads rely on futures, not sleeps, to order their steps.
 */
#include "libs/core/hub/pairing.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/hub/handler.h"
#include "libs/core/testing/hub_store.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

using nlohmann::json;

// Milliseconds. Times the tests expect are written as offsets from this base, so a row holding kT
// + 5 shows which reading of the clock was stored.
constexpr std::int64_t kT = 1'767'225'600'000;
// 16 characters and 48 zeros make 64, the length of a SHA-256 digest in hex. The hub is built with
// this text and must hand the same text back in its answer.
const std::string kCert = "ab12cd34ef567890" + std::string(48, '0');
const std::string kCode = "123456";
const std::string kPeer = "192.168.1.20";

// Each expected refusal is the error code, a space and the message, joined as outcome() joins
// them, so rewording a message in the hub fails these tests.
const std::string kNoCode = "LAN_BAD_CODE No pairing code is open on the main PC. Click Add a counter there first.";
const std::string kExpired = "LAN_BAD_CODE That code has expired. Make a new one on the main PC.";
const std::string kWrong = "LAN_BAD_CODE That code is not right. Check the code on the main PC.";
const std::string kWithdrawn =
    "LAN_BAD_CODE That code is not right, and it has been withdrawn. Make a new one on the main PC.";
const std::string kBadName = "LAN_BAD_REQUEST Enter a name for this counter (2 to 40 letters)";
const std::string kNotReady = "LAN_NOT_READY The main PC is starting. Try again in a moment.";
const std::string kPaired = "paired";

// The name is expected as trimmed: a request for " Till 1 " is refused with "Till 1" in the text.
std::string taken(const std::string& name) {
  return "LAN_NAME_TAKEN Another PC is already called " + name + ". Choose another name.";
}

// Takes a string, not a char, because one letter may be several bytes in UTF-8.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Hashes the characters of the text as they stand. For a secret that means its 64 hex digits, not
// the 32 bytes they spell.
std::string sha256_hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex_lower(digest, sizeof digest);
}

// The third group must start with 7, the version, and the fourth with 8, 9, a or b, the variant.
// regex_match covers the whole string, so extra characters or capital letters fail.
bool is_uuid_v7(const std::string& id) {
  return std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

// Flushes first so that lines still waiting to be written are in the file when it is read. A file
// that cannot be opened reads as an empty string.
std::string read_log(const std::filesystem::path& root) {
  flush_log();
  std::ifstream in(logs_dir(root) / "app.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Success and refusal become one comparable string, so a table of attempts needs a single expected
// column. The secret and ids of a success are left out and must be checked separately.
std::string outcome(const Result<PairResponse, LanError>& r) {
  return r.ok() ? kPaired : r.error().code + " " + r.error().message;
}

// ---- The code's draw -------------------------------------------------------------------------

// The values the injected generator hands out, in order; errno once they run out.
std::vector<std::uint32_t> g_draws;
// Both the index of the next value and the count of values used. It is global, like the list,
// because the generator is passed as a plain function and can carry no state; each use must reset
// it to 0.
std::size_t g_drawn = 0;

// Hands out one 32-bit value per call and refuses any other size, so a change in how many bytes
// the code's draw asks for shows up as a failure.
bool scripted_draw(std::span<std::uint8_t> out) {
  if (g_drawn >= g_draws.size() || out.size() != sizeof(std::uint32_t)) {
    // The caller's error message ends with the system's text for this errno, "Input/output error",
    // which the test below compares.
    errno = EIO;
    return false;
  }
  std::memcpy(out.data(), &g_draws[g_drawn++], sizeof(std::uint32_t));
  return true;
}

// 32 bits give 4,294,967,296 values, not a multiple of 1,000,000. Values from 4,294,000,000 up are
// drawn again, since keeping them would make codes 000000 to 967295 slightly likelier than the
// rest. Below that limit the code is the remainder: 123,456,789 gives 456789.
TEST(RandomPairingCode, DrawsAgainAtTheLimitAndWritesSixDigits) {
  struct Case {
    std::vector<std::uint32_t> draws;
    std::string code;
    std::size_t used;
  };
  // The first two rows sit on either side of the limit: 4,293,999,999 is used and gives 999999,
  // while 4,294,000,000 is dropped and 42 follows, padded to 000042. The third drops two values in
  // a row before 1,000,000 leaves remainder 0.
  const std::vector<Case> cases = {
      {{4'293'999'999}, "999999", 1},
      {{4'294'000'000, 42}, "000042", 2},
      {{4'294'967'295, 4'294'000'001, 1'000'000}, "000000", 3},
      {{0}, "000000", 1},
      {{123'456'789}, "456789", 1},
  };
  for (const Case& c : cases) {
    g_draws = c.draws;
    g_drawn = 0;
    auto code = random_pairing_code(&scripted_draw);
    ASSERT_TRUE(code.ok()) << code.error().message;
    EXPECT_EQ(code.value(), c.code);
    // The code alone would not show whether a value was skipped; the count does.
    EXPECT_EQ(g_drawn, c.used);
  }

  g_draws = {4'294'000'000};  // the draw again fails
  g_drawn = 0;
  auto failed = random_pairing_code(&scripted_draw);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "IO_ERROR");
  EXPECT_EQ(failed.error().message, "io error: the system random generator failed: Input/output error");
}

// ---- Pairing -----------------------------------------------------------------------------------

// The store of the hub tests with a main PC "Front Desk", a live counter "Till 1" (machine
// M-1) and a removed one "Old Till" (machine M-OLD); a hub whose clock the test sets.
class HubPairing : public ::testing::Test {
 protected:
  // The order matters: the log needs the opened store's root, and the hub needs its cell.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    ASSERT_TRUE(log_.start(store_.root()));
    store_.exec(
        "INSERT INTO devices (id, store_id, name, kind, machine_id, created_at, updated_at) VALUES "
        "('main-1', 'store-1', 'Front Desk', 'main', 'M-MAIN', 1, 1), "
        "('dev-1', 'store-1', 'Till 1', 'counter', 'M-1', 1, 1)");
    store_.exec(
        "INSERT INTO devices (id, store_id, name, kind, machine_id, created_at, updated_at, deleted_at) VALUES "
        "('dev-old', 'store-1', 'Old Till', 'counter', 'M-OLD', 1, 1, 2)");
    // The clock reads now_ at every call, so a test moves the hub's time by assigning to it,
    // without building a new hub.
    hub_ = std::make_unique<HubHandler>("0.2.4", kCert, store_.cell(), HubClock{[this] { return now_.load(); }},
                                        nullptr);
  }

  // The counter reports 0.2.5 while the hub was built with 0.2.4, so the app_version column shows
  // whose version was stored.
  Result<PairResponse, LanError> pair(const std::string& code, const std::string& name, const std::string& machine) {
    return hub_->pair(PairRequest{code, name, machine, "0.2.5"}, kPeer);
  }

  // Opens a fresh code on every call, because the last success used the earlier one up. A refusal
  // is recorded as a test failure and returns an empty response, so the test carries on.
  PairResponse paired(const std::string& name, const std::string& machine) {
    hub_->open_pairing_code(kCode);
    auto r = pair(kCode, name, machine);
    EXPECT_EQ(outcome(r), kPaired) << name;
    return r.ok() ? r.value() : PairResponse{};
  }

  // Null when the query finds nothing, so a missing row fails a comparison instead of indexing an
  // empty array.
  json row(const std::string& sql) {
    json rows = store_.rows(sql);
    return rows.empty() ? json() : rows[0];
  }

  testing::HubStore store_;
  testing::LanWarnings log_;
  // Atomic because the hub also reads its clock from the worker threads of the concurrent tests.
  // Declared before hub_, it is destroyed after the hub whose clock refers to it.
  std::atomic<std::int64_t> now_{kT};
  std::unique_ptr<HubHandler> hub_;
};

TEST_F(HubPairing, TheCodeIsCheckedOnceAndOnlyASuccessUsesItUp) {
  struct Attempt {
    std::string code;
    std::string name;
    std::string machine;
    std::string expected;
    std::int64_t after = 0;  // ms since the code was issued
  };
  struct Case {
    const char* what;
    std::vector<Attempt> attempts;
  };
  const std::string forty = repeat("x", 40);
  // 40 characters but 80 bytes: a limit counted in bytes would refuse this name.
  const std::string urdu40 = repeat("\u0628", 40);  // two bytes each
  // Attempts within a case share one code, so their order is part of the test. In the bad-name
  // case four wrong tries are followed by two good codes with bad names; these neither add to the
  // count nor clear it, so the next wrong code is the fifth and withdraws the code.
  const std::vector<Case> cases = {
      {"spaces around the code are ignored, not inside it",
       {{"123 456", "Till 2", "M-2", kWrong}, {" 123456\t", "Till 2", "M-2", kPaired}, {kCode, "Till 3", "M-3", kNoCode}}},
      {"four wrong codes, the fifth withdraws the code",
       {{"654321", "Till 4", "", kWrong},
        {"", "Till 4", "", kWrong},
        {"1234567", "Till 4", "", kWrong},
        {"12345", "Till 4", "", kWrong},
        {"000000", "Till 4", "", kWithdrawn},
        {kCode, "Till 4", "", kNoCode}}},
      {"a bad name gives the code back with its wrong tries",
       {{"654321", "Till 5", "", kWrong},
        {"654321", "Till 5", "", kWrong},
        {"654321", "Till 5", "", kWrong},
        {"654321", "Till 5", "", kWrong},
        {kCode, "A", "", kBadName},
        {kCode, " \t ", "", kBadName},
        {"654321", "Till 5", "", kWithdrawn}}},
      {"names of 2 to 40 characters, counted as characters",
       {{kCode, forty + "x", "", kBadName},
        {kCode, urdu40 + "\u0628", "", kBadName},
        {kCode, "  " + urdu40 + "\n", "", kPaired}}},
      {"a forty-letter name", {{kCode, forty, "", kPaired}}},
      {"a two-letter name", {{kCode, "T9", "", kPaired}}},
      {"the names of the main PC and of a live counter are taken, a removed one's is free",
       {{kCode, "Front Desk", "", taken("Front Desk")},
        {kCode, " Till 1 ", "M-9", taken("Till 1")},
        {kCode, "Old Till", "M-9", kPaired}}},
      {"good at the millisecond of its expiry", {{kCode, "Till 6", "", kPaired, 600'000}}},
      {"expired one millisecond later, then gone",
       {{kCode, "Till 7", "", kExpired, 600'001}, {kCode, "Till 7", "", kNoCode, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now_ = kT;
    // The returned value is the expiry: 600,000 ms after opening, the last millisecond at which
    // the code still works.
    EXPECT_EQ(hub_->open_pairing_code(kCode), kT + 600'000);
    for (const Attempt& a : c.attempts) {
      now_ = kT + a.after;
      EXPECT_EQ(outcome(pair(a.code, a.name, a.machine)), a.expected) << "code '" << a.code << "' name '" << a.name << "'";
    }
  }
  // Only the successes wrote rows.
  EXPECT_EQ(store_.rows("SELECT name FROM devices WHERE kind = 'counter' AND deleted_at IS NULL ORDER BY created_at, name"),
            json::array({{"Till 1"}, {"Old Till"}, {"T9"}, {"Till 2"}, {forty}, {urdu40}, {"Till 6"}}));
  // Six and not seven: the seeded Till 1 was inserted without a credential.
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM device_credentials"), 6);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM audit_log WHERE action = 'devices.paired'"), 6);
}

TEST_F(HubPairing, WritesTheRowsKeepsOnlyTheSecretsHashAndLogsTheName) {
  store_.exec("UPDATE store SET store_name = 'Shifa Pharmacy' WHERE store_id = 'store-1'");
  hub_->open_pairing_code(kCode);
  // Moves on after the code was opened, so the rows must carry the time of the pairing, not that
  // of the code.
  now_ = kT + 5;
  // The two fields are treated differently: the name is stored trimmed, the machine code with its
  // spaces as sent.
  auto r = hub_->pair(PairRequest{kCode, " Till 2 ", " M-2 ", "0.2.5"}, kPeer);
  ASSERT_TRUE(r.ok()) << outcome(r);
  const PairResponse& answer = r.value();
  EXPECT_TRUE(is_uuid_v7(answer.device_id)) << answer.device_id;
  EXPECT_TRUE(std::regex_match(answer.device_secret, std::regex("[0-9a-f]{64}"))) << answer.device_secret;
  EXPECT_EQ(answer.store_id, "store-1");
  EXPECT_EQ(answer.store_name, "Shifa Pharmacy");
  EXPECT_EQ(answer.main_name, "Front Desk");
  EXPECT_EQ(answer.server_cert_sha256, kCert);

  const std::string id = answer.device_id;
  const json t = kT + 5;
  EXPECT_EQ(row("SELECT id, store_id, name, kind, machine_id, app_version, created_at, updated_at, deleted_at, "
                "printer_name, paper_width, cash_drawer, auto_print FROM devices WHERE id = '" + id + "'"),
            json::array({id, "store-1", "Till 2", "counter", " M-2 ", "0.2.5", t, t, nullptr, "", 80, 0, 1}));
  // SELECT * also fixes the number and order of the columns, so a column added to this table must
  // be added here.
  EXPECT_EQ(row("SELECT * FROM device_credentials WHERE device_id = '" + id + "'"),
            json::array({id, sha256_hex(answer.device_secret), t, nullptr, t, kPeer}));
  const json audit = row(
      "SELECT id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, created_at "
      "FROM audit_log WHERE action = 'devices.paired'");
  ASSERT_TRUE(audit.is_array());
  EXPECT_TRUE(is_uuid_v7(audit[0].get<std::string>())) << audit[0];
  EXPECT_NE(audit[0], id);
  // The audit row's own id is random, so it is compared with itself after the checks above. The
  // row's device_id is the main PC, while entity_id is the new counter.
  EXPECT_EQ(audit, json::array({audit[0], "store-1", nullptr, nullptr, "devices.paired", "devices", id,
                                R"({"address":"192.168.1.20","again":false,"machineId":" M-2 ","name":"Till 2"})",
                                "main-1", t}));

  // A counter-supplied name cannot start a line of its own in the log.
  auto second = paired("Till\n3", "M-3");
  EXPECT_EQ(log_.take_info(), (std::vector<std::string>{"counter paired: Till 2 (" + id + ") from 192.168.1.20",
                                                        "counter paired: Till\\n3 (" + second.device_id +
                                                            ") from 192.168.1.20"}));
  // Only the log line is escaped; the stored name keeps its real line break.
  EXPECT_EQ(store_.scalar("SELECT name FROM devices WHERE id = '" + second.device_id + "'"), "Till\n3");

  // The secrets were answered once and are kept nowhere in the clear.
  const std::string everything = store_.snapshot().dump();
  EXPECT_EQ(everything.find(answer.device_secret), std::string::npos);
  EXPECT_EQ(everything.find(second.device_secret), std::string::npos);
  EXPECT_EQ(read_log(store_.root()).find(answer.device_secret), std::string::npos);
}

// A PC is recognised by its machine code, not its name. A match among the live devices updates
// that row and replaces its secret; a removed device no longer matches.
TEST_F(HubPairing, TheSamePcKeepsItsIdUntilItIsRemoved) {
  const PairResponse first = paired("Till 2", "M-2");
  EXPECT_EQ(first.store_name, "");  // no store name entered yet

  // Again under its own name, then under a new one: the same device, a new secret each time.
  now_ = kT + 1'000;
  // Its own live row already holds this name, yet the name does not count as taken.
  const PairResponse again = paired("Till 2", "M-2");
  now_ = kT + 2'000;
  const PairResponse renamed = paired("Till 2b", "M-2");
  EXPECT_EQ(again.device_id, first.device_id);
  EXPECT_EQ(renamed.device_id, first.device_id);
  EXPECT_NE(again.device_secret, first.device_secret);
  EXPECT_NE(renamed.device_secret, again.device_secret);
  const std::string where = " WHERE id = '" + first.device_id + "'";
  EXPECT_EQ(row("SELECT name, app_version, created_at, updated_at FROM devices" + where),
            json::array({"Till 2b", "0.2.5", kT, kT + 2'000}));
  // One row with the newest hash: pairing again overwrites the credential, so the earlier secret
  // no longer matches anything stored.
  EXPECT_EQ(row("SELECT secret_sha256, paired_at, revoked_at, last_seen_at FROM device_credentials WHERE device_id = '" +
                first.device_id + "'"),
            json::array({sha256_hex(renamed.device_secret), kT + 2'000, nullptr, kT + 2'000}));
  // Sorting by created_at is reliable here because the clock was moved between the three pairings.
  // "again" is false only for the first.
  EXPECT_EQ(store_.rows("SELECT details FROM audit_log WHERE entity_id = '" + first.device_id + "' ORDER BY created_at"),
            json::array({{R"({"address":"192.168.1.20","again":false,"machineId":"M-2","name":"Till 2"})"},
                         {R"({"address":"192.168.1.20","again":true,"machineId":"M-2","name":"Till 2"})"},
                         {R"({"address":"192.168.1.20","again":true,"machineId":"M-2","name":"Till 2b"})"}}));

  // The owner removes it; the same PC then pairs as a new device.
  store_.exec("UPDATE devices SET deleted_at = 5" + where);
  const PairResponse after_removal = paired("Till 2b", "M-2");
  EXPECT_NE(after_removal.device_id, first.device_id);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM devices WHERE machine_id = 'M-2'"), 2);

  // The counter paired before (dev-1, machine M-1) is found by its machine code sent with spaces.
  EXPECT_EQ(paired("Till 1", " M-1 ").device_id, "dev-1");

  // Without a machine code every pairing is a new device.
  const PairResponse blank_a = paired("Till 8", "");
  // Spaces and tabs alone count as no machine code; otherwise two such PCs could be taken for one.
  const PairResponse blank_b = paired("Till 9", " \t");
  EXPECT_NE(blank_a.device_id, blank_b.device_id);
  EXPECT_TRUE(is_uuid_v7(blank_a.device_id));
  EXPECT_TRUE(is_uuid_v7(blank_b.device_id));
}

TEST_F(HubPairing, WithoutAMainPcRowTheMainIsCalledMainPc) {
  store_.exec("UPDATE devices SET deleted_at = 3 WHERE id = 'main-1'");
  const PairResponse answer = paired("Till 2", "M-2");
  EXPECT_EQ(answer.main_name, "Main PC");
  // With no live main PC row, the audit entry has no device to name and stores null.
  EXPECT_EQ(store_.scalar("SELECT device_id FROM audit_log WHERE entity_id = '" + answer.device_id + "'"), nullptr);
}

// One code is opened for the whole test. Each failure in turn must return it, or the next attempt
// would answer that no code is open instead of its own error.
TEST_F(HubPairing, FailuresAfterTheCodeCheckGiveTheCodeBack) {
  DbState& state = store_.cell()->state;
  const json before = store_.snapshot();
  hub_->open_pairing_code(kCode);

  // No store id, then no database at all: not ready, and nothing written.
  std::optional<std::string> store_id = std::exchange(state.store_id, std::nullopt);
  EXPECT_EQ(outcome(pair(kCode, "Till 2", "M-2")), kNotReady);
  state.store_id = std::move(store_id);
  StoreConnectionPtr connection = std::move(state.connection);
  EXPECT_EQ(outcome(pair(kCode, "Till 2", "M-2")), kNotReady);
  state.connection = std::move(connection);

  // A plan that fails at its last step leaves no row behind.
  store_.exec(
      "CREATE TEMP TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  EXPECT_EQ(outcome(pair(kCode, "Till 2", "M-2")), "DB_ERROR database error: audit refused");
  store_.exec("DROP TRIGGER refuse_audit");
  EXPECT_EQ(store_.snapshot(), before);

  EXPECT_EQ(outcome(pair(kCode, "Till 2", "M-2")), kPaired);
  EXPECT_EQ(outcome(pair(kCode, "Till 3", "M-3")), kNoCode);
}

// The first attempt holds kCode while a newer code is opened, then fails because its name is
// taken. Giving its code back must not overwrite the newer one.
TEST_F(HubPairing, ANewerCodeOpenedDuringAFailedAttemptStays) {
  // The attempt stops when it asks the clock for the time of its write, after the code check:
  // the code is then out of the slot and no lock is held.
  std::promise<void> reached;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<std::thread::id> paused_thread{};
  std::atomic<int> calls{0};
  hub_ = std::make_unique<HubHandler>(
      "0.2.4", kCert, store_.cell(),
      HubClock{[&] {
        // Only the worker thread is counted, as the first test stops the second from running for
        // others. Its first reading of the clock belongs to the code check, its second to the
        // write. Another clock call added before the write would move the pause.
        if (std::this_thread::get_id() == paused_thread.load() && ++calls == 2) {
          reached.set_value();
          released.wait();
        }
        return now_.load();
      }},
      nullptr);
  hub_->open_pairing_code(kCode);
  auto attempt = std::async(std::launch::async, [&] {
    // Set before pair() runs, so that the clock recognises this thread from its first call.
    paused_thread = std::this_thread::get_id();
    return outcome(pair(kCode, "Front Desk", "M-2"));
  });
  reached.get_future().wait();
  // The paused attempt has taken the code out, so a second counter finds none open and does not
  // wait for the first.
  EXPECT_EQ(outcome(pair(kCode, "Till 2", "M-2")), kNoCode);
  hub_->open_pairing_code("654321");
  go.set_value();
  EXPECT_EQ(attempt.get(), taken("Front Desk"));

  // The old code is answered as wrong, not as missing: a code is open, and it is the newer one.
  EXPECT_EQ(outcome(pair(kCode, "Till 2", "M-2")), kWrong);
  EXPECT_EQ(outcome(pair("654321", "Till 2", "M-2")), kPaired);
}

TEST_F(HubPairing, TwoCountersWithOneCodeOnlyOnePairs) {
  hub_->open_pairing_code(kCode);
  // Both threads wait on this one signal, so their requests start close together. Either may win;
  // the checks do not depend on which.
  std::promise<void> start;
  std::shared_future<void> started = start.get_future().share();
  auto first = std::async(std::launch::async, [&] {
    started.wait();
    return outcome(pair(kCode, "Till 2", "M-2"));
  });
  auto second = std::async(std::launch::async, [&] {
    started.wait();
    return outcome(pair(kCode, "Till 3", "M-3"));
  });
  start.set_value();
  std::vector<std::string> outcomes = {first.get(), second.get()};
  // Sorting removes the order of finishing. Capitals sort before small letters, so the LAN_
  // refusal comes before "paired".
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{kNoCode, kPaired}));
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM device_credentials"), 1);
}

TEST_F(HubPairing, CountCountersCountsTheLiveCountersOfTheStore) {
  DbState& state = store_.cell()->state;
  auto count = [&] {
    auto n = count_counters(state);
    return n.ok() ? std::to_string(n.value()) : n.error().code + " " + n.error().message;
  };
  // A live counter of another store, with the same name. The count stays at 1: the main PC, the
  // removed Old Till and this row are all left out.
  store_.exec(
      "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) VALUES "
      "('other-1', 'store-2', 'Till 1', 'counter', 1, 1)");
  EXPECT_EQ(count(), "1");
  paired("Till 2", "M-2");
  EXPECT_EQ(count(), "2");

  // Without a store id the count is an error, not zero, so a caller can tell "not open yet" from
  // "no counters".
  std::optional<std::string> store_id = std::exchange(state.store_id, std::nullopt);
  EXPECT_EQ(count(), "DATABASE_LOCKED the database is not open yet");
  state.store_id = std::move(store_id);

  store_.exec("CREATE TEMP TABLE devices (id text)");  // hides the real table from the count
  EXPECT_EQ(count(), "DB_ERROR database error: no such column: store_id");
}

}  // namespace
}  // namespace qiv
