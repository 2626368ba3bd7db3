// The transfer commands' own steps, in process: the watch signal's timers and wake flag, the
// cloud client required before anything is touched, and arguments refused by the channel.
// Their bodies against a store and the backend's stand-in are libs/core's tests; through the
// serve host, e2e/tests/transfer_commands.test.mjs.
#include "apps/pos/commands/transfer_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/pos/command_spec.h"
#include "libs/core/common/clock.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

class TransferCommandsTest : public ::testing::Test {
 protected:
  // The prepared body's answer, or the argument text as {"args": text}.
  Json run(const std::string& name, const Json& args) {
    const CommandSpec* spec = find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    auto body = spec->prepare(CommandArgs(name, args), CommandContext{app_, nullptr});
    if (!body.ok()) return Json{{"args", body.error()}};
    auto answer = body.value()();
    if (!answer.ok()) return Json{{"code", answer.error().code}};
    return Json::parse(answer.value().dump());
  }
  DbState& db() { return app_->db->state; }
  bool woken() { return app_->cloud_wake->exchange(false); }

  // No database open and no cloud client: a PC before its store is opened, in a build
  // without cloud settings.
  std::shared_ptr<AppState> app_ = new_app_state(new_service_state("/nonexistent", {}, MachineId{}), nullptr, nullptr);
};

TEST_F(TransferCommandsTest, WatchingMakesTheInboxDueAtOnceAndClosingPutsItAMinuteOffBothWaking) {
  db().transfer_next_sync_at = 123;
  db().transfer_inbox_refresh_at = 456;
  db().transfer_inbox_empty_fetches = 10;
  EXPECT_EQ(run("transfers_watch", {{"open", true}}), nullptr);
  EXPECT_TRUE(db().transfers_watched);
  EXPECT_EQ(db().transfer_next_sync_at, 0);
  EXPECT_EQ(db().transfer_inbox_refresh_at, 0);
  EXPECT_EQ(db().transfer_inbox_empty_fetches, 0u);
  EXPECT_TRUE(woken());

  // Closed: a refresh more than a minute ahead stays; an earlier one moves to now + 60 s.
  const std::int64_t far = now_ms() + 600'000;
  db().transfer_inbox_refresh_at = far;
  db().transfer_next_sync_at = 789;
  EXPECT_EQ(run("transfers_watch", {{"open", false}}), nullptr);
  EXPECT_FALSE(db().transfers_watched);
  EXPECT_EQ(db().transfer_inbox_refresh_at, far);
  EXPECT_EQ(db().transfer_next_sync_at, 789);
  EXPECT_TRUE(woken());

  db().transfer_inbox_refresh_at = 456;
  const std::int64_t before = now_ms();
  EXPECT_EQ(run("transfers_watch", {{"open", false}}), nullptr);
  const std::int64_t after = now_ms();
  EXPECT_GE(db().transfer_inbox_refresh_at, before + 60'000);
  EXPECT_LE(db().transfer_inbox_refresh_at, after + 60'000);
  EXPECT_TRUE(woken());
}

TEST_F(TransferCommandsTest, WithoutACloudClientTheCloudsCommandsStopBeforeTheDatabase) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"transfer_claim", {{"id", "t-1"}}},
      {"transfer_complete", {{"id", "t-1"}, {"summary", nullptr}}},
      {"transfer_request_cancel", {{"id", "t-1"}}},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(run(name, args), Json({{"code", "CLOUD_NOT_CONFIGURED"}})) << name;
  }
  // The branch list falls back on the kept list, which a closed store does not have.
  EXPECT_EQ(run("client_branches", Json::object()), Json({{"code", "CLOUD_NOT_LINKED"}}));
  EXPECT_EQ(run("transfers_inbox", Json::object()), Json({{"code", "DATABASE_LOCKED"}}));
  EXPECT_FALSE(woken());
}

TEST_F(TransferCommandsTest, ArgumentsOfAnotherTypeAreRefusedByTheChannelNotTheCommand) {
  const std::vector<std::pair<std::string, Json>> calls = {
      {"transfer_claim", Json::object()},
      {"transfer_claim", {{"id", 5}}},
      {"transfer_complete", {{"id", "t-1"}}},
      {"transfer_request_cancel", {{"id", nullptr}}},
      {"transfers_watch", {{"open", "yes"}}},
  };
  for (const auto& [name, args] : calls) {
    const Json answer = run(name, args);
    ASSERT_TRUE(answer.contains("args")) << name << " " << args.dump() << ": " << answer.dump();
    EXPECT_EQ(answer["args"].get<std::string>().rfind("invalid args `", 0), 0u) << answer.dump();
    EXPECT_NE(answer["args"].get<std::string>().find("for command `" + name + "`"), std::string::npos);
  }
}

}  // namespace
}  // namespace qiv
