// The LAN server's routes and statuses, through real TLS on 127.0.0.1 against a fake hub.
#include "libs/lan/lan_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::Headers;
using lan_testing::HttpAnswer;
using lan_testing::post_head;
using lan_testing::ServerFixture;

// The word `Device`, then the device id and its secret joined by a colon. The hub is handed what
// follows the word, so a recorded `authenticate` call reads `dev-1:s3cret`.
constexpr const char* kAuth = "Device dev-1:s3cret";
// The body for credentials that are missing or do not read. A refusal by the hub carries the hub's
// own message instead (one row below ends in "Pair it again."), so an exact match on this text
// tells which of the two refused.
const std::string kNotPaired = R"({"code":"LAN_NOT_PAIRED","message":"This counter is not paired with the main PC"})";
// The fake hub answers this with `[[1]]`. The server-time test also posts it to ping and hello,
// where the record does not matter because the status is not checked.
const std::string kQuery = R"({"sql":"SELECT 1","method":"all"})";

// The announced length is taken from `body`, so head and body agree. Requests whose length must
// not match what is sent call `post_head` directly.
std::string post(std::string_view target, std::string_view body, const Headers& headers = {}) {
  return post_head(target, body.size(), headers) + std::string(body);
}

// For routes that ask the hub to authenticate first: expect `authenticate` in the fake's
// operations before the route's own.
std::string authorized_post(std::string_view target, std::string_view body) {
  return post(target, body, {{"Authorization", kAuth}});
}

// `chunks` goes out as it stands: the caller writes the hexadecimal sizes and line ends, and may
// stop early or break them on purpose. `4001` is 16,385 bytes, one more than 16 * 1024, and
// `800001` is 8,388,609, one more than 8 MiB. Credentials are always included, so the row without
// them spells out its own head.
std::string chunked_post(std::string_view target, std::string_view chunks) {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + kAuth +
         "\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunks);
}

// A valid record padded with white space after it to exactly `size` bytes.
std::string padded(std::string_view record, std::size_t size) {
  std::string body(record);
  // JSON allows white space after the value, so the padded body still decodes. `size` must not be
  // below the record's length, since `resize` would then cut the record short.
  body.resize(size, ' ');
  return body;
}

// A running server together with the fake hub behind it. The test keeps its own hold on the hub to
// set behaviours and read the recorded calls while the server runs. `server` is declared last and
// so is destroyed first.
struct Started {
  std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>();
  std::unique_ptr<ServerFixture> server;
};

// A failed start is recorded as a test failure and leaves `server` null. The function returns a
// value, so it cannot use a fatal assertion itself: each test must check the pointer before using
// it.
Started start(LanServerLimits limits = {}) {
  Started s;
  auto server = ServerFixture::start(s.hub, limits);
  EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
  if (server.ok()) s.server = std::move(server).value();
  return s;
}

// Sends `raw` on a new connection and reads the one answer.
HttpAnswer ask(ServerFixture& server, const std::string& raw) {
  auto client = server.client();
  if (!client.ok()) {
    // Fatal assertions need a function returning void, so the failure is added by hand and the
    // caller goes on with a default answer.
    ADD_FAILURE() << client.error();
    return {};
  }
  EXPECT_TRUE(client.value()->send(raw).ok());
  auto answer = client.value()->read_answer();
  EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
  // The client is local, so its connection ends with this call and two calls never share one.
  // Tests about what happens to a connection after an answer hold their own client instead.
  return answer.ok() ? answer.value() : HttpAnswer{};
}

// Sends one request per row and compares the whole outcome: status, body, content type, server
// time and the exact list of hub operations. The last of these proves the order of the checks,
// because a request stopped early leaves a shorter list.
TEST(LanServerRoutes, EachRequestGetsItsStatusBodyAndHeaders) {
  // Rows are filled in by position, so a new field belongs at the end with a default. Put
  // elsewhere, it would shift the values of the existing rows.
  struct Case {
    std::string what;
    std::string request;
    int status;
    std::string body;     // exact, or the start of it with `prefix`
    // For answers that end in a decoder's or reader's own wording, which the test does not pin
    // down.
    bool prefix = false;
    std::string content_type;  // "" for none
    // False for the rows where the header must be absent, not merely unchecked.
    bool server_time = true;
    // Exact and in order. Left empty, it demands that the hub is not called at all.
    std::vector<std::string> hub_calls = {};
    // The operation's name and how the fake is to behave when it is called; without it the fake
    // keeps its default answers.
    std::optional<std::pair<std::string, FakeBehaviour>> behaviour = std::nullopt;
  };
  const std::string json = "application/json";
  const std::string plain = "text/plain; charset=utf-8";
  // The same text whether the announced length or a chunk's size passes the limit. A broken
  // chunked body shares the start of it and differs after the colon.
  const std::string too_long = "Failed to buffer the request body: length limit exceeded";
  // Several rows differ only in what is checked first. A query one byte over the limit gets 401
  // without credentials, but 413 after `authenticate` with them; pairing needs none, so its 413
  // comes with no hub call. The over-limit chunked rows send a size line and no data, so the
  // answer must come from the size alone. The PUT row swaps the five characters of "POST " for
  // "PUT ".
  const std::vector<Case> cases = {
      // The HTTP layer's own answers: empty, no server time, the body never read.
      {"unknown path", post("/v1/nope", "{}"), 404, "", false, "", false},
      {"path of another version", authorized_post("/v2/query", kQuery), 404, "", false, "", false},
      {"GET on a route", "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "", false, "", false},
      {"PUT on a route", authorized_post("/v1/query", kQuery).replace(0, 5, "PUT "), 405, "", false, "", false},
      {"pair body one byte over the limit, nothing of it sent", post_head("/v1/pair", kMaxBodyBytes + 1), 413,
       too_long, false, plain, false},
      {"pair body one byte over its own limit", post_head("/v1/pair", 16 * 1024 + 1), 413, too_long, false, plain,
       false},
      {"chunked pair body that passes its own limit", chunked_post("/v1/pair", "4001\r\n"), 413, too_long, false,
       plain, false},
      {"query over the limit with credentials the hub accepts",
       post_head("/v1/query", kMaxBodyBytes + 1, {{"Authorization", kAuth}}), 413, too_long, false, plain, false,
       {"authenticate"}},
      {"chunked body that passes the limit", chunked_post("/v1/query", "800001\r\n"), 413, too_long, false, plain,
       false, {"authenticate"}},
      {"chunked body broken mid-way", chunked_post("/v1/query", "5\r\n{\"sql\r\nzz\r\n"), 400,
       "Failed to buffer the request body: ", true, plain, false, {"authenticate"}},
      {"query of exactly the limit reaches the decoder and the hub", authorized_post("/v1/query", padded(kQuery, kMaxBodyBytes)),
       200, "[[1]]", false, json, true, {"authenticate", "query"}},
      {"pair of exactly its own limit reaches the hub",
       post("/v1/pair", padded(R"({"code":"123456","deviceName":"Till 2","machineId":"m","appVersion":"0.2.4"})",
                               16 * 1024)),
       200, R"({"deviceId":"dev-new",)", true, json, true, {"pair"}},

      // Credentials: looked at before any of the body, whatever its length or form; a header
      // that does not read never reaches the hub.
      {"query over the limit without credentials", post_head("/v1/query", kMaxBodyBytes + 1), 401, kNotPaired,
       false, json},
      {"batch of 8 MiB without credentials, one byte of it sent", post_head("/v1/batch", kMaxBodyBytes) + "{", 401,
       kNotPaired, false, json},
      {"chunked body that passes the limit without credentials",
       "POST /v1/query HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n800001\r\n", 401,
       kNotPaired, false, json},
      {"credentials the hub refuses, with a body over the limit: the hub's refusal",
       post_head("/v1/batch", kMaxBodyBytes + 1, {{"Authorization", kAuth}}), 401,
       R"({"code":"LAN_NOT_PAIRED","message":"This counter is not paired with the main PC. Pair it again."})", false,
       json, true, {"authenticate"},
       std::pair{"authenticate", FakeBehaviour{.error = lan_error("LAN_NOT_PAIRED",
                                                                  "This counter is not paired with the main PC. Pair it again.")}}},
      {"hello without credentials", post("/v1/hello", R"({"appVersion":"1","migrationsSha256":"x"})"), 401,
       kNotPaired, false, json},
      {"query with the word in small letters", post("/v1/query", kQuery, {{"Authorization", "device dev-1:s"}}), 401,
       kNotPaired, false, json},
      {"batch without a colon", post("/v1/batch", R"({"requestId":"r","steps":[]})", {{"Authorization", "Device dev-1"}}),
       401, kNotPaired, false, json},
      {"call with a byte above 0x7E", post("/v1/call", R"({"command":"x"})", {{"Authorization", "Device d\xC3\xA9:s"}}),
       401, kNotPaired, false, json},
      {"credentials of another scheme", post("/v1/query", kQuery, {{"Authorization", "Bearer abc"}}), 401, kNotPaired,
       false, json},

      // Records that do not decode: answered after the credentials, before the route's operation.
      {"query that is not JSON", authorized_post("/v1/query", "{"), 400, R"({"code":"LAN_BAD_REQUEST","message":"bad request: )",
       true, json, true, {"authenticate"}},
      {"query with sql twice", authorized_post("/v1/query", R"({"sql":"SELECT 1","sql":"SELECT 2","method":"all"})"), 400,
       R"({"code":"LAN_BAD_REQUEST","message":"bad request: )", true, json, true, {"authenticate"}},
      {"query whose params are null", authorized_post("/v1/query", R"({"sql":"SELECT 1","params":null,"method":"all"})"),
       400, R"({"code":"LAN_BAD_REQUEST","message":"bad request: )", true, json, true, {"authenticate"}},
      {"batch step expecting 1.0 changes",
       authorized_post("/v1/batch", R"({"requestId":"r","steps":[{"sql":"DELETE FROM x","expectChanges":1.0}]})"), 400,
       R"({"code":"LAN_BAD_REQUEST","message":"bad request: )", true, json, true, {"authenticate"}},
      {"empty call body", authorized_post("/v1/call", ""), 400, R"({"code":"LAN_BAD_REQUEST","message":"bad request: )",
       true, json, true, {"authenticate"}},
      {"pair body that is not JSON", post("/v1/pair", "code=123456"), 400,
       R"({"code":"LAN_BAD_REQUEST","message":"bad request: )", true, json},

      // Through to the hub.
      {"pair", post("/v1/pair", R"({"code":"123456","deviceName":"Till 2","machineId":"m","appVersion":"0.2.4"})"),
       200, R"({"deviceId":"dev-new","deviceSecret":")" + std::string(64, 'a') + R"(","storeId":"store-1",)"
                R"("storeName":"Shop","mainName":"Main PC","serverCertSha256":")" + std::string(64, 'b') + R"("})",
       false, json, true, {"pair"}},
      {"hello", authorized_post("/v1/hello", R"({"appVersion":"0.2.4","migrationsSha256":"x"})"), 200,
       R"({"serverTimeMs":1767225600000,"mainVersion":"0.2.4","storeId":"store-1","deviceId":"dev-1",)"
       R"("deviceName":"Till dev-1","mainName":"Main PC"})",
       false, json, true, {"authenticate", "hello"}},
      {"call without args", authorized_post("/v1/call", R"({"command":"list_backups"})"), 200, "null", false, json, true,
       {"authenticate", "call"}},
      {"batch", authorized_post("/v1/batch", R"({"requestId":"r-1","steps":[{"sql":"DELETE FROM held_carts"}]})"), 200,
       "[1]", false, json, true, {"authenticate", "batch"}},
      {"the hub not ready", authorized_post("/v1/query", kQuery), 503,
       R"({"code":"LAN_NOT_READY","message":"The main PC is starting. Try again in a moment."})", false, json, true,
       {"authenticate", "query"},
       std::pair{"query", FakeBehaviour{.error = lan_error("LAN_NOT_READY", "The main PC is starting. Try again in a moment.")}}},
      {"a code without a status of its own", authorized_post("/v1/batch", R"({"requestId":"r","steps":[]})"), 422,
       R"({"code":"X","message":"m"})", false, json, true, {"authenticate", "batch"},
       std::pair{"batch", FakeBehaviour{.error = lan_error("X", "m")}}},
      {"a refused counter: the route's operation is not called", authorized_post("/v1/query", kQuery), 401,
       R"({"code":"LAN_REVOKED","message":"gone"})", false, json, true, {"authenticate"},
       std::pair{"authenticate", FakeBehaviour{.error = lan_error("LAN_REVOKED", "gone")}}},

      // Ping: the same answer whatever its body; never the hub.
      {"ping without a body", post_head("/v1/ping", 0), 200, "{}", false, json},
      {"ping with {}", post("/v1/ping", "{}"), 200, "{}", false, json},
      {"ping with junk", post("/v1/ping", "\x01\xFFnot json"), 200, "{}", false, json},
      {"ping announcing 9 MiB", post_head("/v1/ping", 9 * 1024 * 1024), 200, "{}", false, json},
      {"ping with a broken chunked body", chunked_post("/v1/ping", "zz\r\n"), 200, "{}", false, json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh server and hub for each row, so neither a set behaviour nor a recorded operation
    // carries over to the next.
    Started s = start();
    ASSERT_NE(s.server, nullptr);
    // Must be set before the request is sent, since the hub may be called as soon as the head
    // arrives.
    if (c.behaviour) s.hub->set(c.behaviour->first, c.behaviour->second);
    HttpAnswer answer = ask(*s.server, c.request);
    EXPECT_EQ(answer.status, c.status);
    if (c.prefix) {
      EXPECT_EQ(answer.body.substr(0, c.body.size()), c.body) << answer.body;
      // Something must follow the expected start, so an answer that lost its detail fails here.
      EXPECT_GT(answer.body.size(), c.body.size());
    } else {
      EXPECT_EQ(answer.body, c.body);
    }
    // A missing header reads as "", which is how the rows write "none".
    EXPECT_EQ(answer.header("content-type").value_or(""), c.content_type);
    if (c.server_time) {
      // The fake hub's starting clock, the same value the hello row expects as `serverTimeMs`.
      EXPECT_EQ(answer.header(kHeaderServerTime), std::optional<std::string>("1767225600000"));
    } else {
      EXPECT_EQ(answer.header(kHeaderServerTime), std::nullopt);
    }
    EXPECT_EQ(s.hub->operations(), c.hub_calls);
  }
}

TEST(LanServerRoutes, TheHubGetsTheDecodedRecordAndThePeerOnPoolThreads) {
  Started s = start();
  ASSERT_NE(s.server, nullptr);
  // `extra` is not part of the record: it must be ignored, not refused, and must not reach the
  // hub.
  HttpAnswer answer = ask(*s.server, authorized_post("/v1/call", R"({"command":"cloud_status","extra":1})"));
  EXPECT_EQ(answer.status, 200);
  // The spaces around the code must arrive untouched: the server passes the text on and leaves any
  // trimming to the hub.
  answer = ask(*s.server, post("/v1/pair", R"({"code":" 123456 ","deviceName":"Till","machineId":"m","appVersion":"v"})"));
  EXPECT_EQ(answer.status, 200);

  auto calls = s.hub->calls();
  // Two requests make three calls: the first is authenticated and then run, while pairing goes
  // straight to its operation. Fatal, because the lines below index into the list.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].operation, "authenticate");
  EXPECT_EQ(calls[0].received, "dev-1:s3cret");
  EXPECT_EQ(calls[0].peer, "127.0.0.1");
  EXPECT_EQ(calls[1].operation, "call");
  EXPECT_EQ(calls[1].received, R"({"command":"cloud_status","args":null})");  // absent args arrive as null
  EXPECT_EQ(calls[2].operation, "pair");
  EXPECT_EQ(calls[2].received, R"({"code":" 123456 ","deviceName":"Till","machineId":"m","appVersion":"v"})");
  EXPECT_EQ(calls[2].peer, "127.0.0.1");
  // Covers `authenticate` too: no hub call, however short, may run on a thread with another name.
  for (const auto& call : calls) EXPECT_EQ(call.thread_name, "qiv-lan");
}

TEST(LanServerRoutes, ServerTimeIsTheHubsClockWhenTheAnswerIsFinished) {
  Started s = start();
  ASSERT_NE(s.server, nullptr);
  auto client = s.server->client();
  ASSERT_TRUE(client.ok()) << client.error();
  // A negative time, zero, and 2^53 + 1, the first whole number a double cannot hold. Passed
  // through a double it would come out as 9007199254740992, so the header must be written from the
  // integer.
  for (std::int64_t now : {std::int64_t{-42}, std::int64_t{0}, std::int64_t{9'007'199'254'740'993}}) {
    // The clock changes between requests on one connection, so a time remembered from the
    // connection's start or an earlier answer would fail.
    s.hub->set_now_ms(now);
    for (const char* target : {"/v1/ping", "/v1/query", "/v1/hello"}) {
      SCOPED_TRACE(target);
      // One body for three routes: ping ignores it and hello's record has other fields. The header
      // and the JSON content type are expected on each answer, so the status is left unchecked.
      auto answer = client.value()->post(target, kQuery, {{"Authorization", kAuth}});
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value().header(kHeaderServerTime), std::optional(std::to_string(now)));
      EXPECT_EQ(answer.value().header("content-type"), std::optional<std::string>("application/json"));
    }
  }
}

TEST(LanServerRoutes, AThrowingHubCallAnswersIoErrorAndTheConnectionGoesOn) {
  Started s = start();
  ASSERT_NE(s.server, nullptr);
  s.hub->set("query", FakeBehaviour{.throws = "disk on fire"});
  auto client = s.server->client();
  ASSERT_TRUE(client.ok()) << client.error();
  auto failed = client.value()->post("/v1/query", kQuery, {{"Authorization", kAuth}});
  ASSERT_TRUE(failed.ok()) << failed.error();
  // The same status as an error code that has none of its own.
  EXPECT_EQ(failed.value().status, 422);
  EXPECT_EQ(failed.value().body,
            R"({"code":"IO_ERROR","message":"the main PC could not finish the request: disk on fire"})");
  EXPECT_TRUE(failed.value().header(kHeaderServerTime).has_value());

  // A default behaviour replaces the throwing one. The next request uses the same client on
  // purpose: a fresh connection would not show that this one survived the exception.
  s.hub->set("query", FakeBehaviour{});
  auto next = client.value()->post("/v1/query", kQuery, {{"Authorization", kAuth}});
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next.value().status, 200);
  EXPECT_EQ(next.value().body, "[[1]]");
}

TEST(LanServerRoutes, ExpectContinueIsAnsweredOnceTheHeadPassesItsChecks) {
  Started s = start();
  ASSERT_NE(s.server, nullptr);
  // A little over 2 MiB, well under the 8 MiB limit, so the head passes the length check and the
  // body is wanted.
  std::string body = R"({"requestId":"r-1","steps":[{"sql":"UPDATE t SET v = ?1","params":[")" +
                     std::string(2 * 1024 * 1024, 'x') + R"("]}]})";
  auto client = s.server->client();
  ASSERT_TRUE(client.ok()) << client.error();
  // The head alone. The body is held back until the interim answer has been read, so the list of
  // operations checked below cannot already include `batch`.
  ASSERT_TRUE(client.value()
                  ->send(post_head("/v1/batch", body.size(), {{"Authorization", kAuth}, {"Expect", "100-continue"}}))
                  .ok());
  auto interim = client.value()->read_answer();
  ASSERT_TRUE(interim.ok()) << interim.error();
  EXPECT_EQ(interim.value().status, 100);
  // The credentials were checked before the body was asked for.
  EXPECT_EQ(s.hub->operations(), std::vector<std::string>{"authenticate"});
  ASSERT_TRUE(client.value()->send(body).ok());
  // The second answer to the same request: the interim 100 does not stand in for the final one.
  auto answer = client.value()->read_answer();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
  EXPECT_EQ(answer.value().body, "[1]");

  // A head refused outright gets its answer, never an interim 100.
  ASSERT_TRUE(client.value()
                  ->send(post_head("/v1/batch", kMaxBodyBytes + 1, {{"Authorization", kAuth}, {"Expect", "100-continue"}}))
                  .ok());
  // The first thing read must be the 413; an interim answer sent before it would show up here as
  // 100. The body is never sent, and the request reuses the connection, which the completed batch
  // left open.
  auto refused = client.value()->read_answer();
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused.value().status, 413);
}

TEST(LanServerRoutes, AHeadTheHttpLayerCannotReadClosesTheConnectionWithoutAnAnswer) {
  Started s = start();
  ASSERT_NE(s.server, nullptr);
  // Each of these fails before a route can be chosen, unlike the 404 and 405 rows above, which
  // have a readable head and so get an answer.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a head over 8 KiB", post_head(kRoutePing, 2, {{"X-Pad", std::string(9 * 1024, 'a')}}) + "{}"},
      {"no request line", "\r\n\r\n"},
      {"a header without a colon", "POST /v1/ping HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
      {"two lengths that disagree", "POST /v1/ping HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"},
  };
  for (const auto& [what, request] : cases) {
    SCOPED_TRACE(what);
    // Each case ends its connection, so the next needs a new one.
    auto client = s.server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.value()->send(request).ok());
    auto seen = client.value()->wait_closed();
    EXPECT_TRUE(seen.closed);
    // Not even a 400 is sent before the close.
    EXPECT_EQ(seen.bytes_before, "");
  }
  // Checked once, after the loop, for all the cases together.
  EXPECT_TRUE(s.hub->calls().empty());
}

// Bytes of a body left unread would be taken for the start of the next request, so such a
// connection cannot be used again. Each row checks both what the answer says about the connection
// and what then happens to it.
TEST(LanServerRoutes, AConnectionEndsAfterAnAnswerThatLeftItsBodyUnread) {
  Started s = start();
  ASSERT_NE(s.server, nullptr);
  struct Case {
    std::string what;
    std::string request;
    int status;
    // Whether the connection must serve another request after this answer.
    bool kept;
  };
  // The status does not decide it. A 404 keeps the connection when no body was announced and ends
  // it when two bytes were; a ping answered 200 ends it when the announced body is over the limit.
  const std::vector<Case> cases = {
      {"ping with a small body", post("/v1/ping", "{}"), 200, true},
      {"404 without a body", post_head("/v1/nope", 0), 404, true},
      {"404 with a body", post("/v1/nope", "{}"), 404, false},
      {"ping announcing more than the limit", post_head("/v1/ping", kMaxBodyBytes + 1), 200, false},
      {"413", post_head("/v1/pair", kMaxBodyBytes + 1), 413, false},
      {"401, its body unread", post("/v1/query", kQuery), 401, false},
      {"a query with credentials", authorized_post("/v1/query", kQuery), 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = s.server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.value()->send(c.request).ok());
    auto answer = client.value()->read_answer();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, c.status);
    // What the answer tells the client; the branches below then test the connection itself, so the
    // two cannot disagree unnoticed.
    EXPECT_EQ(answer.value().keep_alive, c.kept);
    if (c.kept) {
      // A full second exchange, which would fail if any of the first request's body were still in
      // the way.
      auto ping = client.value()->post("/v1/ping", "{}");
      ASSERT_TRUE(ping.ok()) << ping.error();
      EXPECT_EQ(ping.value().status, 200);
    } else {
      EXPECT_TRUE(client.value()->wait_closed().closed);
    }
  }
}

}  // namespace
}  // namespace qiv
