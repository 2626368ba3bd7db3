/*
 * Offers blocking calls over an asynchronous TLS stream: the public methods hand a coroutine to
 * Impl::run(), which drives it to its end on the calling thread. The coroutines set a deadline on
 * the TCP layer before they wait, so a silent server yields a timeout error and not a hang. Bytes
 * read beyond one answer stay in a buffer that the next read, or the wait for the close, takes up
 * first.
 */
#include "libs/lan/testing/test_client.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <exception>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "libs/platform/hex_text.h"

namespace qiv::lan_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Makes an awaited operation return its error code as the first tuple element and not throw, so a
// refused or closed connection is an ordinary result.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string text_of(const boost::system::error_code& ec) { return ec.message(); }

}  // namespace

// Holds the connection and its run loop. The order of the fields matters: the stream is declared
// after the io_context and the TLS context it refers to, so it is destroyed before them.
struct TestClient::Impl {
  explicit Impl(ClientOptions o) : options(std::move(o)) {
    SSL_CTX* native = tls.native_handle();
    if (options.tls_version != 0) {
      // Security level 0, so that an old version is really offered and it is the server that
      // refuses it.
      SSL_CTX_set_security_level(native, 0);
      // Cipher suites are filtered by security level too, so the list has to carry level 0 as
      // well.
      SSL_CTX_set_cipher_list(native, "DEFAULT:@SECLEVEL=0");
      SSL_CTX_set_min_proto_version(native, options.tls_version);
      SSL_CTX_set_max_proto_version(native, options.tls_version);
    }
    // The pin is the only judge, as in the counter's client: a self-signed certificate that
    // hashes to it is accepted whatever the chain's verdict.
    tls.set_verify_mode(asio::ssl::verify_peer);
    // The callback's return value replaces OpenSSL's own verdict, which arrives as the ignored
    // bool. It shares ownership of the string that receives the fingerprint and keeps its own copy
    // of the pin.
    tls.set_verify_callback([seen = seen, pin = options.pin_sha256](bool, asio::ssl::verify_context& context) {
      X509_STORE_CTX* store = context.native_handle();
      // Depth 0 is the server's own certificate. Those above it in the chain are passed over,
      // because the pin covers the leaf alone.
      if (X509_STORE_CTX_get_error_depth(store) != 0) return true;
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      if (X509_digest(X509_STORE_CTX_get_current_cert(store), EVP_sha256(), digest, &length) != 1) return false;
      *seen = hex_lower(digest, length);
      return !pin || *pin == *seen;
    });
    // A TLS connection takes its settings from the context when it is created, so the stream is
    // built only after the versions and the verification are set.
    stream.emplace(io, tls);
  }

  beast::tcp_stream& tcp_layer() { return stream->next_layer(); }

  // Runs one operation of this client to its end on the calling thread.
  template <class T>
  T run(asio::awaitable<T> operation) {
    std::optional<T> out;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) out.emplace(std::move(value));
    });
    // An io_context that has run out of work counts as stopped. Without the restart, the second
    // operation on a client would return from run() at once, with no result.
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
  }

  asio::awaitable<boost::system::error_code> connect(std::uint16_t port) {
    tcp::socket& socket = tcp_layer().socket();
    boost::system::error_code ec;
    // Opened by hand because a socket must be open before it can be bound to a source address.
    socket.open(tcp::v4(), ec);
    if (!ec && !options.source_address.empty()) {
      socket.bind(tcp::endpoint(asio::ip::make_address(options.source_address), 0), ec);
    }
    if (ec) co_return ec;
    tcp_layer().expires_after(options.bound);
    auto [connected] = co_await tcp_layer().async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), kTuple);
    if (connected) co_return connected;
    // The handshake gets a fresh deadline, so with the default bound of 60 seconds a connect can
    // take up to 120 in all.
    tcp_layer().expires_after(options.bound);
    auto [handshake] = co_await stream->async_handshake(asio::ssl::stream_base::client, kTuple);
    co_return handshake;
  }

  // The bytes are not copied. The caller's view needs to last only for this call, since run()
  // returns after the write has ended.
  asio::awaitable<boost::system::error_code> write(std::string_view bytes) {
    tcp_layer().expires_after(options.bound);
    auto [ec, n] = co_await asio::async_write(*stream, asio::buffer(bytes.data(), bytes.size()), kTuple);
    co_return ec;
  }

  asio::awaitable<boost::system::error_code> write_request(http::request<http::string_body>& request) {
    tcp_layer().expires_after(options.bound);
    auto [ec, n] = co_await http::async_write(*stream, request, kTuple);
    co_return ec;
  }

  asio::awaitable<std::pair<boost::system::error_code, HttpAnswer>> read() {
    http::response_parser<http::string_body> parser;
    // Lifts Beast's default limit on the size of a response body, so a large answer is not turned
    // into an error.
    parser.body_limit(boost::none);
    tcp_layer().expires_after(options.bound);
    auto [ec, n] = co_await http::async_read(*stream, buffer, parser, kTuple);
    HttpAnswer answer;
    if (ec) co_return std::pair{ec, answer};
    const auto& message = parser.get();
    answer.status = static_cast<int>(message.result_int());
    for (const auto& field : message) {
      answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    answer.body = message.body();
    answer.keep_alive = message.keep_alive();
    co_return std::pair{ec, answer};
  }

  asio::awaitable<CloseSeen> until_closed() {
    CloseSeen seen_close;
    // An earlier read may have fetched more than its own answer; those bytes came before the close
    // and count as such. They are then consumed, so they are not reported twice.
    seen_close.bytes_before = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    char chunk[4096];
    // Set once for the whole loop: a server that keeps sending does not extend the wait.
    tcp_layer().expires_after(options.bound);
    for (;;) {
      auto [ec, n] = co_await stream->async_read_some(asio::buffer(chunk), kTuple);
      // Appended before the error is looked at, so bytes that arrive together with it are kept.
      seen_close.bytes_before.append(chunk, n);
      if (ec) {
        // An end of stream, a reset and a TLS error all count as closed; only running out of time
        // does not.
        seen_close.closed = ec != beast::error::timeout;
        co_return seen_close;
      }
    }
  }

  ClientOptions options;
  std::shared_ptr<std::string> seen = std::make_shared<std::string>();
  asio::io_context io{1};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::optional<beast::ssl_stream<beast::tcp_stream>> stream;
  beast::flat_buffer buffer;
};

TestClient::TestClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TestClient::~TestClient() = default;

Result<std::unique_ptr<TestClient>, std::string> TestClient::connect(std::uint16_t port, ClientOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  boost::system::error_code ec = impl->run(impl->connect(port));
  if (ec) return err(text_of(ec));
  return std::unique_ptr<TestClient>(new TestClient(std::move(impl)));
}

Result<HttpAnswer, std::string> TestClient::post(std::string_view target, std::string_view body,
                                                 const Headers& headers) {
  http::request<http::string_body> request{http::verb::post, std::string(target), 11};
  request.set(http::field::host, "127.0.0.1");
  bool typed = false;
  for (const auto& [name, value] : headers) {
    // insert() keeps fields of the same name where set() would replace them, so a test can send a
    // header twice.
    request.insert(name, value);
    typed = typed || beast::iequals(name, "content-type");
  }
  // The default applies only if the caller named no type; names are compared without regard to
  // case, so "Content-Type" counts too.
  if (!typed) request.set(http::field::content_type, "application/json");
  request.body() = std::string(body);
  // Derives Content-Length from the body, so it has to come after the body is set.
  request.prepare_payload();
  if (auto ec = impl_->run(impl_->write_request(request))) return err(text_of(ec));
  return read_answer();
}

Result<void, std::string> TestClient::send(std::string_view bytes) {
  if (auto ec = impl_->run(impl_->write(bytes))) return err(text_of(ec));
  return {};
}

Result<HttpAnswer, std::string> TestClient::read_answer() {
  auto [ec, answer] = impl_->run(impl_->read());
  if (ec) return err(text_of(ec));
  return answer;
}

CloseSeen TestClient::wait_closed() { return impl_->run(impl_->until_closed()); }

// Looks for a close before each byte, and takes a failed write as one too. The pause follows every
// byte sent, so 20 bytes with a gap of 100 ms take at least 2 seconds. A close after the last byte
// is not looked for.
bool TestClient::trickle(std::string_view bytes, std::chrono::milliseconds gap) {
  for (char c : bytes) {
    if (server_closed()) return true;
    if (!send(std::string_view(&c, 1)).ok()) return true;
    std::this_thread::sleep_for(gap);
  }
  return false;
}

// Polls with a timeout of 0 and reads nothing, so pending data stays for a later read. POLLRDHUP
// reports the server's end of stream even while unread bytes wait in front of it.
bool TestClient::server_closed() const {
  pollfd p{impl_->stream->next_layer().socket().native_handle(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

const std::string& TestClient::server_cert_sha256() const { return *impl_->seen; }

std::string TestClient::local_address() const {
  boost::system::error_code ec;
  return impl_->stream->next_layer().socket().local_endpoint(ec).address().to_string();
}

// The length is written as given and not checked against any body, so a test can announce 1000
// bytes and send 10. The empty line that ends the head is included.
std::string post_head(std::string_view target, std::size_t content_length, const Headers& headers) {
  std::string head = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  head += "Content-Length: " + std::to_string(content_length) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

}  // namespace qiv::lan_testing
