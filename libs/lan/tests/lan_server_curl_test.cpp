// The LAN server with the counters' real HTTP client, libcurl, pinning the certificate through
// an OpenSSL verify callback as the counter's client does.
#include "libs/lan/lan_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

using lan_testing::FakeHub;
using lan_testing::ServerFixture;

// The pin travels with the SSL_CTX that libcurl makes for each connection.
int pin_index() {
  // The index is reserved on the first call and reused afterwards, so storing the pin and looking
  // it up use the same slot.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL calls this for the certificates of the chain, and its own verdict, the first argument,
// is ignored. Only the server's certificate, at depth 0, is compared with the pin; others are
// passed on.
int verify_pin(int, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  // The way to the pin runs from the verification context to the connection and on to the SSL_CTX
  // where install_pin put it.
  const auto* pin = static_cast<const std::string*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), pin_index()));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(X509_STORE_CTX_get_current_cert(store), EVP_sha256(), digest, &length) != 1) return 0;
  // Both sides are text, so the pin must be 64 lower-case hex digits; the same digest in upper
  // case would be refused.
  if (hex_lower(digest, length) != *pin) return 0;
  // libcurl reads the chain's verdict after the handshake: the pin overrules it.
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

// libcurl calls this while setting up TLS, before the handshake. Only the pin's address is stored,
// so the string must outlive the connections made with it.
CURLcode install_pin(CURL*, void* ssl_ctx, void* pin) {
  auto* context = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set_ex_data(context, pin_index(), pin);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_pin);
  return CURLE_OK;
}

// libcurl treats any other return value as a failed write and ends the transfer.
size_t keep_text(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Header lines arrive one per call, so each element is a whole line with its line ending,
// including those of interim answers.
size_t keep_line(char* data, size_t size, size_t count, void* out) {
  static_cast<std::vector<std::string>*>(out)->emplace_back(data, size * count);
  return size * count;
}

// Remembers the newest socket so that a test can watch it between requests; libcurl still owns and
// closes it.
curl_socket_t open_and_keep(void* last, curlsocktype, curl_sockaddr* address) {
  curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  *static_cast<curl_socket_t*>(last) = fd;
  return fd;
}

// One libcurl handle, reused as a counter reuses its agent: its connection pool lives in it.
class CurlClient {
 public:
  CurlClient(std::uint16_t port, std::string pin) : port_(port), pin_(std::move(pin)) {
    headers_ = curl_slist_append(headers_, "content-type: application/json");
    headers_ = curl_slist_append(headers_, "authorization: Device dev-1:s3cret");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);  // the pin is the only judge
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_FUNCTION, install_pin);
    // libcurl keeps the addresses of pin_, socket_, header_lines and body, so the client must stay
    // where it was built.
    curl_easy_setopt(curl_, CURLOPT_SSL_CTX_DATA, &pin_);
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));  // offers h2
    curl_easy_setopt(curl_, CURLOPT_OPENSOCKETFUNCTION, open_and_keep);
    curl_easy_setopt(curl_, CURLOPT_OPENSOCKETDATA, &socket_);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, keep_line);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &header_lines);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, keep_text);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);  // a deadlock bound
  }
  ~CurlClient() {
    // The handle goes first because it still refers to the header list, which libcurl doesn't
    // copy.
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
  }

  CURLcode post(const std::string& route, const std::string& payload) {
    // The callbacks only append, so what the previous request left is cleared first.
    header_lines.clear();
    body.clear();
    const std::string url = "https://127.0.0.1:" + std::to_string(port_) + route;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    // The payload isn't copied either; it only has to last until perform returns, which is when
    // the transfer is over.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, payload.c_str());
    return curl_easy_perform(curl_);
  }
  long info(CURLINFO what) {
    long value = 0;
    curl_easy_getinfo(curl_, what, &value);
    return value;
  }
  // Waits, within a deadlock bound, until the server has closed the connection libcurl keeps.
  bool server_closed_kept_connection() {
    // POLLRDHUP reports that the other side has stopped sending, without reading anything from the
    // socket. After 60 seconds poll returns 0 and the answer is false.
    pollfd p{socket_, POLLRDHUP, 0};
    return ::poll(&p, 1, 60'000) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
  }

  std::vector<std::string> header_lines;
  std::string body;

 private:
  std::uint16_t port_;
  std::string pin_;
  CURL* curl_ = curl_easy_init();
  curl_slist* headers_ = nullptr;
  curl_socket_t socket_ = -1;
};

TEST(LanServerCurl, ALargeBatchGetsItsContinueAndKeptConnectionsAreReusedOrReplaced) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  // A short idle limit makes the server close the kept connection during the test.
  limits.idle = std::chrono::seconds(1);
  auto started = ServerFixture::start(hub, limits);
  ASSERT_TRUE(started.ok()) << started.error();
  ServerFixture& server = *started.value();
  CurlClient client(server.port(), server.identity().cert_sha256);

  // Two MiB is large enough for libcurl to send Expect: 100-continue by itself.
  const std::string batch = R"({"requestId":"r-1","steps":[{"sql":"UPDATE t SET v = ?1","params":[")" +
                            std::string(2 * 1024 * 1024, 'x') + R"("]}]})";
  ASSERT_EQ(client.post("/v1/batch", batch), CURLE_OK);
  EXPECT_EQ(client.info(CURLINFO_RESPONSE_CODE), 200);
  EXPECT_EQ(client.body, "[1]");
  // The client offered HTTP/2 as well, so this shows the two settled on HTTP/1.1.
  EXPECT_EQ(client.info(CURLINFO_HTTP_VERSION), CURL_HTTP_VERSION_1_1);
  ASSERT_FALSE(client.header_lines.empty());
  EXPECT_EQ(client.header_lines.front(), "HTTP/1.1 100 Continue\r\n");
  // libcurl counts new connections for the latest transfer alone: 1 here, 0 when the ping reuses
  // the connection, and 1 again after the server has closed it.
  EXPECT_EQ(client.info(CURLINFO_NUM_CONNECTS), 1);

  ASSERT_EQ(client.post("/v1/ping", "{}"), CURLE_OK);
  EXPECT_EQ(client.info(CURLINFO_RESPONSE_CODE), 200);
  EXPECT_EQ(client.info(CURLINFO_NUM_CONNECTS), 0);  // the same connection

  // Waiting for the close means the next post finds a dead connection in the pool and has to
  // replace it.
  ASSERT_TRUE(client.server_closed_kept_connection());
  ASSERT_EQ(client.post("/v1/batch", batch), CURLE_OK);  // no lost answer
  EXPECT_EQ(client.info(CURLINFO_RESPONSE_CODE), 200);
  EXPECT_EQ(client.info(CURLINFO_NUM_CONNECTS), 1);  // a new one
  // Each batch authenticates once and runs once, so none was sent twice; the ping leaves no entry.
  EXPECT_EQ(hub->operations(), (std::vector<std::string>{"authenticate", "batch", "authenticate", "batch"}));
}

}  // namespace
}  // namespace qiv
