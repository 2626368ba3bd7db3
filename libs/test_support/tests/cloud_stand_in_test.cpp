// The native wrapper of the hosted backend's stand-in: it starts the Node process, scripts it,
// and reads back what it received, over real TLS on 127.0.0.1 (the stand-in's own behaviour is
// tested in e2e/tests/cloud_stand_in.test.mjs).
#include "libs/test_support/cloud_stand_in.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qiv::stand_in {
namespace {

// What one POST came to. When libcurl reports an error, status stays 0 and failure holds its text,
// so a test can tell a broken connection from an HTTP error such as 502.
struct Answer {
  long status = 0;  // 0: no answer (the failure is in `failure`)
  std::string body;
  std::string redirect;  // where a 3xx's Location points
  std::string failure;
};

// libcurl's write callback, which may run several times for one body. It appends by length, so NUL
// bytes survive, and returns the full count because any other number makes libcurl abort the
// transfer.
std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// POSTs through one libcurl handle that trusts the stand-in's CA, directly or through
// `proxy`; the handle is reused, so its requests share a connection.
class Client {
 public:
  // Keeps a reference to `cloud`, which must outlive the client.
  explicit Client(const CloudStandIn& cloud, std::string proxy = "")
      : cloud_(cloud), proxy_(std::move(proxy)), h_(curl_easy_init(), curl_easy_cleanup) {}

  // Sets every option again on each call, since the reused handle still points at the header list
  // and answer of the call before, both gone by then.
  Answer post(const std::string& path, const std::vector<std::string>& headers, const std::string& body) {
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    std::string url = cloud_.url(path);
    std::string ca = cloud_.ca_file().string();
    Answer answer;
    curl_easy_setopt(h_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_.get(), CURLOPT_CAINFO, ca.c_str());
    // An empty string turns proxies off altogether, so a proxy named in the environment cannot
    // divert a direct request.
    curl_easy_setopt(h_.get(), CURLOPT_PROXY, proxy_.c_str());
    // Keeps libcurl from using signals for timeouts, which matters because one test posts from a
    // second thread.
    curl_easy_setopt(h_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_.get(), CURLOPT_HTTPHEADER, list);
    // libcurl does not copy the body; it has to stay alive until the transfer is over. The
    // explicit size lets it hold NUL bytes.
    curl_easy_setopt(h_.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h_.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h_.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(h_.get(), CURLOPT_WRITEDATA, &answer.body);
    CURLcode rc = curl_easy_perform(h_.get());
    // The list may be freed only after the transfer, which reads it.
    curl_slist_free_all(list);
    if (rc != CURLE_OK) {
      answer.failure = curl_easy_strerror(rc);
      return answer;
    }
    curl_easy_getinfo(h_.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    // The text belongs to the handle, so it is copied. libcurl gives the absolute address, and
    // null when the answer is no redirect.
    char* redirect = nullptr;
    curl_easy_getinfo(h_.get(), CURLINFO_REDIRECT_URL, &redirect);
    if (redirect != nullptr) answer.redirect = redirect;
    return answer;
  }

 private:
  const CloudStandIn& cloud_;
  std::string proxy_;
  std::unique_ptr<CURL, void (*)(CURL*)> h_;
};

TEST(CloudStandIn, AnswersAsScriptedAndRecordsWhatItReceived) {
  CloudStandIn cloud;
  // Bytes that are not UTF-8 and a NUL, both ways: the wrapper must carry them exactly.
  const std::string sent("{\"a\":\"\xff\xfe\"}");
  // The length is passed because the first byte is a NUL, at which a plain literal would end.
  const std::string scripted("\x00{\xff", 3);
  cloud.script("/functions/v1/scripted_only", {ScriptedAnswer::json(201, {{"ok", true}}), ScriptedAnswer::raw(502, scripted)});

  Client client(cloud);
  const std::vector<std::string> headers{"apikey: anon", "Authorization: Bearer t", "Content-Type: application/json"};
  // The script was queued for the path alone, so a request with a query must still take its first
  // answer.
  Answer first = client.post("/functions/v1/scripted_only?x=1", headers, sent);
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(first.body, R"({"ok":true})");
  Answer second = client.post("/functions/v1/scripted_only", headers, "{}");
  EXPECT_EQ(second.status, 502);
  EXPECT_EQ(second.body, scripted);
  Answer unscripted = client.post("/functions/v1/scripted_only", headers, "{}");
  EXPECT_EQ(unscripted.status, 404);
  EXPECT_EQ(unscripted.body, R"({"message":"no such endpoint"})");

  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "/functions/v1/scripted_only?x=1");
  EXPECT_EQ(requests[0].path, "/functions/v1/scripted_only");
  EXPECT_EQ(requests[0].body, sent);
  EXPECT_EQ(requests[0].header("APIKEY"), "anon");
  EXPECT_EQ(requests[0].header("expect"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers) names.push_back(name);
  // Host, Accept and Content-Length come from libcurl. Content-Type appears once, as the test's
  // own header replaces libcurl's default for a POST.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "apikey", "Authorization", "Content-Type", "Content-Length"}));
  // One handle sent all three requests, so they must share a single connection; a second one would
  // mean it was not kept open.
  EXPECT_EQ(requests[2].connection, requests[0].connection);
  EXPECT_EQ(cloud.connections(), 1);
  EXPECT_TRUE(cloud.pending_scripts().empty());
}

// Every kind of answer the wrapper writes must reach the stand-in in the form it reads.
TEST(CloudStandIn, EachKindOfScriptedAnswerArrivesAsWritten) {
  using std::chrono::milliseconds;
  CloudStandIn cloud;
  // The answers play in list order. Seven entries make eight answers, because the delayed one
  // counts twice, and the rows below follow the same order.
  cloud.script("/k", {
                         ScriptedAnswer::json(422, {{"message", "m"}}),
                         ScriptedAnswer::of_size(200, 6),
                         ScriptedAnswer::not_utf8(),
                         ScriptedAnswer::empty(204),
                         ScriptedAnswer::empty(302).with_header("Location", "/elsewhere"),
                         ScriptedAnswer::json(200, 1).delayed(milliseconds(20)).times(2),
                         ScriptedAnswer::dropped(),
                     });
  struct Expected {
    const char* name;
    long status;
    std::string body;
    std::string redirect;
  };
  // The 6 bytes are two quotes and four x's. The redirect is expected as a full address because
  // libcurl resolves "/elsewhere" against the request's URL. Status 0 in the last row stands for a
  // connection closed without an answer.
  const Expected rows[] = {
      {"json", 422, R"({"message":"m"})", ""},
      {"exactly 6 bytes", 200, R"("xxxx")", ""},
      {"not UTF-8", 200, "{\"message\":\"\xff\xfe\"}", ""},
      {"no body", 204, "", ""},
      {"a redirect", 302, "", cloud.url("/elsewhere")},
      {"late", 200, "1", ""},
      {"late again", 200, "1", ""},
      {"dropped", 0, "", ""},
  };
  for (const auto& row : rows) {
    // A new client for each row means a new connection. On a reused one, libcurl may send a
    // request again when the connection closes unanswered, which would spoil the "dropped" row.
    Answer got = Client(cloud).post("/k", {}, "{}");
    EXPECT_EQ(got.status, row.status) << row.name << " " << got.failure;
    EXPECT_EQ(got.body, row.body) << row.name;
    EXPECT_EQ(got.redirect, row.redirect) << row.name;
  }
  // Nothing left over: times(2) was used exactly twice.
  EXPECT_TRUE(cloud.pending_scripts().empty());
}

TEST(CloudStandIn, HoldsARequestUntilReleased) {
  CloudStandIn cloud;
  cloud.script("/h", {ScriptedAnswer::json(201, "late").until_released()});
  Answer held;
  // The post blocks until the release, so it runs on its own thread. `held` is read only after
  // join(), which makes the thread's write visible here.
  std::thread client([&] { held = Client(cloud).post("/h", {}, "{}"); });
  // Without this wait the checks below could run before the request had arrived, and find nothing
  // hanging.
  auto arrived = cloud.wait_for_requests(1, "/h");
  EXPECT_EQ(arrived.size(), 1u);
  EXPECT_EQ(cloud.hanging(), 1);
  // A release for another path must leave the request held; the one without a path then frees it.
  EXPECT_EQ(cloud.release("/other"), 0);
  EXPECT_EQ(cloud.release(), 1);
  client.join();
  EXPECT_EQ(held.status, 201);
  EXPECT_EQ(held.body, R"("late")");
}

TEST(CloudStandIn, ItsProxyTunnelsToItAndRecordsTheTarget) {
  CloudStandIn cloud;
  cloud.script("/p", {ScriptedAnswer::json(200, {{"through", "proxy"}})});
  Answer got = Client(cloud, cloud.proxy_url()).post("/p", {}, "{}");
  EXPECT_EQ(got.status, 200) << got.failure;
  EXPECT_EQ(got.body, R"({"through":"proxy"})");
  EXPECT_EQ(cloud.connect_targets(), std::vector<std::string>{"127.0.0.1:" + std::to_string(cloud.port())});
  cloud.reset();
  EXPECT_TRUE(cloud.connect_targets().empty());
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(CloudStandIn, RefusesAWrongKeyWhenOneIsExpected) {
  CloudStandIn cloud({.anon_key = "the-key"});
  Client client(cloud);
  // No such call exists, so the status shows how far a request got: 401 means the key check
  // stopped it, 404 that it passed the check and then found no endpoint.
  EXPECT_EQ(client.post("/rest/v1/rpc/no_such_call", {"apikey: other"}, "{}").status, 401);
  EXPECT_EQ(client.post("/rest/v1/rpc/no_such_call", {"apikey: the-key"}, "{}").status, 404);
  // With the check off, even a request without any `apikey` reaches the 404.
  cloud.expect_anon_key(std::nullopt);
  EXPECT_EQ(client.post("/rest/v1/rpc/no_such_call", {}, "{}").status, 404);
}

TEST(CloudStandIn, SaysSoWhenNodeCannotRun) {
  try {
    // The constructor itself must throw; a start that succeeds falls through to FAIL().
    CloudStandIn cloud({.node = "/nonexistent/node"});
    FAIL() << "started without node";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Node.js"), std::string::npos) << e.what();
  }
}

TEST(CloudStandIn, ACallItDoesNotKnowFailsWithItsName) {
  CloudStandIn cloud;
  EXPECT_THROW(cloud.call("noSuchCall"), std::runtime_error);
  // Once stopped, a call that worked before must throw, not answer with an empty list.
  cloud.stop();
  EXPECT_THROW(cloud.requests(), std::runtime_error);
}

}  // namespace
}  // namespace qiv::stand_in
