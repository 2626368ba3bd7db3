#include "apps/pos/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "apps/pos/command_services.h"
#include "libs/core/counter_routes.h"

namespace qiv {
namespace {

// A counter's link that records what reached the main PC and answers a fixed value, or the
// call answer a test set.
class FakeLink : public CounterLink {
 public:
  Result<nlohmann::json, AppError> forward_query(const nlohmann::json&, const nlohmann::json&,
                                                 const nlohmann::json&) override {
    calls.push_back("query");
    return nlohmann::json("from-main");
  }
  Result<nlohmann::json, AppError> forward_batch(const nlohmann::json&) override {
    calls.push_back("batch");
    return nlohmann::json("from-main");
  }
  Result<nlohmann::json, AppError> forward_call(const std::string& command,
                                                const nlohmann::json&) override {
    calls.push_back("call:" + command);
    if (call_answer) return *call_answer;
    return nlohmann::json("from-main");
  }
  std::int64_t tick(std::int64_t) override { return 1000; }
  std::string store_id() const override { return "store-1"; }
  std::vector<std::string> calls;
  std::optional<Result<nlohmann::json, AppError>> call_answer;
};

// Arguments that decode for every command of the table.
nlohmann::json valid_args() {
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
  DispatcherTest()
      : state_(new_app_state(new_service_state("/nonexistent", {}, MachineId{}), nullptr, nullptr)),
        dispatcher_(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_) {}

  CommandAnswer call(const std::string& name, const nlohmann::json& args) {
    std::promise<CommandAnswer> p;
    auto f = p.get_future();
    bool found = dispatcher_.dispatch(name, args, [&p](CommandAnswer a) { p.set_value(std::move(a)); });
    if (!found) return {false, command_not_found_text(name)};
    return f.get();
  }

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
  EXPECT_EQ(names.size(), 60u);
  for (const char* n : {"startup", "db_query", "db_batch", "transfer_request_cancel", "clock_offset"}) {
    EXPECT_TRUE(names.count(n)) << n;
  }
}

TEST_F(DispatcherTest, RoutesEveryCommandByModeAndClass) {
  auto link = std::make_shared<FakeLink>();
  for (const auto& spec : command_table()) {
    std::string name(spec.name);
    SCOPED_TRACE(name);
    int cls = classify_counter_command(name);

    set_mode(LanSingle{});
    EXPECT_EQ(route_command_on_counter(*state_, name).kind, RouteDecision::Kind::Local);

    set_mode(LanCounter{link});
    RouteDecision paired = route_command_on_counter(*state_, name);
    set_mode(LanUnpaired{"the pairing was removed"});
    RouteDecision unpaired = route_command_on_counter(*state_, name);
    if (cls == 0) {
      EXPECT_EQ(paired.kind, RouteDecision::Kind::Local);
      EXPECT_EQ(unpaired.kind, RouteDecision::Kind::Local);
    } else if (cls == 1) {
      EXPECT_EQ(paired.kind, RouteDecision::Kind::Forward);
      ASSERT_EQ(unpaired.kind, RouteDecision::Kind::Refuse);
      EXPECT_EQ(unpaired.error->code, "LAN_NOT_PAIRED");
      EXPECT_EQ(unpaired.error->message,
                "This counter must be paired with the main PC again (the pairing was removed)");
    } else {
      ASSERT_EQ(paired.kind, RouteDecision::Kind::Refuse);
      EXPECT_EQ(paired.error->code, "MAIN_PC_ONLY");
      EXPECT_EQ(unpaired.error->code, "MAIN_PC_ONLY");
    }
  }
}

TEST_F(DispatcherTest, PairedCounterForwardsOverTheRightRoute) {
  auto link = std::make_shared<FakeLink>();
  set_mode(LanCounter{link});
  EXPECT_EQ(call("db_query", valid_args()).value, "from-main");
  EXPECT_EQ(call("db_batch", valid_args()).value, "from-main");
  EXPECT_EQ(call("cloud_status", valid_args()).value, "from-main");
  CommandAnswer refused = call("fiscal_connection", valid_args());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.dump(), R"({"code":"MAIN_PC_ONLY","message":"This is done on the main PC"})");
  EXPECT_EQ(link->calls, (std::vector<std::string>{"query", "batch", "call:cloud_status"}));
}

TEST_F(DispatcherTest, ForwardedCostlyCommandTakesNoCostlySlot) {
  // The main PC does the hashing; the counter only waits on the network.
  auto link = std::make_shared<FakeLink>();
  set_mode(LanCounter{link});
  for (std::ptrdiff_t i = 0; i < kCostlyAtOnce; ++i) runtime_.costly_slots.acquire();
  auto answer = std::async(std::launch::async, [this] { return call("verify_recovery_code", valid_args()); });
  // A generous bound only so a regression fails instead of hanging the run.
  bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  runtime_.costly_slots.release(kCostlyAtOnce);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get().value, false);  // the main PC's text is no boolean
  EXPECT_EQ(link->calls, std::vector<std::string>{"call:verify_recovery_code"});
}

TEST_F(DispatcherTest, ACountersRecoveryCheckIsTrueOnlyForTheMainPcsTrue) {
  auto link = std::make_shared<FakeLink>();
  set_mode(LanCounter{link});
  const std::pair<nlohmann::json, bool> cases[] = {
      {true, true}, {false, false}, {"true", false}, {1, false}, {nullptr, false}, {nlohmann::json::object(), false},
  };
  for (const auto& [from_main, expected] : cases) {
    SCOPED_TRACE(from_main.dump());
    link->call_answer = Result<nlohmann::json, AppError>(from_main);
    CommandAnswer a = call("verify_recovery_code", {{"code", "ABCD"}});
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, expected);
  }
  AppError timed_out{"LAN_TIMED_OUT", "The main PC did not answer in time."};
  link->call_answer = Result<nlohmann::json, AppError>(err(timed_out));
  CommandAnswer failed = call("verify_recovery_code", {{"code", "ABCD"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value["code"], "LAN_TIMED_OUT");
  // Other forwarded calls still hand the main PC's value back as it is.
  link->call_answer = Result<nlohmann::json, AppError>(nlohmann::json("from-main"));
  EXPECT_EQ(call("cloud_status", {}).value, "from-main");
}

TEST_F(DispatcherTest, ArgumentErrorsAreExactPlainTextsAndStopBeforeRouting) {
  struct Case {
    const char* command;
    nlohmann::json args;
    const char* text;
  };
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
  auto link = std::make_shared<FakeLink>();
  set_mode(LanCounter{link});
  for (const Case& c : cases) {
    CommandAnswer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.text);
  }
  EXPECT_TRUE(link->calls.empty());
}

TEST_F(DispatcherTest, UnknownOrMiscasedNamesAreNotFound) {
  std::promise<CommandAnswer> never;
  EXPECT_FALSE(dispatcher_.dispatch("App_Info", {}, [](CommandAnswer) { FAIL(); }));
  EXPECT_FALSE(dispatcher_.dispatch("app_info ", {}, [](CommandAnswer) { FAIL(); }));
  EXPECT_EQ(command_not_found_text("App_Info"), "Command App_Info not found");
}

TEST_F(DispatcherTest, ExtraKeysAndNegativeIntegersPass) {
  CommandAnswer a = call("tax_rules_mark_applied", {{"version", -1}, {"unexpected", true}});
  EXPECT_FALSE(a.ok);
  // The arguments decoded and the body ran: it found no book on this PC.
  EXPECT_EQ(a.value["code"], "TAX_RULES_MISSING");
  EXPECT_EQ(a.value["message"], "this computer has no tax rulebook yet");
}

TEST_F(DispatcherTest, LanModeAndStatusFollowThePcsRole) {
  EXPECT_EQ(call("lan_mode", {}).value, "single");
  EXPECT_EQ(call("lan_status", {}).value.dump(), R"({"mode":"single"})");
  set_mode(LanUnpaired{"the pairing was removed"});
  EXPECT_EQ(call("lan_mode", {}).value, "counter");
  EXPECT_EQ(call("lan_status", {}).value.dump(), R"({"mode":"unpaired","error":"the pairing was removed"})");
}

TEST_F(DispatcherTest, AThrowingBodyAnswersIoError) {
  CommandSpec spec{"boom", CounterRoute::Local, ForwardRoute::None, ThreadKind::Async,
                   [](const CommandArgs&, const CommandContext&) -> ArgResult<CommandBody> {
                     return CommandBody([]() -> CommandResult { throw std::runtime_error("disk gone"); });
                   }};
  CommandAnswer a = dispatcher_.run(spec, nlohmann::json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value.dump(), R"({"code":"IO_ERROR","message":"io error: disk gone"})");
}

TEST_F(DispatcherTest, EnvelopeKeepsTheValueAsIs) {
  EXPECT_EQ(answer_envelope({true, nullptr}), R"({"ok":null})");
  EXPECT_EQ(answer_envelope({false, "plain text"}), R"({"err":"plain text"})");
}

}  // namespace
}  // namespace qiv
