#include "libs/printing/list_printers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "libs/printing/print_raw.h"
#include "libs/test_support/cups_fixture.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::CupsFixture;
using Names = std::vector<std::string>;

Names listed() {
  auto r = list_printers();
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? r.value() : Names{"<failed>"};
}

// One scheduler for the whole story: no queues, then A, B and C with B the scheduler's default,
// each way CUPS lets a user choose another default, and finally the scheduler stopped.
void default_first_story() {
  CupsFixture cups;
  cups.use_in_this_process();
  EXPECT_EQ(listed(), Names{});

  for (const char* name : {"A", "B", "C"}) cups.add_queue(name);
  EXPECT_EQ(listed(), (Names{"A", "B", "C"}));
  cups.set_default("B");
  EXPECT_EQ(listed(), (Names{"B", "A", "C"}));

  const fs::path lpoptions = fs::path(cups.client_env().at("HOME")) / ".cups" / "lpoptions";
  fs::create_directories(lpoptions.parent_path());
  struct Case {
    const char* what;
    const char* env_key;  // nullptr: none
    const char* env_value;
    const char* user_lpoptions;
    Names expected;
  };
  const Case cases[] = {
      {"LPDEST names a queue", "LPDEST", "C", "", {"C", "A", "B"}},
      {"PRINTER names a queue", "PRINTER", "C", "", {"C", "A", "B"}},
      {"the user's lpoptions default", nullptr, nullptr, "Default C\n", {"C", "A", "B"}},
      {"an instance in lpoptions", nullptr, nullptr, "Dest B/x copies=2\nDest C/y\n", {"B", "A", "C"}},
      // The user's choice wins over the scheduler's even when it names no queue: then there is
      // no default, and the name is never added.
      {"LPDEST names no queue", "LPDEST", "Ghost", "", {"A", "B", "C"}},
      {"an lpoptions default naming no queue", nullptr, nullptr, "Default Ghost\n", {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(lpoptions) << c.user_lpoptions;
    if (c.env_key != nullptr) ::setenv(c.env_key, c.env_value, 1);
    EXPECT_EQ(listed(), c.expected);
    if (c.env_key != nullptr) ::unsetenv(c.env_key);
  }
  fs::remove(lpoptions);

  cups.stop();
  const std::regex rejected(R"(the printer rejected the job \(Windows error [1-9][0-9]*\))");
  auto list = list_printers();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().kind, PrintError::Kind::Rejected);
  EXPECT_TRUE(std::regex_match(list.error().message(), rejected)) << list.error().message();
  const std::uint8_t byte = 0x0a;
  auto print = print_raw("A", "Receipt", std::span(&byte, 1));
  ASSERT_FALSE(print.ok());
  EXPECT_TRUE(std::regex_match(print.error().message(), rejected)) << print.error().message();
}

TEST(ListPrinters, DefaultFirstAsCupsResolvesItAndAStoppedSchedulerFails) {
  if (auto why = CupsFixture::unavailable()) GTEST_SKIP() << *why;
  // libcups reads the scheduler and HOME once per thread: a thread of its own sees this
  // story's scheduler even after other tests of the process used another.
  std::thread(default_first_story).join();
}

}  // namespace
}  // namespace qiv
