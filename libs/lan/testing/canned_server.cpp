/*
 * Runs an accept loop and one coroutine per TLS connection on a single io_context thread, while
 * the test's threads set the answer and read the counter. start opens the port before the thread
 * exists; each connection then loops over read, count, copy of the current answer and write. The
 * answer crosses between the threads under a mutex, the count as an atomic.
 */
#include "libs/lan/testing/canned_server.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace qiv::lan_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
// An error comes back as the first tuple element instead of being thrown, so a failed read or
// handshake ends just its own coroutine.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct CannedServer::Impl {
  explicit Impl(std::shared_ptr<asio::ssl::context> tls) : tls(std::move(tls)) {}

  // Returns a copy, so the lock is already released when serve suspends in its write.
  CannedAnswer current() {
    std::lock_guard lock(mutex);
    return canned;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
    if (auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple); ec) co_return;
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      if (auto [ec, n] = co_await http::async_read(stream, buffer, request, kTuple); ec) co_return;
      // Counted once the request is read whole and before the answer goes out, so a client holding
      // its answer finds it in the count.
      ++requests;
      CannedAnswer canned = current();
      http::response<http::string_body> answer{static_cast<http::status>(canned.status), 11};
      // set replaces a field of the same name, so of two entries with one name the later wins.
      for (const auto& [name, value] : canned.headers) answer.set(name, value);
      answer.body() = canned.body;
      answer.keep_alive(request.keep_alive());
      // Needs the body in place first, since it derives Content-Length from it.
      answer.prepare_payload();
      if (auto [ec, n] = co_await http::async_write(stream, answer, kTuple); ec) co_return;
      if (!request.keep_alive()) co_return;
    }
  }

  const std::shared_ptr<asio::ssl::context> tls;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread thread;
  std::mutex mutex;
  CannedAnswer canned;  // under mutex
  std::atomic<std::size_t> requests{0};
};

CannedServer::CannedServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

CannedServer::~CannedServer() {
  impl_->work.reset();
  // stop makes run return even with connections suspended. The join must come before Impl goes, as
  // the thread holds only a raw pointer to it.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<CannedServer>, std::string> CannedServer::start(const TestIdentity& identity) {
  auto impl = std::make_shared<Impl>(identity.tls);
  boost::system::error_code ec;
  // Port 0 lets the system choose a free port, which port() reads back.
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  impl->acceptor.open(at.protocol(), ec);
  if (!ec) impl->acceptor.bind(at, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err(ec.message());
  asio::co_spawn(impl->io, impl->accept_loop(), asio::detached);
  impl->thread = std::thread([raw = impl.get()] { raw->io.run(); });
  return std::unique_ptr<CannedServer>(new CannedServer(std::move(impl)));
}

std::uint16_t CannedServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void CannedServer::answer(CannedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned = std::move(answer);
}

std::size_t CannedServer::requests() const { return impl_->requests.load(); }

}  // namespace qiv::lan_testing
