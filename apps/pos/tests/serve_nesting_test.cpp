// The real program in serve mode against request bodies nested deeper than any page call:
// refused as a body that is not JSON, before any command runs, and the program answers on.
// Values and statements that reach a command but are too long are repeated only in part.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "apps/pos/tests/support/spawned_program.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::call_command;
using testing::call_command_text;
using testing::Sandbox;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::string kNotJson = "the request body is not JSON";
const std::string kEllipsis = "\u2026";

// `count` arrays one inside the other, around `inner`.
std::string arrays(std::size_t count, const std::string& inner = "") {
  return std::string(count, '[') + inner + std::string(count, ']');
}

// `count` objects one inside the other, each the only member of the one around it.
std::string objects(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += R"({"a":)";
  return text + "1" + std::string(count, '}');
}

// A db_query body whose params add `levels` arrays under the body object (level 1).
std::string query_body(std::size_t levels) {
  return R"({"sql":"SELECT ?","method":"all","params":)" + arrays(levels, "1") + "}";
}

json query_args(const std::string& sql, const json& params, const std::string& method) {
  return {{"sql", sql}, {"params", params}, {"method", method}};
}

json envelope(const testing::HttpAnswer& answer) { return json::parse(answer.body, nullptr, false); }

class ServeNesting : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> args = {"--serve", "--port", "0"};
    program_ = std::make_unique<SpawnedProgram>(test_executable(), args, box_.env());
    auto at = testing::wait_for_serve_address(*program_);
    ASSERT_TRUE(at) << "no serve line; stderr: " << program_->error_output();
    at_ = *at;
  }

  void TearDown() override {
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait_exit(), 0) << program_->error_output();
  }

  Sandbox box_;
  std::unique_ptr<SpawnedProgram> program_;
  ServeAddress at_;
};

TEST_F(ServeNesting, DeepBodiesAreRefusedAndTheProgramAnswersOn) {
  struct Case {
    std::string name;
    std::string command;
    std::string body;
  };
  const Case refused[] = {
      {"params nested 70,000 deep", "db_query", query_body(70'000)},
      {"steps nested 150,000 deep", "db_batch", R"({"steps":)" + arrays(150'000) + "}"},
      {"a summary nested 70,000 deep", "transfer_complete",
       R"({"id":"t1","summary":)" + arrays(70'000) + "}"},
      {"128 levels", "db_query", query_body(127)},
      {"128 levels of objects", "app_info", objects(128)},
      {"arrays never closed", "db_query", R"({"params":)" + std::string(70'000, '[')},
      {"a NUL and more after the value", "app_info", std::string("{}\0{\"x\":1}", 10)},
  };
  for (const Case& c : refused) {
    auto answer = call_command_text(at_, c.command, c.body);
    EXPECT_EQ(answer.status, 400) << c.name;
    EXPECT_EQ(answer.body, kNotJson) << c.name;
  }

  // 127 levels still reach the commands, which answer as they would any body.
  auto query = call_command_text(at_, "db_query", query_body(126));
  EXPECT_EQ(query.status, 200) << query.body;
  EXPECT_TRUE(envelope(query).contains("err")) << query.body;  // no store is open
  auto batch = call_command_text(at_, "db_batch", R"({"steps":)" + arrays(126) + "}");
  EXPECT_EQ(batch.status, 200) << batch.body;
  EXPECT_TRUE(envelope(batch).contains("err")) << batch.body;  // its step is no [sql, params, expectChanges]

  auto info = call_command(at_, "app_info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(envelope(info)["ok"]["version"], "0.2.4") << info.body;
}

TEST_F(ServeNesting, LongValuesAndStatementsAreRepeatedOnlyInPart) {
  ASSERT_EQ(envelope(call_command(at_, "startup"))["ok"]["status"], "noStore");

  // A parameter reaching the 127th level is refused by the bridge, which shows its start.
  auto deep = envelope(call_command_text(at_, "db_query", query_body(126)));
  EXPECT_EQ(deep["err"]["code"], "DB_ERROR") << deep.dump();
  EXPECT_EQ(deep["err"]["message"],
            "unsupported SQL parameter: " + std::string(125, '[') + "1" + std::string(74, ']') + kEllipsis);

  // A statement of 10 MB: the library repeats the start of the unfinished literal.
  const std::string literal(10 << 20, 'x');
  auto statement =
      envelope(call_command(at_, "db_query", query_args("SELECT '" + literal, json::array(), "all")));
  EXPECT_EQ(statement["err"]["message"],
            "database error: unrecognized token: \"'" + std::string(200 - 22, 'x') + kEllipsis)
      << statement.dump().substr(0, 400);

  // An argument of the wrong kind is named, and its text cut short.
  auto method = envelope(call_command(at_, "db_query", query_args("SELECT 1", json::array(), literal)));
  EXPECT_EQ(method["err"], "invalid args `method` for command `db_query`: unknown variant `" +
                               std::string(200, 'x') + kEllipsis +
                               "`, expected one of `all`, `get`, `run`, `values`")
      << method.dump().substr(0, 400);

  // Ordinary ones keep their whole text.
  auto plain =
      envelope(call_command(at_, "db_query", query_args("SELECT ?", json::array({json::array({1})}), "all")));
  EXPECT_EQ(plain["err"]["message"], "unsupported SQL parameter: [1]") << plain.dump();
}

}  // namespace
}  // namespace qiv
