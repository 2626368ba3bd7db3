// The tax rule book downloaded for real, through the built program: a PC linked to the stand-in
// backend signs in, downloads the maker-signed book, checks it and installs it; a refused token
// is signed in again once; a failing backend leaves the installed book as it was. No secret of
// the link reaches the log or the data folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apps/pos/tests/support/spawned_program.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/store/db_state.h"
#include "libs/core/testing/tools/test_maker.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
namespace maker = test_maker;
using stand_in::ScriptedAnswer;
using testing::answer_of;
using testing::call_command;
using testing::read_text;
using testing::Sandbox;
using testing::serve_address;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};
const std::string kStore = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string kAnonKey = "anon-key-of-the-download-test";
const std::string kTaxRules = "/functions/v1/tax_rules";

std::string book(int version) {
  return R"({"version":)" + std::to_string(version) + R"(,"rules":[{"on":"default","values":[],"rate":18}]})";
}

std::string version_of(const fs::path& file) {
  const std::string text = read_text(file);
  return text.empty() ? "" : std::to_string(nlohmann::json::parse(text).at("version").get<int>());
}

class TaxRulesDownloadTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    const nlohmann::json settings = {
        {"keys", {{"vendor", maker::vendor_public_hex()}, {"escrow", maker::escrow_public_hex()}}},
        {"cloud", {{"caFile", cloud_.ca_file().string()}}}};
    return box_.env(settings, {{"QIV_CLOUD_URL", cloud_.base_url()}, {"QIV_CLOUD_ANON_KEY", kAnonKey}});
  }
  // Waits up to 15 s for the stand-in to log `request` ("METHOD /path") `times` times; a request
  // that never comes (nothing to push) leaves nothing to wait for.
  void wait_for_request(const std::string& request, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      int seen = 0;
      for (const auto& r : cloud_.requests()) seen += r.method + " " + r.path == request ? 1 : 0;
      if (seen >= times) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void stop(SpawnedProgram& program) {
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(), 0);
  }

  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  Sandbox box_;
};

TEST_F(TaxRulesDownloadTest, ALinkedProgramDownloadsChecksAndInstallsTheSignedBook) {
  {
    SpawnedProgram program(test_executable(), kServeArgs, env());
    const ServeAddress at = serve_address(program);
    ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "noStore");
    const nlohmann::json steps = {
        {{"sql", "INSERT INTO app_meta (key, value) VALUES ('store_id', ?)"}, {"params", {kStore}}}};
    ASSERT_EQ(answer_of(at, "db_batch", {{"steps", steps}})["ok"], nlohmann::json::array({1}));
    stop(program);
  }

  // Linked as the cloud link links: the login sealed to this sandbox's machine key, and known
  // to the backend.
  const DeviceCredentials login{"device-1", "till@stand-in.test", "pw-7c1f0e9a2b", kStore};
  DbState state = new_service_state(box_.data(), {}, MachineId{});
  state.vault.sealer = MachineSealer(box_.root() / "state" / "machine.key");
  state.store_id = kStore;
  ASSERT_TRUE(write_cloud_credentials(state, login).ok());
  cloud_.add_login(login.store_id, login.email, login.password, login.device_id);
  cloud_.call("setTaxRules", nlohmann::json::array({maker::signed_text("QIVR1", book(5))}));

  SpawnedProgram program(test_executable(), kServeArgs, env());
  const ServeAddress at = serve_address(program);
  ASSERT_EQ(answer_of(at, "startup")["ok"]["status"], "ready");
  const fs::path file = tax_rules_path(box_.data());

  answer_of(at, "tax_rules_sync");
  EXPECT_EQ(version_of(file), "5");

  // The workers' first passes sign in and call on their own: the cloud worker's first push, the
  // fiscal worker's status read through the relay and then its own first read of the book (after
  // which it waits hours). Let them all happen before the log is cleared, so the requests counted
  // below, and the answers scripted, are the command's alone.
  wait_for_request("POST /functions/v1/sync_push");
  wait_for_request("POST /functions/v1/fiscal_submit");
  wait_for_request("GET " + kTaxRules, 2);

  // The backend refuses the token once: one new sign-in, and the book installs.
  cloud_.reset();
  cloud_.call("setTaxRules", nlohmann::json::array({maker::signed_text("QIVR1", book(6))}));
  cloud_.script(kTaxRules, {ScriptedAnswer::json(401, {{"message", "token expired"}})});
  answer_of(at, "tax_rules_sync");
  EXPECT_EQ(version_of(file), "6");
  // One new sign-in between the refused read and the good one.
  std::vector<std::string> sent;
  for (const auto& r : cloud_.requests()) sent.push_back(r.method + " " + r.path);
  EXPECT_EQ(sent, (std::vector<std::string>{"GET " + kTaxRules, "POST /auth/v1/token", "GET " + kTaxRules}))
      << ::testing::PrintToString(sent);

  // A failing backend: the installed book stays.
  const std::string installed = read_text(file);
  cloud_.script(kTaxRules, {ScriptedAnswer::json(503, {{"message", "down for maintenance"}})});
  const auto refused = call_command(at, "tax_rules_sync");
  const auto error = nlohmann::json::parse(refused.body).at("err");
  EXPECT_EQ(error.at("code"), "CLOUD_SERVER");
  EXPECT_EQ(error.at("message"), "cloud error: HTTP 503: down for maintenance");
  EXPECT_EQ(read_text(file), installed);
  stop(program);

  std::vector<std::string> secrets = {login.password, kAnonKey};
  for (const auto& token : cloud_.call("issuedTokens")) secrets.push_back(token.get<std::string>());
  for (const auto& entry : fs::recursive_directory_iterator(box_.root())) {
    if (!entry.is_regular_file() || entry.path().filename() == "test-settings.json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace qiv
