// A PC becoming a counter and back, in process: start from counter.json, pairing, unpairing and
// the LAN commands on each role, through the real dispatcher, against a scripted main PC over
// real TLS on 127.0.0.1.
#include "apps/pos/lan/counter_mode.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/common/log.h"
#include "libs/core/counter/file.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/core/testing/link_fixture.h"
#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/gate.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::Gate;
using lan_testing::ServerFixture;

// The threads of this process named `name`.
int threads_named(const std::string& name) {
  int count = 0;
  // Linux lists a process's threads as directories under /proc/self/task, and each one's comm file
  // holds that thread's name. The kernel keeps at most 15 characters of a name, and
  // "qiv-lan-counter" is exactly 15, so a longer loop name would no longer compare equal here.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread may end between the listing and this read; its comm file then gives no line and the
    // thread is not counted.
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// Polls `done` up to a deadlock bound; nothing here asserts how long it took.
bool eventually(const std::function<bool()>& done) {
  // 3000 rounds of 10 ms give about 30 seconds before giving up.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so that a condition met during the final sleep still counts.
  return done();
}

// One PC under test: its state and dispatcher work on a temporary folder, and a scripted main PC
// answers behind a TLS server. Tests drive it through command names, as the shell would, or
// through the pairing functions directly, then look at the mode, the pairing file, the log, the
// running threads and what the hub received.
class CounterModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's in place, so it needs a string it can change;
    // afterwards templ holds the folder's path.
    std::string templ = (fs::temp_directory_path() / "qiv-counter-mode-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // lan_lines() reads the log back from logs/app.log under this same root.
    ASSERT_TRUE(redirect_logger_for_tests(root_));
    DbState db = new_service_state(root_ / "data", {}, MachineId{});
    // This key file decides which pairings the PC can open: save_pairing() with the same
    // machine.key makes a usable record, with another key file an unusable one.
    db.vault.sealer = MachineSealer(root_ / "machine.key");
    state_ = new_app_state(std::move(db), nullptr, nullptr);
    dispatcher_ = std::make_unique<Dispatcher>(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_);
    auto server = ServerFixture::start(hub_);
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
    // The certificate's fingerprint is known once the server runs, so the scripted pairing answer
    // gets it here and not where the hub is made.
    hub_->pair_response.server_cert_sha256 = cert();
  }
  void TearDown() override {
    // Loops still running end at their next check, and are waited for: a loop thread still
    // ending as the test program exits races the TLS library's own cleanup at exit (the program
    // itself leaves with _exit) and can crash it after every test has passed.
    {
      // The lock covers setting the flag and is released before the wait below, so a loop that
      // needs the mutex to finish is not held up by it.
      std::lock_guard lock(state_->lan->mutex);
      if (auto* counter = std::get_if<LanCounter>(&state_->lan->mode)) counter->stop->store(true);
    }
    EXPECT_TRUE(eventually([] { return threads_named("qiv-lan-counter") == 0; }));
    // With an error code passed in, remove_all reports a failure there instead of throwing out of
    // the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  std::string cert() const { return server_->identity().cert_sha256; }
  fs::path counter_file() const { return root_ / "data" / "counter.json"; }

  // Calls the pairing function without the dispatcher, so a test gets the typed status and the
  // quick link options; the lan_pair command is tested through outcome().
  Result<CounterStatus, AppError> pair(const std::string& code = "123456") {
    return pair_with_main(*state_, address(), cert(), code, "Till A", testing::quick_link_options());
  }
  // Writes a valid pairing record sealed with the given key file. The vault's sealer is swapped
  // for the save alone and then put back, so a later load uses the PC's own key: root_/machine.key
  // gives a record it can open, root_/other.key one it cannot.
  void save_pairing(const fs::path& key_file) {
    DbState& db = state_->db->state;
    MachineSealer own = db.vault.sealer;
    db.vault.sealer = MachineSealer(key_file);
    ASSERT_TRUE(save_counter_config(db, testing::pairing_record(address(), cert())).ok());
    db.vault.sealer = own;
  }
  // The store_id row is what makes this a set-up store: a database opened without it still lets
  // the PC pair, as PairingMakesANewOrUnpairedPcACounter shows.
  void open_store() {
    DbState& db = state_->db->state;
    auto made = open_database(db, std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto r = exec_batch(db.connection->handle(), "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1')");
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  // Runs the command on the calling thread's terms through run(), not dispatch(). The name must be
  // in the command table, because the lookup's result is dereferenced unchecked.
  std::string call(const std::string& name, json args = json::object()) {
    return answer_envelope(dispatcher_->run(*find_command(name), args));
  }
  // The answer's value, or its error's code.
  std::string outcome(const std::string& name, json args = json::object()) {
    // Parsing is told not to throw, so text that is not JSON comes back as a discarded value and
    // is handled on the next line.
    json answer = json::parse(call(name, std::move(args)), nullptr, false);
    if (answer.is_discarded()) return "argument error";
    if (answer.contains("ok")) return answer["ok"].dump();
    // A command's own failure is an object with a code; an argument error is plain text. The shape
    // of "err" tells the two apart.
    return answer["err"].is_object() ? answer["err"]["code"].get<std::string>() : "argument error";
  }
  std::string status_mode() { return json::parse(call("lan_status"))["ok"]["mode"].get<std::string>(); }
  // A copy taken under the lock. It shares the link and the flags with the live mode through
  // pointers, so a test can still see the stop flag change. On a PC that is not a counter it is a
  // default LanCounter.
  LanCounter counter() {
    std::lock_guard lock(state_->lan->mutex);
    auto* c = std::get_if<LanCounter>(&state_->lan->mode);
    return c ? *c : LanCounter{};
  }
  std::vector<std::string> lan_lines(const std::string& level) {
    // Lines still waiting in the logger must reach the file before it is read.
    flush_log();
    std::ifstream in(root_ / "logs" / "app.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.find(" " + level) != std::string::npos && line.find("qiv::lan: ") != std::string::npos) {
        // "qiv::lan: " is 10 characters long, so what is kept is the message without time, level
        // or module.
        lines.push_back(line.substr(line.find("qiv::lan: ") + 10));
      }
    }
    return lines;
  }
  std::size_t hub_calls(const std::string& operation) {
    auto ops = hub_->operations();
    return std::count(ops.begin(), ops.end(), operation);
  }

  fs::path root_;
  // Members are destroyed in reverse order: the server goes first, then the hub, and the
  // dispatcher goes before the state and the runtime it was built with.
  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<FakeHub> hub_ = std::make_shared<FakeHub>();
  std::unique_ptr<ServerFixture> server_;
};

// The start function's answer says whether a pairing file was found, not whether it can be used:
// no file gives false and leaves the PC single, while a file it cannot open still gives true.
TEST_F(CounterModeTest, StartFollowsThePairingFile) {
  EXPECT_FALSE(start_counter_mode_at_boot(*state_));
  EXPECT_EQ(status_mode(), "single");

  // Sealed on another PC: unpaired with the vault's sentence, said once.
  save_pairing(root_ / "other.key");
  EXPECT_TRUE(start_counter_mode_at_boot(*state_));
  // The two commands differ on purpose for an unpaired PC: lan_mode still says "counter", and
  // lan_status tells that the pairing is unusable.
  EXPECT_EQ(outcome("lan_mode"), R"("counter")");
  json status = json::parse(call("lan_status"))["ok"];
  EXPECT_EQ(status["mode"], "unpaired");
  EXPECT_EQ(outcome("clock_offset"), "0");
  const auto errors = lan_lines("ERROR");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("this counter's pairing cannot be used: key protection failed", 0), 0u) << errors[0];
  // Without a usable pairing there is no link to keep up, so no loop thread is started.
  EXPECT_EQ(threads_named("qiv-lan-counter"), 0);

  // A pairing of this PC: a counter whose loop connects at its first step.
  save_pairing(root_ / "machine.key");
  EXPECT_TRUE(start_counter_mode_at_boot(*state_));
  EXPECT_EQ(status_mode(), "counter");
  EXPECT_EQ(threads_named("qiv-lan-counter"), 1);
  // The loop connects on its own thread, after the start function has returned, so the connection
  // has to be polled for.
  EXPECT_TRUE(eventually([&] { return counter_status(*counter().link).connected; }));
}

TEST_F(CounterModeTest, PairingMakesANewOrUnpairedPcACounter) {
  // First start made an empty pharmacy.db: that is no store yet.
  {
    DbState& db = state_->db->state;
    ASSERT_TRUE(open_database(db, std::nullopt).ok());
  }
  // A wrong code: the main PC's refusal, and nothing changes here.
  hub_->set("pair", FakeBehaviour{.error = LanError{"LAN_BAD_CODE", "That code is wrong or has expired."}});
  EXPECT_EQ(outcome("lan_pair", {{"address", address()}, {"certSha256", cert()}, {"code", "999999"}, {"deviceName", "A"}}),
            "LAN_BAD_CODE");
  EXPECT_EQ(status_mode(), "single");
  EXPECT_FALSE(fs::exists(counter_file()));
  // An empty behaviour takes the scripted refusal away, so the next pairing succeeds.
  hub_->set("pair", {});

  auto status = pair();
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_TRUE(status->connected);
  EXPECT_EQ(status_mode(), "counter");
  EXPECT_TRUE(fs::exists(counter_file()));
  EXPECT_EQ(threads_named("qiv-lan-counter"), 1);
  EXPECT_EQ(lan_lines("INFO").front(), "paired with the main PC at " + address() + " as Till A");
  // A PC that is already a counter is refused, even with the same main PC and code.
  EXPECT_EQ(pair().error().code, "LAN_ALREADY_PAIRED");

  // Unpairing stops the loop and forgets the file; an unpaired PC pairs again, replacing it.
  EXPECT_EQ(outcome("lan_unpair"), "null");
  EXPECT_EQ(status_mode(), "single");
  EXPECT_FALSE(fs::exists(counter_file()));
  // The command answers before the loop thread has ended, so its end is waited for.
  EXPECT_TRUE(eventually([] { return threads_named("qiv-lan-counter") == 0; }));
  EXPECT_EQ(lan_lines("INFO").back(), "this PC is no longer a counter");

  save_pairing(root_ / "other.key");
  ASSERT_TRUE(start_counter_mode_at_boot(*state_));
  ASSERT_EQ(status_mode(), "unpaired");
  // Pairing is two exchanges, "pair" and then "hello". Failing the second one leaves a pairing
  // that the main PC has already granted.
  hub_->set("hello", FakeBehaviour{.error = LanError{"LAN_VERSION_MISMATCH", "versions differ"}});
  status = pair();
  ASSERT_TRUE(status.ok()) << status.error().message;
  // The handshake failed after the main PC took the pairing: a counter all the same.
  EXPECT_FALSE(status->connected);
  EXPECT_EQ(status->error, "LAN_VERSION_MISMATCH");
  EXPECT_EQ(status_mode(), "counter");
  // The file from before was sealed with other.key, which this PC cannot open. A load that
  // succeeds and carries the hub's device id proves that the new pairing took its place.
  auto saved = load_counter_config(state_->db->state);
  ASSERT_TRUE(saved.ok() && saved.value());
  EXPECT_EQ(saved.value()->device_id, hub_->pair_response.device_id);
}

TEST_F(CounterModeTest, PairingIsRefusedBeforeAnythingIsSent) {
  // Both cases run on the same PC, one after the other, so an arrange step must also undo what the
  // case before it left behind.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* code;
  };
  const Case cases[] = {
      {"a main PC", [&] { LanMode old = replace_lan_mode(*state_->lan, LanMain{}); }, "LAN_HAS_STORE"},
      {"a set-up store",
       [&] {
         // The first case left the PC as a main PC. Back in single mode, the store's data is the
         // one reason left for the refusal.
         LanMode old = replace_lan_mode(*state_->lan, LanSingle{});
         open_store();
       },
       "LAN_HAS_STORE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto status = pair();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, c.code);
    EXPECT_EQ(status.error().message, "This PC already has a pharmacy's data. Only a new PC can become a counter.");
  }
  // Without a device name the shell refuses the call itself.
  EXPECT_EQ(outcome("lan_pair", {{"address", address()}, {"certSha256", cert()}, {"code", "123456"}}),
            "argument error");
  // The code must be a string: the number 123456 fails while the arguments are decoded, before any
  // pairing starts.
  EXPECT_EQ(outcome("lan_pair", {{"address", address()}, {"certSha256", cert()}, {"code", 123456}, {"deviceName", "A"}}),
            "argument error");
  // Covers all four attempts above: neither a refused PC nor a badly formed call let the main PC
  // see a pairing request.
  EXPECT_EQ(hub_calls("pair"), 0u);
  EXPECT_FALSE(fs::exists(counter_file()));
}

TEST_F(CounterModeTest, OfTwoPairingsAtOnceOneWins) {
  Gate both_asked;
  // The hub holds its pairing answers at the gate. Both requests are therefore under way before
  // either PC-side call can finish, which means both have passed the check that this PC is not yet
  // paired.
  hub_->set("pair", FakeBehaviour{.gate = &both_asked});
  auto first = std::async(std::launch::async, [&] { return pair("111111"); });
  auto second = std::async(std::launch::async, [&] { return pair("222222"); });
  ASSERT_TRUE(hub_->wait_for_calls(2));
  both_asked.open();
  auto a = first.get();
  auto b = second.get();
  // The results must differ: exactly one pairing succeeds, and which one is left open.
  EXPECT_NE(a.ok(), b.ok());
  EXPECT_EQ((a.ok() ? b : a).error().code, "LAN_ALREADY_PAIRED");
  EXPECT_EQ(threads_named("qiv-lan-counter"), 1);
  // One INFO line means that the loser neither announced a pairing nor a mode change.
  EXPECT_EQ(lan_lines("INFO").size(), 1u);
}

TEST_F(CounterModeTest, ACounterFollowsItsMainPcToTheAddressGiven) {
  ASSERT_TRUE(pair().ok());
  // The second server presents the first one's identity on another port. The counter pinned that
  // certificate when it paired, so it accepts the new address as the same main PC.
  auto moved = ServerFixture::start_presenting(std::make_shared<FakeHub>(), lan_testing::same_identity(server_->identity()));
  ASSERT_TRUE(moved.ok()) << moved.error();
  const std::string there = "127.0.0.1:" + std::to_string(moved.value()->port());
  // The spaces around the address must be trimmed: the saved value below is compared with the bare
  // address.
  json status = json::parse(call("lan_move_main", {{"address", " " + there + " "}}));
  ASSERT_TRUE(status.contains("ok")) << status;
  auto saved = load_counter_config(state_->db->state);
  ASSERT_TRUE(saved.ok() && saved.value());
  EXPECT_EQ(saved.value()->main_address, there);
  // The move has to reach both the saved file, for the next start, and the live link that is in
  // use now.
  EXPECT_EQ(counter_config_snapshot(*counter().link).main_address, there);
  EXPECT_EQ(lan_lines("INFO").back(), "the main PC is now at " + there);
  EXPECT_EQ(status_mode(), "counter");
}

TEST_F(CounterModeTest, AnUnpairThatCannotDeleteTheFileKeepsTheModeAndStopsTheLoop) {
  ASSERT_TRUE(pair().ok());
  // A directory with something in it takes the file's place. A plain delete cannot remove it, so
  // unpairing fails at that step.
  fs::remove(counter_file());
  fs::create_directory(counter_file());
  fs::create_directory(counter_file() / "inside");
  EXPECT_EQ(outcome("lan_unpair"), "IO_ERROR");
  EXPECT_EQ(status_mode(), "counter");
  EXPECT_TRUE(counter().stop->load());
  // The mode still says counter, but its loop has been told to stop, so moving it is refused as
  // not paired.
  EXPECT_EQ(outcome("lan_move_main", {{"address", address()}}), "LAN_NOT_PAIRED");
}

// What each LAN command answers on each role, through the dispatcher.
TEST_F(CounterModeTest, CommandsByRole) {
  // One command with the outcome expected in each of the four roles. "-" skips that pairing of
  // command and role, and "offset" stands for the clock offset measured below.
  struct Row {
    const char* command;
    json args;
    std::string single, main, counter, unpaired;
  };
  const json move = {{"address", "127.0.0.1:1"}};
  const json pair_args = {{"address", address()}, {"certSha256", cert()}, {"code", "1"}, {"deviceName", "A"}};
  // The order matters: lan_unpair changes the role on the counter and the unpaired PC, so it must
  // stay the last row or the rows after it would run in another role.
  std::vector<Row> rows = {
      {"lan_mode", json::object(), R"("single")", R"("main")", R"("counter")", R"("counter")"},
      {"clock_offset", json::object(), "0", "0", "offset", "0"},
      {"lan_pair", pair_args, "-", "LAN_HAS_STORE", "LAN_ALREADY_PAIRED", "-"},
      {"lan_move_main", move, "LAN_NOT_A_COUNTER", "LAN_NOT_A_COUNTER", "LAN_UNREACHABLE", "LAN_NOT_A_COUNTER"},
      {"lan_reconnect", json::object(), "null", "null", "null", "null"},
      {"lan_pairing_code", json::object(), "LAN_NOT_LISTENING", "LAN_NOT_LISTENING", "MAIN_PC_ONLY", "MAIN_PC_ONLY"},
      {"lan_cancel_pairing", json::object(), "null", "null", "MAIN_PC_ONLY", "MAIN_PC_ONLY"},
      {"lan_counters_seen", json::object(), "[]", "-", "MAIN_PC_ONLY", "MAIN_PC_ONLY"},
      {"lan_retry_hub", json::object(), "-", "-", "MAIN_PC_ONLY", "MAIN_PC_ONLY"},
      {"lan_identify", {{"address", "https://"}}, "LAN_BAD_REQUEST", "LAN_BAD_REQUEST", "LAN_BAD_REQUEST", "-"},
      {"lan_unpair", json::object(), "LAN_NOT_A_COUNTER", "LAN_NOT_A_COUNTER", "null", "null"},
  };
  // This link is opened by hand with no loop behind it, so nothing clears the wake flag or acts on
  // the stop flag before the end of the test reads them.
  auto link = open_counter_link(testing::pairing_record(address(), cert()), "0.2.4", testing::quick_link_options());
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(hello_main(*link.value()).ok());
  const std::string offset = std::to_string(counter_clock_offset_ms(*link.value()));
  // With an offset of zero, the counter's clock_offset answer could not be told from the "0" the
  // other roles give.
  ASSERT_NE(offset, "0");
  LanCounter paired{link.value()};
  const std::pair<const char*, std::function<LanMode()>> roles[] = {
      {"single", [] { return LanMode(LanSingle{}); }},
      {"main", [] { return LanMode(LanMain{}); }},
      {"counter", [&] { return LanMode(paired); }},
      {"unpaired", [] { return LanMode(LanUnpaired{"the key is gone"}); }},
  };
  for (std::size_t r = 0; r < std::size(roles); ++r) {
    // Each round sets a fresh mode, so what lan_unpair did at the end of the previous round does
    // not carry over.
    LanMode old = replace_lan_mode(*state_->lan, roles[r].second());
    for (const Row& row : rows) {
      // The order of roles[] must match this choice: 0 single, 1 main, 2 counter, and the rest
      // unpaired.
      const std::string& expected = r == 0 ? row.single : r == 1 ? row.main : r == 2 ? row.counter : row.unpaired;
      if (expected == "-") continue;
      SCOPED_TRACE(std::string(roles[r].first) + " " + row.command);
      EXPECT_EQ(outcome(row.command, row.args), expected == "offset" ? offset : expected);
    }
  }
  // Only the counter's loop was woken; its unpairing told it to stop.
  EXPECT_TRUE(paired.wake->load());
  EXPECT_TRUE(paired.stop->load());
  EXPECT_EQ(json::parse(call("lan_identify", {{"address", "https://"}}))["err"]["message"],
            "Enter the main PC's address, for example 192.168.1.10");
  EXPECT_EQ(hub_calls("pair"), 0u);
}

}  // namespace
}  // namespace qiv
