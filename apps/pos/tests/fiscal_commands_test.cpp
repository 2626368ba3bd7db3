// The fiscal commands in-process on a real store: which successes wake the cloud worker (and
// that no failure does), the go-live choice checked before the database is looked at, and the
// connection test: its refusals in order, the POS id it hands the gateway, the mutex held
// through the gateway's check, and the answer each outcome becomes.
#include "apps/pos/commands/fiscal_commands.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "libs/core/common/log.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kStore = "0190a1b2-0000-7000-8000-0000000000f1";

// Whether another thread finds the mutex taken (a thread may not try a mutex it holds).
bool held(std::mutex& m) {
  return std::async(std::launch::async, [&m] {
           bool got = m.try_lock();
           if (got) m.unlock();
           return !got;
         }).get();
}

// A gateway whose stage check answers `outcome`, noting the POS id it was given and whether the
// database mutex was held meanwhile. Its other operations are not reached by the commands.
class StageCheckGateway : public FiscalGateway {
 public:
  explicit StageCheckGateway(std::mutex& db_mutex) : db_mutex_(db_mutex) {}

  std::string_view authority_name() const override { return "fbr"; }
  bool resubmit_is_safe() const override { return true; }
  FiscalOutcome fiscal_submit(const FiscalCredential&, const FiscalDocument&) const override {
    ADD_FAILURE() << "submit reached";
    return FiscalOutcome::not_delivered("no");
  }
  LookupOutcome fiscal_lookup(const FiscalCredential&, const FiscalDocument&) const override {
    ADD_FAILURE() << "lookup reached";
    return LookupOutcome::failed();
  }
  FiscalOutcome fiscal_stage_check(const FiscalCredential& credential, std::string_view pos_id) const override {
    pos_ids.emplace_back(pos_id);
    tokens.emplace_back(credential.token.view());
    mutex_held.push_back(held(db_mutex_));
    return outcome;
  }
  std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential&) const override { return std::nullopt; }

  FiscalOutcome outcome = FiscalOutcome::accepted({}, {});
  mutable std::vector<std::string> pos_ids;
  mutable std::vector<std::string> tokens;
  mutable std::vector<bool> mutex_held;

 private:
  std::mutex& db_mutex_;
};

class FiscalCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qiv-fiscal-commands-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    ASSERT_TRUE(redirect_logger_for_tests(root_));
  }
  void TearDown() override {
    if (app_) app_->db->state.connection.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The program's state with the store open or not, with a stage-check gateway or none.
  void make_app(bool open, bool with_gateway) {
    fs::create_directories(root_ / "data");
    DbState db = new_service_state(root_ / "data", {}, MachineId{});
    db.vault.sealer = MachineSealer(root_ / "machine.key");
    if (open) {
      auto opened = open_database(db, kStore);
      ASSERT_TRUE(opened.ok()) << opened.error().message;
    }
    app_ = new_app_state(std::move(db), nullptr, nullptr);
    if (with_gateway) {
      gateway_ = std::make_shared<StageCheckGateway>(app_->db->mutex);
      app_->fiscal = gateway_;
    }
  }

  void exec(const std::string& sql) {
    ASSERT_TRUE(exec_batch(app_->db->state.connection->handle(), sql).ok()) << sql;
  }

  // The command run as the dispatcher runs it on a main PC: decoded, then its body.
  std::string run(const std::string& name, const Json& args = Json::object()) {
    const CommandSpec* spec = find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    if (!spec) return {};
    auto body = spec->prepare(CommandArgs(name, args), CommandContext{app_, nullptr});
    if (!body.ok()) return "refused " + body.error();
    CommandResult answer = body.value()();
    if (!answer.ok()) return answer.error().code;
    return answer.value().dump();
  }

  bool woken() { return app_->cloud_wake->exchange(false); }

  fs::path root_;
  std::shared_ptr<AppState> app_;
  std::shared_ptr<StageCheckGateway> gateway_;
};

TEST_F(FiscalCommandsTest, ResendSwitchAndSetTokenWakeTheWorkerOnSuccessAlone) {
  ASSERT_NO_FATAL_FAILURE(make_app(true, false));
  exec("INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('" + kStore + "', '" + kStore + "', 1, 1)");
  exec("INSERT INTO fiscal_submissions (id, store_id, authority, doc_type, doc_id, status, test_mode, created_at, "
       "updated_at) VALUES ('sale:s1', '" + kStore + "', 'fbr', 'sale', 's1', 'needs_check', 0, 1, 1), "
       "('sale:s2', '" + kStore + "', 'fbr', 'sale', 's2', 'needs_check', 0, 1, 1), "
       "('sale:s3', '" + kStore + "', 'fbr', 'sale', 's3', 'accepted', 1, 1, 1)");

  struct Step {
    std::string name;
    Json args;
    std::string answer;
    bool wakes;
  };
  const std::vector<Step> steps = {
      {"fiscal_resend", {{"id", "sale:s1"}, {"by", "u-1"}}, "null", true},
      {"fiscal_resend", {{"id", "sale:s1"}}, "FISCAL_BAD_STATE", false},  // queued now
      {"fiscal_resend", {{"id", "sale:none"}}, "FISCAL_NOT_FOUND", false},
      {"fiscal_mark_accepted", {{"id", "sale:s2"}, {"number", "  "}}, "VALIDATION", false},
      {"fiscal_mark_accepted", {{"id", "sale:s2"}, {"number", "FBR-7"}, {"by", nullptr}}, "null", false},
      {"fiscal_switch_to_live", {{"token", "live"}, {"choice", "report"}}, "FISCAL_BAD_STATE", false},  // no token
      {"fiscal_set_token", {{"token", "sandbox-1"}, {"sandbox", true}}, R"({"needsLiveChoice":false,"testRows":0})",
       true},
      {"fiscal_token_status", {}, R"({"pausedReason":null,"present":true,"sandbox":true})", false},
      {"fiscal_connection", {}, "", false},
      {"fiscal_switch_to_live", {{"token", "live"}, {"choice", "Report"}}, "FISCAL_BAD_STATE", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name + " " + s.args.dump());
    const std::string answer = run(s.name, s.args);
    if (!s.answer.empty()) EXPECT_EQ(answer, s.answer);
    EXPECT_EQ(woken(), s.wakes);
  }

  // With a sandbox answer on record a live token over the sandbox one is not saved, and still wakes.
  EXPECT_EQ(run("fiscal_set_token", {{"token", "live-1"}, {"sandbox", false}}),
            R"({"needsLiveChoice":true,"testRows":1})");
  EXPECT_TRUE(woken());
  EXPECT_EQ(run("fiscal_switch_to_live", {{"token", "live-1"}, {"choice", "skip"}, {"by", "owner"}}), R"({"rows":1})");
  EXPECT_TRUE(woken());
  EXPECT_EQ(run("fiscal_token_status"), R"({"pausedReason":null,"present":true,"sandbox":false})");
}

TEST_F(FiscalCommandsTest, BeforeTheStoreOpensTheChoiceIsCheckedFirstAndTheReadsStillAnswer) {
  ASSERT_NO_FATAL_FAILURE(make_app(false, true));
  for (const char* choice : {"Report", "", "SKIP", "report "}) {
    SCOPED_TRACE(choice);
    EXPECT_EQ(run("fiscal_switch_to_live", {{"token", "t"}, {"choice", choice}}), "FISCAL_BAD_STATE");
  }
  EXPECT_EQ(run("fiscal_switch_to_live", {{"token", "t"}, {"choice", "skip"}}), "DATABASE_LOCKED");
  for (const char* name : {"fiscal_resend", "fiscal_set_token", "fiscal_mark_accepted"}) {
    EXPECT_EQ(run(name, {{"id", "x"}, {"number", "n"}, {"token", "t"}, {"sandbox", true}}), "DATABASE_LOCKED") << name;
  }
  EXPECT_EQ(run("fiscal_connection"),
            R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,)"
            R"("softwareRegistrationNo":null})");
  EXPECT_EQ(run("fiscal_token_status"), R"({"pausedReason":null,"present":false,"sandbox":false})");
  EXPECT_EQ(run("fiscal_test_connection", {{"deviceId", "d"}}), "FISCAL_TOKEN_MISSING");
  // A token but still no store: the device cannot be looked up.
  ASSERT_TRUE(save_fiscal_token(app_->db->state, SecretString(std::string("own-token")), true).ok());
  EXPECT_EQ(run("fiscal_test_connection", {{"deviceId", "d"}}), "DATABASE_LOCKED");
  EXPECT_TRUE(gateway_->pos_ids.empty());
  EXPECT_FALSE(woken());
}

TEST_F(FiscalCommandsTest, ConnectionTestNeedsTheGatewayAndChecksWithTheDevicesPosIdUnderTheMutex) {
  ASSERT_NO_FATAL_FAILURE(make_app(true, false));
  ASSERT_TRUE(save_fiscal_token(app_->db->state, SecretString(std::string("own-token")), false).ok());
  // A PC without cloud settings has no gateway, whatever token file it holds.
  EXPECT_EQ(run("fiscal_test_connection", {{"deviceId", "main-1"}}), "FISCAL_NOT_ACTIVE");

  gateway_ = std::make_shared<StageCheckGateway>(app_->db->mutex);
  app_->fiscal = gateway_;
  exec("INSERT INTO devices (id, store_id, name, kind, fiscal_pos_id, created_at, updated_at, deleted_at) VALUES "
       "('main-1', '" + kStore + "', 'Front Desk', 'main', 'POS-7', 1, 1, NULL), "
       "('gone-1', '" + kStore + "', 'Old Till', 'counter', 'POS-8', 1, 1, 5), "
       "('none-1', '" + kStore + "', 'Till', 'counter', '', 1, 1, NULL), "
       "('far-1', 'another-store', 'Far Till', 'counter', 'POS-9', 1, 1, NULL)");
  for (const char* device : {"main-1", "gone-1", "none-1", "far-1", "unknown"}) {
    EXPECT_EQ(run("fiscal_test_connection", {{"deviceId", device}}),
              R"({"message":"Live details saved. The first real sale will confirm them","ok":true})")
        << device;
  }
  EXPECT_EQ(gateway_->pos_ids, (std::vector<std::string>{"POS-7", "", "", "", ""}));
  EXPECT_EQ(gateway_->tokens, std::vector<std::string>(5, "own-token"));
  EXPECT_EQ(gateway_->mutex_held, std::vector<bool>(5, true));

  // An outcome is an answer, not an error.
  gateway_->outcome = FiscalOutcome::not_delivered("offline: could not connect");
  EXPECT_EQ(run("fiscal_test_connection", {{"deviceId", "main-1"}}),
            R"({"message":"offline: could not connect","ok":false})");

  // A store whose devices table cannot be read answers that error.
  exec("ALTER TABLE devices RENAME TO devices_elsewhere");
  EXPECT_EQ(run("fiscal_test_connection", {{"deviceId", "main-1"}}), "DB_ERROR");
  EXPECT_EQ(gateway_->pos_ids.size(), 6u);
  EXPECT_FALSE(woken());
}

TEST(FiscalTestResult, EachOutcomeBecomesItsSentence) {
  struct Case {
    FiscalOutcome outcome;
    std::string json;
  };
  const std::vector<Case> cases = {
      {FiscalOutcome::accepted("FBR-1", "qr"), R"({"message":"Connected, reference FBR-1","ok":true})"},
      {FiscalOutcome::accepted("", ""),
       R"({"message":"Live details saved. The first real sale will confirm them","ok":true})"},
      {FiscalOutcome::rejected("0401", "Invalid POS"), R"({"message":"0401: Invalid POS","ok":false})"},
      {FiscalOutcome::rejected("", "no code"), R"({"message":": no code","ok":false})"},
      {FiscalOutcome::auth_problem("FBR reporting is not set up yet"),
       R"({"message":"FBR reporting is not set up yet","ok":false})"},
      {FiscalOutcome::not_delivered("The cloud is busy"), R"({"message":"The cloud is busy","ok":false})"},
      {FiscalOutcome::outcome_unknown("?"), R"({"message":"?","ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(fiscal_test_result_json(c.outcome).dump(), c.json);
}

}  // namespace
}  // namespace qiv
