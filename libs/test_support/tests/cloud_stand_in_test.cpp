// The native wrapper of the hosted backend's stand-in: it starts the Node process, scripts it,
// and reads back what it received, over real TLS on 127.0.0.1 (the stand-in's own behaviour is
// tested in e2e/tests/cloud_stand_in.test.mjs).
#include "libs/test_support/cloud_stand_in.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qiv::stand_in {
namespace {

struct Answer {
  long status = 0;
  std::string body;
};

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A POST through one libcurl handle that trusts the stand-in's CA; the handle is reused, so
// its requests share a connection.
class Client {
 public:
  explicit Client(const CloudStandIn& cloud) : cloud_(cloud), h_(curl_easy_init(), curl_easy_cleanup) {}

  Answer post(const std::string& path, const std::vector<std::string>& headers, const std::string& body) {
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    std::string url = cloud_.url(path);
    std::string ca = cloud_.ca_file().string();
    Answer answer;
    curl_easy_setopt(h_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_.get(), CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(h_.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(h_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_.get(), CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h_.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h_.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h_.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(h_.get(), CURLOPT_WRITEDATA, &answer.body);
    CURLcode rc = curl_easy_perform(h_.get());
    curl_slist_free_all(list);
    if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
    curl_easy_getinfo(h_.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
  }

 private:
  const CloudStandIn& cloud_;
  std::unique_ptr<CURL, void (*)(CURL*)> h_;
};

TEST(CloudStandIn, AnswersAsScriptedAndRecordsWhatItReceived) {
  CloudStandIn cloud;
  // Bytes that are not UTF-8 and a NUL, both ways: the wrapper must carry them exactly.
  const std::string sent("{\"a\":\"\xff\xfe\"}");
  const std::string scripted("\x00{\xff", 3);
  cloud.script("/functions/v1/sync_push", {ScriptedAnswer::json(201, {{"ok", true}}), ScriptedAnswer::raw(502, scripted)});

  Client client(cloud);
  const std::vector<std::string> headers{"apikey: anon", "Authorization: Bearer t", "Content-Type: application/json"};
  Answer first = client.post("/functions/v1/sync_push?x=1", headers, sent);
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(first.body, R"({"ok":true})");
  Answer second = client.post("/functions/v1/sync_push", headers, "{}");
  EXPECT_EQ(second.status, 502);
  EXPECT_EQ(second.body, scripted);
  Answer unscripted = client.post("/functions/v1/sync_push", headers, "{}");
  EXPECT_EQ(unscripted.status, 404);
  EXPECT_EQ(unscripted.body, R"({"message":"no such endpoint"})");

  auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "/functions/v1/sync_push?x=1");
  EXPECT_EQ(requests[0].path, "/functions/v1/sync_push");
  EXPECT_EQ(requests[0].body, sent);
  EXPECT_EQ(requests[0].header("APIKEY"), "anon");
  EXPECT_EQ(requests[0].header("expect"), std::nullopt);
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "apikey", "Authorization", "Content-Type", "Content-Length"}));
  EXPECT_EQ(requests[2].connection, requests[0].connection);
  EXPECT_EQ(cloud.connections(), 1);
  EXPECT_TRUE(cloud.pending_scripts().empty());
}

TEST(CloudStandIn, RefusesAWrongKeyWhenOneIsExpected) {
  CloudStandIn cloud({.anon_key = "the-key"});
  Client client(cloud);
  EXPECT_EQ(client.post("/rest/v1/rpc/client_branches", {"apikey: other"}, "{}").status, 401);
  EXPECT_EQ(client.post("/rest/v1/rpc/client_branches", {"apikey: the-key"}, "{}").status, 404);
  cloud.expect_anon_key(std::nullopt);
  EXPECT_EQ(client.post("/rest/v1/rpc/client_branches", {}, "{}").status, 404);
}

TEST(CloudStandIn, SaysSoWhenNodeCannotRun) {
  try {
    CloudStandIn cloud({.node = "/nonexistent/node"});
    FAIL() << "started without node";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Node.js"), std::string::npos) << e.what();
  }
}

TEST(CloudStandIn, ACallItDoesNotKnowFailsWithItsName) {
  CloudStandIn cloud;
  EXPECT_THROW(cloud.call("noSuchCall"), std::runtime_error);
  cloud.stop();
  EXPECT_THROW(cloud.requests(), std::runtime_error);
}

}  // namespace
}  // namespace qiv::stand_in
