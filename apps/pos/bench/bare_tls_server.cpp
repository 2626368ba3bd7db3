/*
 * Serves HTTPS on a loopback port with one coroutine per connection. The constructor binds,
 * listens and queues the accept loop before two threads run the io_context. Each accepted socket
 * gets a strand and a detached coroutine that handshakes, then reads and answers requests in turn.
 * A failed handshake, read or write ends just that connection.
 */
#include "apps/pos/bench/bare_tls_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "libs/lan/wire.h"

namespace qiv::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Both arguments are taken by value, so the detached coroutine itself keeps the context and the
// socket alive.
asio::awaitable<void> serve(std::shared_ptr<asio::ssl::context> tls, tcp::socket socket) {
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
  if (auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple); ec) co_return;
  // Lives outside the loop because a read may leave bytes of the next request in it.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBodyBytes);
    if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple); ec) co_return;
    http::response<http::string_body> res{http::status::ok, 11};
    res.set(http::field::content_type, kContentTypeJson);
    res.set(kHeaderServerTime, format_server_time(1'767'225'600'000));
    res.body() = std::string(kEmptyObjectBody);
    res.keep_alive(parser.get().keep_alive());
    res.prepare_payload();
    if (auto [ec, n] = co_await http::async_write(stream, res, kTuple); ec || !res.keep_alive()) co_return;
  }
}

asio::awaitable<void> accept_loop(std::shared_ptr<asio::ssl::context> tls, tcp::acceptor& acceptor,
                                  asio::io_context& io) {
  for (;;) {
    // Two threads run the io_context; the strand keeps one connection's handlers from running at
    // the same time.
    const asio::any_io_executor strand = asio::make_strand(io);
    auto [ec, socket] = co_await acceptor.async_accept(strand, kTuple);
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true), ec);
    // Taken before the call, whose arguments move the socket away.
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, serve(tls, std::move(socket)), asio::detached);
  }
}

}  // namespace

BareTlsServer::BareTlsServer(std::shared_ptr<asio::ssl::context> tls) : tls_(std::move(tls)) {
  // Port 0 lets the system pick a free port, read back after the bind.
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(at.protocol());
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_, accept_loop(tls_, acceptor_, io_), asio::detached);
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
}

BareTlsServer::~BareTlsServer() {
  // The threads must be joined before the members they use are destroyed.
  io_.stop();
  for (std::thread& t : threads_) t.join();
}

}  // namespace qiv::bench
