// The raw printing commands through the real program's serve host: against the private print
// scheduler (queues A, B and C, B its default), and against the launcher's default scheduler
// socket, where nothing listens.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "apps/pos/tests/support/spawned_program.h"
#include "libs/test_support/cups_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using testing::call_command;
using testing::CupsFixture;
using testing::Sandbox;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};
const std::regex kRejected(R"(the printer rejected the job \(Windows error [1-9][0-9]*\))");

// The whole answer envelope of one call.
json answer(const ServeAddress& at, const std::string& command, const json& args) {
  auto a = call_command(at, command, args);
  EXPECT_EQ(a.status, 200) << command << ": " << a.body;
  return json::parse(a.body, nullptr, false);
}

// One scheduler for the suite; each test starts its own program pointed at it.
class PrintCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (CupsFixture::unavailable()) return;
    cups_ = std::make_unique<CupsFixture>();
    for (const char* q : {"A", "B", "C"}) cups_->add_queue(q);
    cups_->set_default("B");
  }
  static void TearDownTestSuite() { cups_.reset(); }

  void SetUp() override {
    if (auto why = CupsFixture::unavailable()) GTEST_SKIP() << *why;
    auto env = cups_->client_env();
    env.erase("HOME");  // the sandbox's own
    program_ = std::make_unique<SpawnedProgram>(test_executable(), kServeArgs, box_.env({}, env));
    auto at = testing::wait_for_serve_address(*program_);
    ASSERT_TRUE(at) << "no serve line; stderr: " << program_->error_output();
    at_ = *at;
  }

  static std::unique_ptr<CupsFixture> cups_;
  Sandbox box_;
  std::unique_ptr<SpawnedProgram> program_;
  ServeAddress at_;
};
std::unique_ptr<CupsFixture> PrintCommandsTest::cups_;

TEST_F(PrintCommandsTest, ListsTheQueuesDefaultFirstAndPrintsTheBytesAsOneJob) {
  EXPECT_EQ(answer(at_, "list_printers", json::object()), json::parse(R"({"ok":["B","A","C"]})"));

  const json bytes = {27, 64, 0, 255, 29, 86, 66, 0, 10};
  EXPECT_EQ(answer(at_, "print_raw", {{"printer", "A"}, {"document", "INV-2024-0001"}, {"bytes", bytes}}),
            json::parse(R"({"ok":null})"));
  ASSERT_TRUE(cups_->wait_for_jobs("A", 1));
  EXPECT_EQ(cups_->captured("A"), std::string("\x1b\x40\x00\xff\x1d\x56\x42\x00\x0a", 9));
  EXPECT_EQ(cups_->titles("A"), std::vector<std::string>{"INV-2024-0001"});
}

TEST_F(PrintCommandsTest, RefusalsArriveWithTheirSentencesAndPrintNothing) {
  struct Case {
    json args;
    std::string expected;  // the whole envelope
  };
  const Case cases[] = {
      {{{"printer", "Ghost"}, {"document", "d"}, {"bytes", {1}}},
       R"({"err":{"code":"PRINTER_NOT_FOUND","message":"printer not found: Ghost"}})"},
      {{{"printer", "C/x"}, {"document", "d"}, {"bytes", {1}}},
       R"({"err":{"code":"PRINTER_NOT_FOUND","message":"printer not found: C/x"}})"},
      {{{"printer", "C"}, {"document", "d"}, {"bytes", json::array()}},
       R"({"err":{"code":"PRINT_FAILED","message":"nothing to print"}})"},
      {{{"printer", "C"}, {"document", "d"}, {"bytes", {1, 256}}},
       R"({"err":"invalid args `bytes` for command `print_raw`: invalid value: integer `256`, expected u8"})"},
      {{{"printer", "C"}, {"document", "d"}, {"bytes", {"a"}}},
       R"({"err":"invalid args `bytes` for command `print_raw`: invalid type: string \"a\", expected u8"})"},
      {{{"printer", "C"}, {"bytes", {1}}},
       R"({"err":"invalid args `document` for command `print_raw`: command print_raw missing required key document"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(answer(at_, "print_raw", c.args), json::parse(c.expected));
  }
  // C runs its jobs in order: once this one is captured, any refused one would be too.
  ASSERT_EQ(answer(at_, "print_raw", {{"printer", "c"}, {"document", "After"}, {"bytes", {79, 75}}}),
            json::parse(R"({"ok":null})"));
  ASSERT_TRUE(cups_->wait_for_jobs("C", 1));
  EXPECT_EQ(cups_->titles("C"), std::vector<std::string>{"After"});
  EXPECT_EQ(cups_->captured("C"), "OK");
}

// The launchers' default keeps every other test away from this machine's scheduler: both
// commands answer PRINT_FAILED at once instead of reaching it or hanging.
TEST(PrintCommandsWithoutScheduler, BothAnswerPrintFailed) {
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env());
  auto at = testing::wait_for_serve_address(program);
  ASSERT_TRUE(at) << "no serve line; stderr: " << program.error_output();
  for (const auto& [command, args] : {std::pair<std::string, json>{"list_printers", json::object()},
                                      {"print_raw", {{"printer", "A"}, {"document", "d"}, {"bytes", {10}}}}}) {
    SCOPED_TRACE(command);
    json a = answer(*at, command, args);
    ASSERT_TRUE(a.contains("err")) << a.dump();
    EXPECT_EQ(a["err"]["code"], "PRINT_FAILED");
    EXPECT_TRUE(std::regex_match(a["err"]["message"].get<std::string>(), kRejected)) << a.dump();
  }
}

}  // namespace
}  // namespace qiv
