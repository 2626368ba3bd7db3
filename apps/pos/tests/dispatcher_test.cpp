/*
 * Checks how a command name and its JSON arguments become an answer: lookup in the table,
 * decoding, routing by the PC's role, running the body, and wrapping the result. DispatcherTest
 * does this on a state with no data folder; CounterDispatcherTest adds a link to a scripted main
 * PC and compares what reached it with what the counter answered. The role is the shared state in
 * between: tests change it with set_mode(), and the router takes it into account at the next call.
 */
#include "apps/pos/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>

#include "apps/pos/command_services.h"
#include "libs/core/counter/routes.h"
#include "libs/core/testing/link_fixture.h"

namespace qiv {
namespace {

// Arguments that decode for every command of the table.
nlohmann::json valid_args() {
  // One object serves every command, because decoders ignore keys they do not know. A new required
  // argument must be added here, or the routing test would meet an argument error instead of a
  // route.
  return {{"enabled", true},   {"message", "m"}, {"destDir", "/tmp"}, {"sql", "SELECT 1"},
          {"params", nlohmann::json::array()}, {"method", "all"},   {"steps", nlohmann::json::array()},
          {"secret", "s"},     {"hash", "h"},    {"version", 1},      {"printer", "p"},
          {"document", "d"},   {"bytes", {1, 2}}, {"fileName", "f"},  {"name", "n"},
          {"path", "/x"},      {"code", "c"},    {"address", "a"},    {"certSha256", "c"},
          {"deviceName", "d"}, {"id", "i"},      {"number", "n"},     {"deviceId", "d"},
          {"token", "t"},      {"choice", "c"},  {"sandbox", false},  {"open", true},
          {"summary", nlohmann::json::object()}};
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The data folder does not exist, so a command body that looks for this PC's own data finds
  // none.
  DispatcherTest()
      : state_(new_app_state(new_service_state("/nonexistent", {}, MachineId{}), nullptr, nullptr)),
        dispatcher_(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_) {}

  CommandAnswer call(const std::string& name, const nlohmann::json& args) {
    std::promise<CommandAnswer> p;
    auto f = p.get_future();
    bool found = dispatcher_.dispatch(name, args, [&p](CommandAnswer a) { p.set_value(std::move(a)); });
    // An unknown name never reaches the callback, so waiting on the future would hang; the
    // not-found text is answered here instead.
    if (!found) return {false, command_not_found_text(name)};
    return f.get();
  }

  // Replaces the role directly, without starting or stopping a counter loop, under the lock that
  // guards the mode.
  void set_mode(LanMode mode) {
    std::lock_guard lock(state_->lan->mutex);
    state_->lan->mode = std::move(mode);
  }

  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, TableHoldsExactlyTheSixtyCommands) {
  std::set<std::string> names;
  for (const auto& spec : command_table()) names.insert(std::string(spec.name));
  EXPECT_EQ(command_table().size(), 60u);
  // Both counts must be 60: a name entered twice would shrink the set while the table kept its
  // size.
  EXPECT_EQ(names.size(), 60u);
  for (const char* n : {"startup", "db_query", "db_batch", "transfer_request_cancel", "clock_offset"}) {
    EXPECT_TRUE(names.count(n)) << n;
  }
}

TEST_F(DispatcherTest, ArgumentErrorsAreExactPlainTextsAndStopBeforeRouting) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* text;
  };
  // The numbers sit just outside their types: 9223372036854775808 is one more than the largest
  // signed 64-bit value, and 256 and -1 are the nearest values a byte cannot hold. The first case
  // lacks more than sql, yet the text names sql.
  const Case cases[] = {
      {"db_query", nlohmann::json::object(),
       "invalid args `sql` for command `db_query`: command db_query missing required key sql"},
      {"autostart_set", {{"enabled", "true"}},
       "invalid args `enabled` for command `autostart_set`: invalid type: string \"true\", expected a boolean"},
      {"tax_rules_mark_applied", {{"version", 3.5}},
       "invalid args `version` for command `tax_rules_mark_applied`: invalid type: floating point `3.5`, expected i64"},
      {"tax_rules_mark_applied", {{"version", 9223372036854775808ull}},
       "invalid args `version` for command `tax_rules_mark_applied`: invalid value: integer `9223372036854775808`, expected i64"},
      {"print_raw", {{"printer", "p"}, {"document", "d"}, {"bytes", {1, 256}}},
       "invalid args `bytes` for command `print_raw`: invalid value: integer `256`, expected u8"},
      {"print_raw", {{"printer", "p"}, {"document", "d"}, {"bytes", {-1}}},
       "invalid args `bytes` for command `print_raw`: invalid value: integer `-1`, expected u8"},
      {"print_raw", {{"printer", "p"}, {"document", "d"}, {"bytes", {"a"}}},
       "invalid args `bytes` for command `print_raw`: invalid type: string \"a\", expected u8"},
      // save_file reads its arguments from their text as it streams by, in the same words.
      {"save_file", {{"fileName", "f"}, {"bytes", {1, 256}}},
       "invalid args `bytes` for command `save_file`: invalid value: integer `256`, expected u8"},
      {"save_file", {{"fileName", "f"}, {"bytes", {-1}}},
       "invalid args `bytes` for command `save_file`: invalid value: integer `-1`, expected u8"},
      {"save_file", {{"fileName", "f"}, {"bytes", {"a"}}},
       "invalid args `bytes` for command `save_file`: invalid type: string \"a\", expected u8"},
      {"save_file", {{"bytes", {1}}},
       "invalid args `fileName` for command `save_file`: command save_file missing required key fileName"},
      {"db_query", {{"sql", "x"}, {"params", nlohmann::json::array()}, {"method", "All"}},
       "invalid args `method` for command `db_query`: unknown variant `All`, expected one of `all`, `get`, `run`, `values`"},
      {"verify_recovery_code", {{"code", 5}},
       "invalid args `code` for command `verify_recovery_code`: invalid type: integer `5`, expected a string"},
  };
  testing::LinkFixture main_pc;
  ASSERT_NO_FATAL_FAILURE(main_pc.start());
  ASSERT_NO_FATAL_FAILURE(main_pc.connect());
  // The PC is a connected counter here, so db_query and verify_recovery_code would go to the main
  // PC if routing came before decoding.
  set_mode(LanCounter{main_pc.shared_link()});
  for (const Case& c : cases) {
    CommandAnswer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.text);
  }
  // These two calls come from connecting. Nothing after them means that every bad call stopped on
  // the counter.
  EXPECT_EQ(main_pc.hub().operations(), (std::vector<std::string>{"authenticate", "hello"}));
}

TEST_F(DispatcherTest, UnknownOrMiscasedNamesAreNotFound) {
  std::promise<CommandAnswer> never;
  // Names match exactly, including case and a trailing space. On a miss, dispatch returns false
  // and does not call back, so a caller must not wait for an answer.
  EXPECT_FALSE(dispatcher_.dispatch("App_Info", {}, [](CommandAnswer) { FAIL(); }));
  EXPECT_FALSE(dispatcher_.dispatch("app_info ", {}, [](CommandAnswer) { FAIL(); }));
  EXPECT_EQ(command_not_found_text("App_Info"), "Command App_Info not found");
}

TEST_F(DispatcherTest, ExtraKeysAndNegativeIntegersPass) {
  // -1 is a valid i64, and the unknown key is ignored rather than refused.
  CommandAnswer a = call("tax_rules_mark_applied", {{"version", -1}, {"unexpected", true}});
  EXPECT_FALSE(a.ok);
  // The arguments decoded and the body ran: it found no book on this PC.
  EXPECT_EQ(a.value["code"], "TAX_RULES_MISSING");
  EXPECT_EQ(a.value["message"], "this computer has no tax rulebook yet");
}

TEST_F(DispatcherTest, LanModeAndStatusFollowThePcsRole) {
  EXPECT_EQ(call("lan_mode", {}).value, "single");
  EXPECT_EQ(call("lan_status", {}).value.dump(), R"({"mode":"single"})");
  // An unpaired PC is still a counter to lan_mode; lan_status tells the difference and hands on
  // the stored reason.
  set_mode(LanUnpaired{"the pairing was removed"});
  EXPECT_EQ(call("lan_mode", {}).value, "counter");
  EXPECT_EQ(call("lan_status", {}).value.dump(), R"({"mode":"unpaired","error":"the pairing was removed"})");
}

TEST_F(DispatcherTest, AThrowingBodyAnswersIoError) {
  // A command made by hand and given straight to run(), since the table has none that is sure to
  // throw. Decoding succeeds and the returned body throws, so this tests the guard around the
  // body, not the one around its arguments.
  CommandSpec spec{"boom", CounterRoute::Local, ForwardRoute::None, ThreadKind::Async,
                   [](const CommandArgs&, const CommandContext&) -> ArgResult<CommandBody> {
                     return CommandBody([]() -> CommandResult { throw std::runtime_error("disk gone"); });
                   }};
  CommandAnswer a = dispatcher_.run(spec, nlohmann::json::object());
  EXPECT_FALSE(a.ok);
  // The exception's text is kept after "io error: ", so the caller still learns the cause.
  EXPECT_EQ(a.value.dump(), R"({"code":"IO_ERROR","message":"io error: disk gone"})");
}

TEST_F(DispatcherTest, EnvelopeKeepsTheValueAsIs) {
  // A null result keeps its "ok" key, so success without a value still differs from an error.
  // Plain error text stays a JSON string and is not turned into an object.
  EXPECT_EQ(answer_envelope({true, nullptr}), R"({"ok":null})");
  EXPECT_EQ(answer_envelope({false, "plain text"}), R"({"err":"plain text"})");
}

// A paired counter: the dispatcher's router answers with a real link to a scripted main PC
// over TLS on 127.0.0.1, which records what reached it.
class CounterDispatcherTest : public DispatcherTest {
 protected:
  void SetUp() override {
    // A failed ASSERT inside start() or connect() leaves only that helper; this wrapper makes it
    // end the setup too.
    ASSERT_NO_FATAL_FAILURE(main_pc_.start());
    ASSERT_NO_FATAL_FAILURE(main_pc_.connect());
    set_mode(LanCounter{main_pc_.shared_link()});
  }

  // The main PC's calls after the hello.
  std::vector<lan_testing::FakeCall> reached() {
    auto calls = main_pc_.hub().calls();
    std::vector<lan_testing::FakeCall> out;
    for (auto& c : calls) {
      // Connecting makes these two calls itself. Leaving them out lets tests count the calls their
      // own commands caused.
      if (c.operation != "authenticate" && c.operation != "hello") out.push_back(std::move(c));
    }
    return out;
  }

  testing::LinkFixture main_pc_;
};

// Which commands ask the router on a counter, and what a paired and an unpaired counter do
// with them: forward to the main PC, or refuse. Every other command runs here without asking.
TEST_F(CounterDispatcherTest, EveryCommandIsForwardedRefusedOrRunHereAsTheRoutingTablesSay) {
  // Maps each forwarded command to the operation it uses on the main PC: the two database commands
  // have their own, the others share "call" and name themselves inside it.
  const std::map<std::string, std::string> forwarded = {
      {"db_query", "query"},         {"db_batch", "batch"},        {"list_backups", "call"},
      {"cloud_status", "call"},      {"create_backup", "call"},    {"cloud_sync_now", "call"},
      {"cloud_backup_now", "call"},  {"verify_recovery_code", "call"}, {"fiscal_connection", "call"}};
  const std::set<std::string> refused = {
      "lan_retry_hub",     "lan_pairing_code",      "lan_cancel_pairing",   "lan_counters_seen",
      "escrow_status",     "escrow_request",        "restore_backup",       "copy_backup",
      "backup_before_update", "issue_recovery_code", "verify_reset_code",   "tax_rules_get",
      "tax_rules_sync",    "tax_rules_mark_applied", "cloud_link",          "cloud_restore",
      "cloud_retry_parked", "fiscal_resend",        "fiscal_mark_accepted", "fiscal_test_connection",
      "fiscal_token_status", "fiscal_switch_to_live", "fiscal_set_token",   "client_branches",
      "transfers_inbox",   "transfer_claim",        "transfer_complete",    "transfer_request_cancel"};
  ASSERT_EQ(refused.size(), 28u);
  // An answer every call command takes: fiscal_connection reads the main PC's record back.
  main_pc_.hub().set("call", lan_testing::FakeBehaviour{.value = nlohmann::ordered_json::object()});
  const std::string main_pc_only = R"({"code":"MAIN_PC_ONLY","message":"This is done on the main PC"})";
  const std::string not_paired =
      R"x({"code":"LAN_NOT_PAIRED","message":"This counter must be paired with the main PC again (the pairing was removed)"})x";
  std::size_t local = 0;
  for (const auto& spec : command_table()) {
    const std::string name(spec.name);
    SCOPED_TRACE(name);
    if (auto f = forwarded.find(name); f != forwarded.end()) {
      EXPECT_EQ(spec.route, CounterRoute::Forward);
      // Forwarding waits on the network, so a forwarded command must be marked for one of these
      // two thread kinds.
      EXPECT_EQ(spec.thread == ThreadKind::ForwardOnBlocking || spec.thread == ThreadKind::Costly, true);
      // The round before may have left the PC unpaired, so the paired role is set again before
      // each call.
      set_mode(LanCounter{main_pc_.shared_link()});
      const auto before = reached().size();
      CommandAnswer a = call(name, valid_args());
      EXPECT_TRUE(a.ok) << a.value.dump();
      auto after = reached();
      // Exactly one more call: the command was sent, and sent once.
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(after.back().operation, f->second);
      set_mode(LanUnpaired{"the pairing was removed"});
      // The text in brackets is the reason stored in LanUnpaired, so the user sees why the pairing
      // is gone.
      EXPECT_EQ(call(name, valid_args()).value.dump(), not_paired);
    } else if (refused.count(name)) {
      EXPECT_EQ(spec.route, CounterRoute::MainPcOnly);
      set_mode(LanCounter{main_pc_.shared_link()});
      EXPECT_EQ(call(name, valid_args()).value.dump(), main_pc_only);
      set_mode(LanUnpaired{"the pairing was removed"});
      // For these commands the main-PC refusal comes before the pairing question, so pairing again
      // is not suggested where it would not help.
      EXPECT_EQ(call(name, valid_args()).value.dump(), main_pc_only);
    } else {
      ++local;
      // Commands that run here are checked by their route alone and are not called, since their
      // bodies would act on the computer running the test.
      EXPECT_TRUE(spec.route == CounterRoute::Local || (name == "startup" && spec.route == CounterRoute::Self));
    }
  }
  // 9 forwarded, 28 refused and 23 local make up the table's 60. A new command changes one of
  // these counts and has to be placed on purpose.
  EXPECT_EQ(local, 23u);
  EXPECT_EQ(reached().size(), forwarded.size());  // the refusals sent nothing
}

// The link reads the main PC's answer into a key-sorted value; the counter answers the record
// in its own key order again, as the main PC wrote it, and refuses an answer that is no record.
TEST_F(CounterDispatcherTest, FiscalConnectionAnswersTheMainPcsRecordInItsOwnOrder) {
  // The keys are deliberately not in alphabetical order: sorted, the record would begin with
  // needsKelvo, so a lost order shows in the comparison below.
  const std::string record =
      R"({"stage":"sandbox","sandbox":true,"needsKelvo":false,"rulebookVersion":4,"softwareRegistrationNo":"REG-9"})";
  main_pc_.hub().set("call", lan_testing::FakeBehaviour{.value = nlohmann::ordered_json::parse(record)});
  CommandAnswer a = call("fiscal_connection", nlohmann::json::object());
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value.dump(), record);

  // The stage must be text. A number there makes the answer unreadable as a record, and the
  // counter reports an error instead of passing it on.
  main_pc_.hub().set("call", lan_testing::FakeBehaviour{.value = nlohmann::ordered_json::parse(R"({"stage":5})")});
  a = call("fiscal_connection", nlohmann::json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value["code"], "IO_ERROR");
}

TEST_F(CounterDispatcherTest, ForwardedCallsCarryOnlyTheirOwnArguments) {
  for (const char* name : {"list_backups", "cloud_status", "create_backup", "cloud_sync_now", "cloud_backup_now",
                           "verify_recovery_code", "fiscal_connection"}) {
    SCOPED_TRACE(name);
    main_pc_.hub().set("call", lan_testing::FakeBehaviour{.value = nlohmann::ordered_json::object()});
    ASSERT_TRUE(call(name, valid_args()).ok);
    // valid_args() offers many keys, but a command sends just the ones it decodes: the code for
    // verify_recovery_code, and null for the six that take none.
    const std::string args = std::string(name) == "verify_recovery_code" ? R"({"code":"c"})" : "null";
    EXPECT_EQ(reached().back().received, R"({"command":")" + std::string(name) + R"(","args":)" + args + "}");
  }
  // A query and a plan arrive decoded: the statement, its values and method; the steps.
  ASSERT_TRUE(call("db_query", {{"sql", "SELECT ?1"}, {"params", {1, "a"}}, {"method", "values"}}).ok);
  EXPECT_EQ(nlohmann::json::parse(reached().back().received),
            nlohmann::json::parse(R"({"sql":"SELECT ?1","params":[1,"a"],"method":"values"})"));
  main_pc_.hub().set("batch", lan_testing::FakeBehaviour{.value = nlohmann::ordered_json::parse("[1,0]")});
  // The two steps use the two accepted forms: an object without params, and an array of statement,
  // params and expected changes. Both arrive as objects; the missing params become an empty list,
  // and the null expectChanges is left out.
  CommandAnswer counts = call("db_batch", {{"steps", {{{"sql", "UPDATE a SET b = 1"}, {"expectChanges", 1}},
                                                      {"DELETE FROM c WHERE d = ?1", {5}, nullptr}}}});
  ASSERT_TRUE(counts.ok) << counts.value.dump();
  EXPECT_EQ(counts.value.dump(), "[1,0]");
  EXPECT_EQ(nlohmann::json::parse(reached().back().received)["steps"],
            nlohmann::json::parse(R"([{"sql":"UPDATE a SET b = 1","params":[],"expectChanges":1},)"
                                  R"({"sql":"DELETE FROM c WHERE d = ?1","params":[5]}])"));
}

// The settled three (and save_file) run their own bodies on a counter, asking nobody.
TEST_F(CounterDispatcherTest, AutostartNetworkTimeAndSaveFileRunOnTheCounterItself) {
  char tmpl[] = "/tmp/qiv-counter-local-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path root = tmpl;
  // The environment belongs to the whole process, so the old values are kept and put back at the
  // end. An empty optional marks a variable that was not set, which must be unset again rather
  // than made empty.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"QIV_DATA_DIR", "XDG_CONFIG_HOME", "HOME"}) {
    const char* v = std::getenv(name);
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  ::setenv("QIV_DATA_DIR", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);

  // Stands in for the save dialog. No choice means that the user cancelled, which save_file treats
  // as success and not as a failure.
  struct Cancelled final : SaveLocations {
    Result<std::optional<SaveChoice>, AppError> choose(const SaveRequest&) override {
      return std::optional<SaveChoice>();
    }
  };
  auto services = std::make_shared<CommandServices>();
  services->install_path = "/opt/quorvex/qiv-pos";
  services->save_locations = std::make_shared<Cancelled>();
  // Nobody answers at the discard port: the probe finds no time, quickly, off the network.
  services->test_settings = {{"networkTime", {{"sites", {"https://127.0.0.1:9/"}}, {"timeoutMs", 500}}}};
  // A second dispatcher with these services, on the same state: the PC is still the paired counter
  // from SetUp, so a wrongly forwarded command would show up in reached().
  Dispatcher local(CommandContext{state_, services}, runtime_);
  auto run = [&](const char* name, const nlohmann::json& args) {
    return local.run(*find_command(name), args);
  };

  EXPECT_EQ(run("autostart_get", nlohmann::json::object()).value, false);
  CommandAnswer on = run("autostart_set", {{"enabled", true}});
  EXPECT_TRUE(on.ok) << on.value.dump();
  EXPECT_EQ(on.value, true);
  // The entry lands under the temporary XDG_CONFIG_HOME, so the user's real autostart folder is
  // left alone.
  EXPECT_TRUE(std::filesystem::exists(root / "config" / "autostart" / "com.kelvo.pharmacypos.desktop"));
  EXPECT_EQ(run("autostart_get", nlohmann::json::object()).value, true);
  CommandAnswer time = run("network_time", nlohmann::json::object());
  EXPECT_TRUE(time.ok) << time.value.dump();
  // Finding no time is a normal result: the command succeeds with null.
  EXPECT_EQ(time.value, nullptr);
  CommandAnswer saved_file = run("save_file", {{"fileName", "report.csv"}, {"bytes", {104, 105}}});
  EXPECT_TRUE(saved_file.ok) << saved_file.value.dump();
  EXPECT_TRUE(reached().empty());

  for (const auto& [name, value] : saved) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

TEST_F(CounterDispatcherTest, StartupAndTheLanStatusAreThePairedCountersOwn) {
  // There is no data folder to read a store from, and the main PC is not asked, so the store id
  // comes from what the counter already holds of its pairing.
  EXPECT_EQ(call("startup", nlohmann::json::object()).value.dump(), R"({"status":"ready","storeId":"store-1"})");
  CommandAnswer status = call("lan_status", nlohmann::json::object());
  ASSERT_TRUE(status.ok);
  // The first key shows that the order is kept: in a sorted object, "connected" would come before
  // "mode".
  EXPECT_EQ(status.value.begin().key(), "mode");
  EXPECT_EQ(status.value["mode"], "counter");
  EXPECT_EQ(status.value["connected"], true);
  EXPECT_EQ(status.value["mainName"], "Main PC");
  // An exact count, so adding or dropping a status field fails here until this number is changed
  // with it.
  EXPECT_EQ(status.value.size(), 14u);
  EXPECT_EQ(call("lan_mode", nlohmann::json::object()).value, "counter");
  EXPECT_TRUE(reached().empty());
}

TEST_F(CounterDispatcherTest, ForwardedCostlyCommandTakesNoCostlySlot) {
  // The main PC does the hashing; the counter only waits on the network.
  for (std::ptrdiff_t i = 0; i < kCostlyAtOnce; ++i) runtime_.costly_slots.acquire();
  auto answer = std::async(std::launch::async, [this] { return call("verify_recovery_code", valid_args()); });
  // A generous bound only so a regression fails instead of hanging the run.
  bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Released before the assertion: the future from std::async waits for its task when destroyed,
  // so a call stuck on a slot would otherwise hang the test instead of failing it.
  runtime_.costly_slots.release(kCostlyAtOnce);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get().value, false);  // the main PC's null is no boolean
  ASSERT_EQ(reached().size(), 1u);
  EXPECT_EQ(reached()[0].operation, "call");
}

TEST_F(CounterDispatcherTest, ACountersRecoveryCheckIsTrueOnlyForTheMainPcsTrue) {
  // Only a JSON true confirms the code. The text "true" and the number 1 must not pass, and every
  // other value is answered as a plain false, still as a success.
  const std::pair<nlohmann::ordered_json, bool> cases[] = {
      {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}, {nlohmann::ordered_json::object(), false},
  };
  for (const auto& [from_main, expected] : cases) {
    SCOPED_TRACE(from_main.dump());
    main_pc_.hub().set("call", lan_testing::FakeBehaviour{.value = from_main});
    CommandAnswer a = call("verify_recovery_code", {{"code", "ABCD"}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    EXPECT_EQ(a.value, expected);
  }
  // An error from the main PC is not a wrong code: it must come through with its own code and
  // message instead of becoming false.
  main_pc_.hub().set("call", lan_testing::FakeBehaviour{
                                 .error = LanError{"LAN_NOT_READY", "The main PC is starting. Try again in a moment."}});
  CommandAnswer failed = call("verify_recovery_code", {{"code", "ABCD"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value.dump(), R"({"code":"LAN_NOT_READY","message":"The main PC is starting. Try again in a moment."})");
  // Other forwarded calls still hand the main PC's value back as it is.
  main_pc_.hub().set("call", lan_testing::FakeBehaviour{.value = "from-main"});
  EXPECT_EQ(call("cloud_status", {}).value, "from-main");
}

}  // namespace
}  // namespace qiv
