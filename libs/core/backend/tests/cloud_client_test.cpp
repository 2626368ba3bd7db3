#include "libs/core/backend/cloud_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/backend/cloud_calls.h"
#include "libs/core/common/app_error.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using stand_in::ScriptedAnswer;
using Json = nlohmann::json;

constexpr const char* kAnonKey = "anon-key-for-tests";
constexpr const char* kSignIn = "/auth/v1/token";
constexpr const char* kSyncPush = "/functions/v1/sync_push";
constexpr const char* kTaxRules = "/functions/v1/tax_rules";

// Reports every variable as unset, so that nothing set on the machine running the tests reaches
// the agent through this lookup.
const EnvLookup kNoEnvironment = [](const char*) { return std::optional<std::string>(); };

class CloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_login(login_.store_id, login_.email, login_.password, login_.device_id);
    cloud_.call("setTaxRules", Json::array({"signed book"}));
  }

  // Takes the address as a parameter so that a test can build a second client with a differently
  // written one. Each client starts with its own empty token cache but shares the fixture's clock.
  std::unique_ptr<CloudClient> make_client(std::string url) {
    CloudAgentOptions options{.env = kNoEnvironment,
                              .extra_ca_file = cloud_.ca_file().string(),
                              .connect_timeout = 5s,
                              .exchange_timeout = 20s};
    // The clock reads now_ through `this`, so a client must not outlive its fixture.
    return std::make_unique<CloudClient>(CloudConfig{std::move(url), kAnonKey}, new_cloud_http_agent(options),
                                         [this] { return now_.load(); });
  }

  std::vector<stand_in::RecordedRequest> requests_to(const std::string& path) const {
    std::vector<stand_in::RecordedRequest> found;
    for (auto& r : cloud_.requests()) {
      if (r.path == path) found.push_back(std::move(r));
    }
    return found;
  }
  std::size_t sign_ins() const { return requests_to(kSignIn).size(); }

  // The order of these members matters: client_ is initialised from cloud_, whose address and CA
  // file it needs, so cloud_ has to be declared before it.
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  // Atomic because the threads test has the client read it from several threads. It moves only
  // when a test sets it, so expiry is exact to the nanosecond.
  std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point(1000s)};
  std::unique_ptr<CloudClient> client_ = make_client(cloud_.base_url());
  DeviceCredentials login_{"device-1", "till@example.test", "s3cret", "store-1"};
};

// Yields the text after the seven characters of "Bearer ", or an empty string when the header is
// missing or has another scheme, so that a comparison with a real token fails.
std::string token_of(const stand_in::RecordedRequest& r) {
  std::string auth = r.header("Authorization").value_or("");
  return auth.starts_with("Bearer ") ? auth.substr(7) : "";
}

// Each row signs in once, checks the last instant at which the token is kept and the first at
// which it is not. The name's "less a minute" shows in the first row: 3600 gives 3540.
TEST_F(CloudClientTest, ATokenIsKeptForItsLifetimeLessAMinuteOnTheMonotonicClock) {
  // "expires_in" as the backend writes it (raw text, so that 2.0 or 2^64 - 1 arrive as written).
  struct Row {
    const char* expires_in;  // nullptr: absent
    std::int64_t kept_secs;
  };
  // 60 and 59 both leave nothing to keep. 3600.5 and 3.6e3 are floating-point to the parser even
  // though the latter is a whole value, so both fall to the default, as do null, a string and a
  // negative number. The last row fits only an unsigned 64-bit integer.
  const std::vector<Row> rows = {
      {"3600", 3540},         {"60", 0},       {"59", 0},      {"0", 0},       {nullptr, 3540},
      {"null", 3540},         {"3600.5", 3540}, {"3.6e3", 3540}, {"-5", 3540},   {"\"3600\"", 3540},
      {"4611686018427387904", 31'536'000},  // 2^62, capped at a year
      {"18446744073709551615", 31'536'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expires_in ? row.expires_in : "absent");
    // The previous row ended with "second" cached for the default lifetime; without this the next
    // lookup would return it and leave the script unused.
    forget_access_token(*client_);
    const std::string first = std::string(R"({"access_token":"first")") +
                              (row.expires_in ? std::string(R"(,"expires_in":)") + row.expires_in : "") + "}";
    // Two answers are queued, one for each sign-in the row should cause. "second" carries no
    // expires_in.
    cloud_.script(kSignIn, {ScriptedAnswer::raw(200, first), ScriptedAnswer::json(200, {{"access_token", "second"}})});
    // The clock runs on from row to row, so each row measures from its own start.
    const auto signed_in_at = now_.load();
    ASSERT_EQ(cloud_access_token(*client_, login_).value(), "first");
    // With nothing kept, one nanosecond before expiry would lie before the sign-in itself, so the
    // check is skipped.
    if (row.kept_secs > 0) {
      now_ = signed_in_at + std::chrono::seconds(row.kept_secs) - 1ns;
      EXPECT_EQ(cloud_access_token(*client_, login_).value(), "first");
    }
    // Exactly at the expiry the token is already unusable, because the client asks for a time
    // strictly earlier.
    now_ = signed_in_at + std::chrono::seconds(row.kept_secs);
    EXPECT_EQ(cloud_access_token(*client_, login_).value(), "second");
    // Both answers were used, so the row caused two sign-ins and the middle lookup came from the
    // cache.
    EXPECT_TRUE(cloud_.pending_scripts().empty());
  }
}

// First shows that no failed sign-in disturbs another login's cached token, then that a successful
// one replaces it, since there is room for one entry only.
TEST_F(CloudClientTest, AFailedSignInLeavesTheCachedTokenAndAnotherEmailSignsInAnew) {
  const std::string cached = cloud_access_token(*client_, login_).value();
  DeviceCredentials other = login_;
  other.email = "Till@example.test";  // the comparison is exact, case included
  struct Row {
    const char* what;
    ScriptedAnswer answer;
    const char* code;
    // A null message means that only the code is compared.
    const char* message;
  };
  // 400, 401 and 403 all become unauthorized whatever their body says; other statuses outside 2xx
  // keep their number in the text. A body that is plain text is quoted as a JSON string, hence the
  // inner quotes around busy. A 2xx answer without a string token is a server error.
  const std::vector<Row> rows = {
      {"402", ScriptedAnswer::json(402, {{"message", "pay"}}), "CLOUD_SERVER", "cloud error: sign-in HTTP 402: pay"},
      {"400", ScriptedAnswer::json(400, {{"error_description", "no"}}), "CLOUD_UNAUTHORIZED", nullptr},
      {"401", ScriptedAnswer::empty(401), "CLOUD_UNAUTHORIZED", nullptr},
      {"403", ScriptedAnswer::json(403, {{"error", "DEVICE_INACTIVE"}}), "CLOUD_UNAUTHORIZED", nullptr},
      {"503 text", ScriptedAnswer::raw(503, "busy"), "CLOUD_SERVER", "cloud error: sign-in HTTP 503: \"busy\""},
      {"200 {}", ScriptedAnswer::json(200, Json::object()), "CLOUD_SERVER", "cloud error: sign-in returned no token"},
      {"200 text", ScriptedAnswer::raw(200, "ok"), "CLOUD_SERVER", "cloud error: sign-in returned no token"},
      {"200 a number token", ScriptedAnswer::json(200, {{"access_token", 5}}), "CLOUD_SERVER",
       "cloud error: sign-in returned no token"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    cloud_.script(kSignIn, {row.answer});
    // The changed e-mail misses the cache, which forces the scripted sign-in although a valid
    // token is held.
    auto refused = cloud_access_token(*client_, other);
    ASSERT_FALSE(refused.ok());
    const AppError error = AppError::from(refused.error());
    EXPECT_EQ(error.code, row.code);
    if (row.message) {
      EXPECT_EQ(error.message, row.message);
    }
    const std::size_t before = sign_ins();
    // The first login still gets its old token and the sign-in count stays put, so the value came
    // from the cache and not from a new sign-in.
    EXPECT_EQ(cloud_access_token(*client_, login_).value(), cached);
    EXPECT_EQ(sign_ins(), before);
  }

  // A sign-in for another e-mail replaces the entry.
  cloud_.script(kSignIn, {ScriptedAnswer::json(200, {{"access_token", "other's"}})});
  EXPECT_EQ(cloud_access_token(*client_, other).value(), "other's");
  const std::size_t before = sign_ins();
  // The other login's token pushed this one out, so the same credentials now cost one more sign-in
  // and receive a different token.
  EXPECT_NE(cloud_access_token(*client_, login_).value(), cached);
  EXPECT_EQ(sign_ins(), before + 1);
}

// Covers three courses after a 401: the repeat is refused too, the repeat succeeds, and the same
// handling on the GET.
TEST_F(CloudClientTest, ASignedInCallSignsInAgainAndRepeatsOnceAfterA401) {
  ASSERT_TRUE(cloud_access_token(*client_, login_).ok());
  // Drops the record of the sign-in just made, so the paths compared below begin with the push.
  // The client keeps its token.
  cloud_.reset();

  // Both the first push and its repeat are refused, which would expose a client that went on
  // repeating.
  cloud_.script(kSyncPush, {ScriptedAnswer::json(401, {{"message", "token expired"}}).times(2)});
  auto twice = push_outbox_rows(*client_, login_, {}, std::nullopt, std::nullopt);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().kind, CloudError::Kind::Unauthorized);
  std::vector<std::string> paths;
  for (const auto& r : cloud_.requests()) paths.push_back(r.path);
  // Push, one sign-in, push, and then nothing more: the second 401 is returned as the error.
  EXPECT_EQ(paths, (std::vector<std::string>{kSyncPush, kSignIn, kSyncPush}));

  cloud_.reset();
  cloud_.script(kSyncPush, {ScriptedAnswer::empty(401), ScriptedAnswer::json(200, {{"applied", 3}})});
  auto then_ok = push_outbox_rows(*client_, login_, {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(then_ok.ok());
  EXPECT_EQ(then_ok->applied, 3);
  EXPECT_EQ(sign_ins(), 1u);
  const auto pushes = requests_to(kSyncPush);
  ASSERT_EQ(pushes.size(), 2u);
  // The repeat must carry the new sign-in's token; sending the refused one again would be
  // pointless.
  EXPECT_NE(token_of(pushes[0]), token_of(pushes[1]));

  // The backend's own clock expired the token the client still holds: the tax rules' GET
  // signs in again and repeats.
  cloud_.reset();
  cloud_.call("advanceClock", Json::array({3'600'001}));
  EXPECT_EQ(fetch_tax_rules(*client_, login_).value(), "signed book");
  paths.clear();
  for (const auto& r : cloud_.requests()) paths.push_back(r.method + " " + r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{std::string("GET ") + kTaxRules, std::string("POST ") + kSignIn,
                                             std::string("GET ") + kTaxRules}));
}

// Compares the exact bytes of each request, so key order, explicit nulls and number forms are all
// part of what is checked.
TEST_F(CloudClientTest, EveryCallSendsItsPathHeadersAndSortedBody) {
  const std::string token = cloud_access_token(*client_, login_).value();
  // Keys are out of order at the top level and inside the array's object, and one letter is
  // written as an escape. The expected text has the keys sorted at both depths and the letter as
  // plain UTF-8, while array elements keep their order.
  const Json payload = Json::parse(R"({"z":1,"a":{"y":[{"d":1,"c":2}],"b":"\u00e9"}})");
  const std::string payload_text = R"({"a":{"b":"é","y":[{"c":2,"d":1}]},"z":1})";
  struct Row {
    const char* what;
    const char* path;
    std::function<void()> call;
    std::string body;
  };
  OutboxPushRow row{"sales", "s-1", 5, 7, payload};
  // An absent version, pending count or cursor is sent as null, not left out. The relay row brings
  // an "action" of its own, "x", which must come out as "lookup".
  const std::vector<Row> rows = {
      {"push", kSyncPush, [&] { (void)push_outbox_rows(*client_, login_, {row}, "1.2.3", 4); },
       R"({"appVersion":"1.2.3","pending":4,"rows":[{"id":"s-1","payload":)" + payload_text +
           R"(,"seq":7,"table_name":"sales","updated_at":5}]})"},
      {"push without version or pending", kSyncPush,
       [&] { (void)push_outbox_rows(*client_, login_, {}, std::nullopt, std::nullopt); },
       R"({"appVersion":null,"pending":null,"rows":[]})"},
      {"counts", "/functions/v1/restore_pull", [&] { (void)pull_restore_counts(*client_, login_); }, "{}"},
      {"rows", "/functions/v1/restore_pull",
       [&] { (void)pull_restore_rows(*client_, login_, "sales", std::nullopt, 1000); },
       R"({"after":null,"limit":1000,"table":"sales"})"},
      {"rows after", "/functions/v1/restore_pull",
       [&] { (void)pull_restore_rows(*client_, login_, "sales", "s-9", 1); },
       R"({"after":"s-9","limit":1,"table":"sales"})"},
      {"register", "/functions/v1/transfers", [&] { (void)register_transfer_in_cloud(*client_, login_, payload); },
       R"({"op":"register","payload":)" + payload_text + "}"},
      {"claim", "/functions/v1/transfers", [&] { (void)claim_transfer_in_cloud(*client_, login_, "t-1"); },
       R"({"id":"t-1","op":"claim"})"},
      {"complete", "/functions/v1/transfers",
       [&] { (void)complete_transfer_in_cloud(*client_, login_, "t-1", payload); },
       R"({"id":"t-1","op":"complete","summary":)" + payload_text + "}"},
      {"cancel", "/functions/v1/transfers", [&] { (void)cancel_transfer_in_cloud(*client_, login_, "t-1"); },
       R"({"id":"t-1","op":"cancel"})"},
      {"inbox", "/functions/v1/transfers", [&] { (void)fetch_transfer_inbox(*client_, login_); }, R"({"op":"inbox"})"},
      {"outbox", "/functions/v1/transfers", [&] { (void)fetch_transfer_outbox_states(*client_, login_); },
       R"({"op":"outbox"})"},
      {"branches", "/rest/v1/rpc/client_branches", [&] { (void)fetch_client_branches(*client_, login_); }, "{}"},
      {"relay", "/functions/v1/fiscal_submit",
       [&] { (void)call_fiscal_relay(*client_, login_, "lookup", Json::parse(R"({"action":"x","a":1})")); },
       R"({"a":1,"action":"lookup"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cloud_.reset();
    // A bare object ends the exchange with a 200. Some of these calls refuse it as their answer,
    // which is why the results are discarded: only the request counts here.
    cloud_.script(r.path, {ScriptedAnswer::json(200, Json::object())});
    r.call();
    const auto sent = cloud_.requests();
    // One request means that the token fetched at the start was reused and that an answer refused
    // by its reader is not asked for again.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].url, r.path);
    EXPECT_EQ(sent[0].body, r.body);
    ASSERT_GE(sent[0].headers.size(), 2u);
    // Collects just these two names, in the order they were sent, so a duplicate, a missing one or
    // another spelling changes the list.
    std::vector<std::string> names;
    for (const auto& [name, value] : sent[0].headers) {
      if (name == "apikey" || name == "Authorization") names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"apikey", "Authorization"}));
    EXPECT_EQ(sent[0].header("apikey"), kAnonKey);
    EXPECT_EQ(token_of(sent[0]), token);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  }

  // The sign-in and the tax rules' GET.
  cloud_.reset();
  // With the cache empty, the next call has to show its sign-in as well, followed by the GET.
  forget_access_token(*client_);
  ASSERT_TRUE(fetch_tax_rules(*client_, login_).ok());
  const auto sent = cloud_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(sent[0].body, R"({"email":"till@example.test","password":"s3cret"})");
  // Before there is a token, the anonymous key stands in both the apikey and the bearer place.
  EXPECT_EQ(token_of(sent[0]), kAnonKey);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].url, kTaxRules);
  EXPECT_TRUE(sent[1].body.empty());
}

// Checks the URL as built, then as it reaches the server through a client with three extra
// slashes.
TEST_F(CloudClientTest, TrailingSlashesOfTheAddressMakeTheSameUrls) {
  for (const char* suffix : {"", "/", "///"}) {
    EXPECT_EQ(cloud_request_url(CloudConfig{std::string("https://h") + suffix, "k"}, "functions/v1/sync_push"),
              "https://h/functions/v1/sync_push");
  }
  auto slashed = make_client(cloud_.base_url() + "///");
  EXPECT_EQ(fetch_tax_rules(*slashed, login_).value(), "signed book");
  // Untrimmed slashes would reach the server at the front of the path. The loop covers the
  // sign-in's URL too, since this client starts without a token.
  for (const auto& r : cloud_.requests()) EXPECT_FALSE(r.url.starts_with("//")) << r.url;
}

// Goes through the answers call by call. Missing members often have defaults, but a member that is
// present with the wrong type makes the call fail as a whole.
TEST_F(CloudClientTest, AnswersAreReadAsTheirRecordsOrRefusedWhole) {
  ASSERT_TRUE(cloud_access_token(*client_, login_).ok());
  // Looks at the error's kind only; the wording is left to the reader.
  auto server_text = [](const CloudError& e) { return e.kind == CloudError::Kind::Server; };

  struct PushRow {
    ScriptedAnswer answer;
    std::int64_t applied;
    std::optional<std::int64_t> interval;
  };
  // 2.0 is a floating-point number and "60" a string, so neither is taken: applied falls to 0 and
  // the interval to none. -3 is passed on as it is. The last value exceeds the signed 64-bit range
  // and also gives 0.
  for (const PushRow& row : std::vector<PushRow>{
           {ScriptedAnswer::json(200, Json::object()), 0, std::nullopt},
           {ScriptedAnswer::raw(200, R"({"applied":2.0,"syncIntervalSecs":"60"})"), 0, std::nullopt},
           {ScriptedAnswer::json(200, {{"applied", -3}, {"syncIntervalSecs", 60}}), -3, 60},
           {ScriptedAnswer::raw(200, R"({"applied":18446744073709551615})"), 0, std::nullopt}}) {
    cloud_.script(kSyncPush, {row.answer});
    auto pushed = push_outbox_rows(*client_, login_, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(pushed.ok());
    EXPECT_EQ(pushed->applied, row.applied);
    EXPECT_EQ(pushed->sync_interval_secs, row.interval);
  }
  cloud_.script(kSyncPush, {ScriptedAnswer::json(422, {{"message", "bad row"}})});
  auto bad_rows = push_outbox_rows(*client_, login_, {}, std::nullopt, std::nullopt);
  EXPECT_EQ(AppError::from(bad_rows.error()).message, "the cloud rejected the data: bad row");

  const std::string pull = "/functions/v1/restore_pull";
  // No "counts" at all reads as an empty map, whereas the null further down is refused.
  cloud_.script(pull, {ScriptedAnswer::json(200, Json::object())});
  EXPECT_TRUE(pull_restore_counts(*client_, login_).value().empty());
  cloud_.script(pull, {ScriptedAnswer::json(200, Json::parse(R"({"counts":{"sales":3,"audit_log":1}})"))});
  const auto counts = pull_restore_counts(*client_, login_).value();
  EXPECT_EQ((std::vector<std::pair<std::string, std::int64_t>>(counts.begin(), counts.end())),
            (std::vector<std::pair<std::string, std::int64_t>>{{"audit_log", 1}, {"sales", 3}}));
  // A null table, a count given as a string and a fractional count: each fails the whole answer.
  for (const char* refused : {R"({"counts":null})", R"({"counts":{"sales":"3"}})", R"({"counts":{"sales":1.5}})"}) {
    cloud_.script(pull, {ScriptedAnswer::json(200, Json::parse(refused))});
    auto read = pull_restore_counts(*client_, login_);
    ASSERT_FALSE(read.ok()) << refused;
    EXPECT_TRUE(server_text(read.error())) << refused;
  }

  cloud_.script(pull, {ScriptedAnswer::json(200, Json::object())});
  EXPECT_TRUE(pull_restore_rows(*client_, login_, "sales", std::nullopt, 10).value().empty());
  // A row may come as an object or as an array of id and payload, and a payload of null is a value
  // like any other.
  cloud_.script(pull, {ScriptedAnswer::json(200, Json::parse(R"({"rows":[{"id":"a","payload":null},["b",{"x":1}]]})"))});
  const auto rows = pull_restore_rows(*client_, login_, "sales", std::nullopt, 10).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_TRUE(rows[0].payload.is_null());
  EXPECT_EQ(rows[1].payload, Json::parse(R"({"x":1})"));
  // A row without its payload is refused, unlike one whose payload is null. In the last case a
  // good first row does not save the answer from the bad second one.
  for (const char* refused : {R"({"rows":null})", R"({"rows":[{"id":"a"}]})", R"({"rows":[{"id":"a","payload":1},5]})"}) {
    cloud_.script(pull, {ScriptedAnswer::json(200, Json::parse(refused))});
    auto read = pull_restore_rows(*client_, login_, "sales", std::nullopt, 10);
    ASSERT_FALSE(read.ok()) << refused;
    EXPECT_TRUE(server_text(read.error())) << refused;
  }

  const std::string transfers = "/functions/v1/transfers";
  // A transfer state in array form; its last element is the one read back as the status.
  const Json state_array = Json::parse(R"(["t-1","TR-1","store-1","store-2","registered"])");
  cloud_.script(transfers, {ScriptedAnswer::json(200, state_array)});
  EXPECT_EQ(cancel_transfer_in_cloud(*client_, login_, "t-1").value().status, "registered");
  // A claim needs more than a state, so an array holding just the state is refused.
  cloud_.script(transfers, {ScriptedAnswer::json(200, Json::array({state_array}))});
  auto claimed_array = claim_transfer_in_cloud(*client_, login_, "t-1");
  ASSERT_FALSE(claimed_array.ok());
  EXPECT_TRUE(server_text(claimed_array.error()));
  // For a transfer call a 404 means that the transfer is unknown. The branches call further down
  // gets the same status and reports a plain server error instead.
  cloud_.script(transfers, {ScriptedAnswer::json(404, {{"message", "gone"}})});
  EXPECT_EQ(claim_transfer_in_cloud(*client_, login_, "t-1").error().kind, CloudError::Kind::TransferNotFound);
  // On a transfer call the backend's own error code comes through as the application error's code.
  cloud_.script(transfers, {ScriptedAnswer::json(422, {{"error", "BAD_SUMMARY"}, {"message", "m"}})});
  auto refused_summary = complete_transfer_in_cloud(*client_, login_, "t-1", Json::object());
  EXPECT_EQ(AppError::from(refused_summary.error()).code, "BAD_SUMMARY");
  // The inbox is read from an array, so even an empty object fails; an empty array is a valid
  // answer with no items.
  cloud_.script(transfers, {ScriptedAnswer::json(200, Json::object())});
  auto inbox_object = fetch_transfer_inbox(*client_, login_);
  ASSERT_FALSE(inbox_object.ok());
  EXPECT_TRUE(server_text(inbox_object.error()));
  cloud_.script(transfers, {ScriptedAnswer::json(200, Json::array())});
  EXPECT_TRUE(fetch_transfer_outbox_states(*client_, login_).value().empty());

  const std::string branches = "/rest/v1/rpc/client_branches";
  cloud_.script(branches, {ScriptedAnswer::json(404, {{"message", "no"}})});
  EXPECT_EQ(AppError::from(fetch_client_branches(*client_, login_).error()).message, "cloud error: HTTP 404: no");
  cloud_.script(branches,
                {ScriptedAnswer::json(200, Json::parse(R"([{"storeId":"s-1","name":"Main"},["s-2","Branch"]])"))});
  const auto listed = fetch_client_branches(*client_, login_).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "Branch");

  // Clears the record so that the emptiness check after the loop proves that no refused request
  // left the client.
  cloud_.reset();
  for (const Json& request : {Json::array(), Json(nullptr), Json("text")}) {
    auto relay = call_fiscal_relay(*client_, login_, "submit", request);
    EXPECT_EQ(AppError::from(relay.error()).message, "cloud error: the fiscal request must be an object");
  }
  EXPECT_TRUE(cloud_.requests().empty());
  cloud_.script("/functions/v1/fiscal_submit", {ScriptedAnswer::json(200, {{"stage", "live"}})});
  EXPECT_EQ(call_fiscal_relay(*client_, login_, "status", Json::object()).value(), Json({{"stage", "live"}}));

  // "signed" is present but not a string, which is reported in the same words as a page without
  // it.
  cloud_.script(kTaxRules, {ScriptedAnswer::json(200, {{"signed", 5}})});
  EXPECT_EQ(AppError::from(fetch_tax_rules(*client_, login_).error()).message,
            "cloud error: the tax rules answer has no signature");
}

// A captive portal or a filtering proxy answers 200 with a page of its own, or with nothing,
// and stores nothing: no call takes such an answer for the backend's word. Each is Server, so
// the push keeps its rows and backs off, the restore stops, the relay's caller knows nothing.
TEST_F(CloudClientTest, ASuccessAnswerThatIsNoJsonOfTheCallsShapeIsAServerFailure) {
  // Signing in beforehand leaves the scripted pages to the calls under test; a sign-in failure
  // would otherwise be mistaken for theirs.
  ASSERT_TRUE(cloud_access_token(*client_, login_).ok());
  using Call = std::function<std::optional<CloudError>()>;
  // Brings the different result types down to one: no value on success, the error otherwise. A
  // call that accepts a page thus fails the assertion in the loop.
  auto failure_of = [](auto result) { return result.ok() ? std::nullopt : std::optional<CloudError>(result.error()); };
  struct Row {
    const char* what;
    const char* path;
    Call call;
    const char* text;  // the Server text; nullptr: the reader's own words
  };
  // The rows below hold pointers into this string, so it has to live as long as they do.
  const std::string transfers = "/functions/v1/transfers";
  const std::vector<Row> rows = {
      {"push", kSyncPush, [&] { return failure_of(push_outbox_rows(*client_, login_, {}, "1.0", 0)); },
       "the push answer is not an object"},
      {"restore counts", "/functions/v1/restore_pull",
       [&] { return failure_of(pull_restore_counts(*client_, login_)); }, "the restore answer is not an object"},
      {"restore rows", "/functions/v1/restore_pull",
       [&] { return failure_of(pull_restore_rows(*client_, login_, "sales", std::nullopt, 10)); },
       "the restore answer is not an object"},
      {"fiscal relay", "/functions/v1/fiscal_submit",
       [&] { return failure_of(call_fiscal_relay(*client_, login_, "status", Json::object())); },
       "the fiscal relay answer is not an object"},
      {"tax rules", kTaxRules, [&] { return failure_of(fetch_tax_rules(*client_, login_)); },
       "the tax rules answer has no signature"},
      {"branches", "/rest/v1/rpc/client_branches", [&] { return failure_of(fetch_client_branches(*client_, login_)); },
       nullptr},
      {"transfer inbox", transfers.c_str(), [&] { return failure_of(fetch_transfer_inbox(*client_, login_)); },
       nullptr},
      {"transfer states", transfers.c_str(),
       [&] { return failure_of(fetch_transfer_outbox_states(*client_, login_)); }, nullptr},
      {"transfer register", transfers.c_str(),
       [&] { return failure_of(register_transfer_in_cloud(*client_, login_, Json::object())); }, nullptr},
      {"transfer claim", transfers.c_str(),
       [&] { return failure_of(claim_transfer_in_cloud(*client_, login_, "t-1")); }, nullptr},
      {"transfer complete", transfers.c_str(),
       [&] { return failure_of(complete_transfer_in_cloud(*client_, login_, "t-1", Json::object())); }, nullptr},
      {"transfer cancel", transfers.c_str(),
       [&] { return failure_of(cancel_transfer_in_cloud(*client_, login_, "t-1")); }, nullptr},
      {"enrolment", "/functions/v1/enrol_device",
       [&] { return failure_of(enrol_device_in_cloud(*client_, enrolment_request("store-1"))); }, nullptr},
  };
  const std::vector<std::pair<const char*, ScriptedAnswer>> pages = {
      {"an HTML page", ScriptedAnswer::portal_page()},
      {"an empty body", ScriptedAnswer::empty(200)},
      {"plain text", ScriptedAnswer::raw(200, "OK")},
  };
  // Thirteen calls times three pages makes 39 exchanges. Where a text is given it must be the same
  // for all three pages.
  for (const Row& row : rows) {
    for (const auto& [page, answer] : pages) {
      cloud_.script(row.path, {answer});
      const std::optional<CloudError> failure = row.call();
      ASSERT_TRUE(failure) << row.what << ", " << page;
      EXPECT_EQ(failure->kind, CloudError::Kind::Server) << row.what << ", " << page;
      if (row.text != nullptr) EXPECT_EQ(failure->text, row.text) << row.what << ", " << page;
    }
  }
  // Nothing left over means that each page was fetched by the call it was queued for.
  EXPECT_TRUE(cloud_.pending_scripts().empty());
  // An answer that is an object, however bare, is still the backend's: its defaults hold.
  cloud_.script(kSyncPush, {ScriptedAnswer::json(200, Json::object())});
  EXPECT_TRUE(push_outbox_rows(*client_, login_, {}, "1.0", 0).ok());
  // An array where an object is read is refused alike.
  cloud_.script(kSyncPush, {ScriptedAnswer::json(200, Json::array({1}))});
  EXPECT_EQ(push_outbox_rows(*client_, login_, {}, "1.0", 0).error().text, "the push answer is not an object");
}

// Follows the cached token through a refused enrolment, an unreadable one and a successful one;
// only the last may empty the cache.
TEST_F(CloudClientTest, AnEnrolmentIsOneRequestAndItsLoginSignsInNext) {
  const std::string old_token = cloud_access_token(*client_, login_).value();
  const std::string enrol = "/functions/v1/enrol_device";

  cloud_.reset();
  cloud_.script(enrol, {ScriptedAnswer::json(401, {{"message", "no"}})});
  EXPECT_EQ(enrol_device_in_cloud(*client_, enrolment_request("store-1")).error().kind,
            CloudError::Kind::Unauthorized);
  // A 401 here leads to neither a sign-in nor a repeat, unlike on the signed-in calls.
  EXPECT_EQ(cloud_.requests().size(), 1u);

  // The login lacks its password, so the answer cannot be read as credentials although its status
  // is 200.
  cloud_.script(enrol, {ScriptedAnswer::json(200, Json::parse(R"({"deviceId":"d","email":"e","storeId":"store-1"})"))});
  auto unread = enrol_device_in_cloud(*client_, enrolment_request("store-1"));
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().kind, CloudError::Kind::Server);
  EXPECT_EQ(cloud_access_token(*client_, login_).value(), old_token);  // the cache was kept

  cloud_.reset();
  auto enrolled = enrol_device_in_cloud(*client_, enrolment_request("store-1"));
  ASSERT_TRUE(enrolled.ok());
  EXPECT_EQ(enrolled->store_id, "store-1");
  auto sent = cloud_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"storeId":"store-1"})");
  EXPECT_EQ(token_of(sent[0]), kAnonKey);

  // The cache was emptied: the next call signs in with the login just issued, and the old
  // login now answers DEVICE_INACTIVE.
  EXPECT_EQ(fetch_tax_rules(*client_, *enrolled).value(), "signed book");
  const auto sign_in = requests_to(kSignIn);
  // Exactly one sign-in, and its body names the issued e-mail, so the old token was not used for
  // the call.
  ASSERT_EQ(sign_in.size(), 1u);
  EXPECT_NE(sign_in[0].body.find(enrolled->email), std::string::npos);
  forget_access_token(*client_);
  // A refused sign-in would be reported as Unauthorized, so this kind shows that the old login
  // still got a token and that the tax rule request itself was turned down.
  EXPECT_EQ(fetch_tax_rules(*client_, login_).error().kind, CloudError::Kind::DeviceInactive);
}

// Eight threads find the token expired at about the same time. The test fixes no number of
// sign-ins, only that each thread succeeds with a token that was really issued.
TEST_F(CloudClientTest, ThreadsWithAnExpiredTokenAllGetThroughWithTokensTheBackendIssued) {
  ASSERT_TRUE(cloud_access_token(*client_, login_).ok());
  now_ = now_.load() + 3541s;
  cloud_.reset();
  std::atomic<int> succeeded{0};
  {
    // The threads join when this vector goes out of scope, so the counter and the records are read
    // only after all of them have finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        if (fetch_tax_rules(*client_, login_).ok()) ++succeeded;
      });
    }
  }
  EXPECT_EQ(succeeded.load(), 8);
  // One sign-in is enough if the other threads find its token in the cache; eight happen if each
  // thread misses first. Both are correct.
  EXPECT_GE(sign_ins(), 1u);
  EXPECT_LE(sign_ins(), 8u);
  std::set<std::string> issued;
  for (const auto& t : cloud_.call("issuedTokens")) issued.insert(t.get<std::string>());
  const auto gets = requests_to(kTaxRules);
  // As many requests as threads: none of them was answered with a 401 and repeated.
  EXPECT_EQ(gets.size(), 8u);
  // A bearer missing from the issued set would mean that a token was damaged while threads
  // replaced and copied the cache entry.
  for (const auto& r : gets) EXPECT_TRUE(issued.contains(token_of(r)));
}

}  // namespace
}  // namespace qiv
