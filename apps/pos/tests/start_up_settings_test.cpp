// The program's start with the maker keys and the cloud settings it is given: a malformed
// vendor key stops it before anything is built, a malformed key-recovery key does not, and
// a cloud address that is not https leaves the cloud off without a word sent to it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "apps/pos/tests/support/spawned_program.h"
#include "libs/test_support/tls_stand_in.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::answer_of;
using testing::read_text;
using testing::Sandbox;
using testing::serve_address;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};
const std::string kHex = "7b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f13";
const std::string kStopLine = "QIV_VENDOR_PUBLIC_KEY must contain 64 hex characters";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line_ending(const std::vector<std::string>& lines, const std::string& tail) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(tail); });
}

nlohmann::json with_keys(const std::string& vendor, const std::string& escrow) {
  return {{"keys", {{"vendor", vendor}, {"escrow", escrow}}}};
}

TEST(StartUpSettings, AMalformedVendorKeyStopsTheProgramBeforeAnyDatabase) {
  const std::pair<const char*, std::string> cases[] = {
      {"63 digits", kHex.substr(1)},
      {"65 digits", kHex + "0"},
      {"a g", "g" + kHex.substr(1)},
  };
  for (const auto& [label, vendor] : cases) {
    SCOPED_TRACE(label);
    Sandbox box;
    SpawnedProgram program(test_executable(), kServeArgs, box.env(with_keys(vendor, kHex)));
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_EQ(lines_of(program.error_output()), std::vector<std::string>{kStopLine});
    auto log = lines_of(read_text(box.data() / "logs" / "app.log"));
    EXPECT_TRUE(has_line_ending(log, " ERROR qiv::app: " + kStopLine)) << read_text(box.data() / "logs" / "app.log");
    EXPECT_FALSE(fs::exists(box.data() / "pharmacy.db"));
    EXPECT_EQ(program.output().find("serving on"), std::string::npos);
  }
}

TEST(StartUpSettings, AKeyInUpperCaseWithALineFeedServesAndAMalformedRecoveryKeyIsNone) {
  std::string upper = kHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs, box.env(with_keys(upper + "\n", "g" + kHex.substr(1))));
  ServeAddress at = serve_address(program);
  EXPECT_EQ(answer_of(at, "app_info")["ok"]["version"], "0.2.4");
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST(StartUpSettings, AnHttpCloudAddressLeavesTheCloudOffAndIsNeverCalled) {
  // A plain HTTP server at the address, so that a request sent in clear text would be accepted,
  // answered and counted (an HTTPS server would only see a failed handshake).
  stand_in::TlsStandIn plain_http(stand_in::StandInReply{});
  const std::string address = plain_http.url();
  ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;

  Sandbox box;
  SpawnedProgram program(test_executable(), kServeArgs,
                         box.env({}, {{"QIV_CLOUD_URL", address}, {"QIV_CLOUD_ANON_KEY", "anon"}}));
  ServeAddress at = serve_address(program);
  EXPECT_EQ(answer_of(at, "tax_rules_sync")["err"],
            nlohmann::json({{"code", "CLOUD_NOT_CONFIGURED"},
                            {"message", "cloud backup is not set up in this build of the app"}}));

  const std::string log = read_text(box.data() / "logs" / "app.log");
  EXPECT_TRUE(has_line_ending(lines_of(log),
                              " WARN  qiv::cloud: the cloud address is not an https address; cloud backup is off"))
      << log;
  const std::string host_and_port = address.substr(7, address.size() - 8);  // "127.0.0.1:<port>"
  EXPECT_EQ(log.find(host_and_port), std::string::npos) << "the address reached the log";
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(plain_http.connections(), 0);
}

}  // namespace
}  // namespace qiv
