/*
 * Relays HTTP requests over TLS between a client and a server port, applying one fault decision to
 * each request. The accept loop, the relays and the sockets live on one io_context thread; each
 * client connection gets a relay coroutine that reads a request, takes its fault, forwards it over
 * its own upstream connection and returns the answer. Tests steer it in two ways: settings are
 * stored under a mutex and picked up by the next request, while work on sockets is posted to the
 * proxy's thread through on_io.
 */
#include "libs/lan/testing/fault_proxy.h"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace qiv::lan_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

}  // namespace

struct FaultProxy::Impl {
  Impl(std::shared_ptr<asio::ssl::context> server_tls, std::uint16_t server_port)
      : server_tls(std::move(server_tls)), server_port(server_port) {
    upstream_tls.set_verify_mode(asio::ssl::verify_none);
  }

  // Runs `work` on the proxy's thread, where every socket lives, and waits for it.
  template <class Work>
  auto on_io(Work work) {
    // The future carries the result, or an exception, back to the caller. Calling this on the
    // proxy's own thread would deadlock, as the wait blocks the thread that must run the task; it
    // also needs io to be running.
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto done = task.get_future();
    asio::post(io, [&task] { task(); });
    return done.get();
  }

  Result<void, std::string> open_acceptor() {
    boost::system::error_code ec;
    // listen_port is 0 the first time, so the system picks a port; the number is saved below, and
    // a later opening binds the same one.
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), listen_port);
    acceptor.open(at.protocol(), ec);
    // The same port again after a refusal, whatever its old connections left behind.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      boost::system::error_code ignored;
      // Closed again so that is_open() stays false and a later refuse_new_connections(false) tries
      // once more instead of returning early.
      acceptor.close(ignored);
      return err(ec.message());
    }
    listen_port = acceptor.local_endpoint().port();
    // Each opening starts its own accept loop, because closing the acceptor ends the earlier one.
    asio::co_spawn(io, accept_loop(), asio::detached);
    return {};
  }

  // A queued fault is used once and wins over the standing one: after set(Pass), next(Reset) and
  // next(Delay), three requests get Reset, Delay and Pass. The delay comes from the last set in
  // either case, so a queued Delay waits 0 ms if none was given.
  ProxyFault take_fault(std::chrono::milliseconds& delay) {
    std::lock_guard lock(mutex);
    delay = fault_delay;
    if (queued.empty()) return fault;
    ProxyFault f = queued.front();
    queued.pop_front();
    return f;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      // An accept may have succeeded just before the port was closed; its socket is then dropped
      // and the loop ends.
      if (ec || !acceptor.is_open()) co_return;
      ++accepted;
      asio::co_spawn(io, counted(relay(std::move(socket))), asio::detached);
    }
  }

  // Runs one relay while counting its client connection as open.
  asio::awaitable<void> counted(asio::awaitable<void> relay) {
    std::size_t now = ++open;
    std::size_t most = most_open.load();
    // Raises the peak without a lock. A failed exchange reloads most, so the loop ends once now is
    // stored or the peak is already as high: with now 3, a peak of 2 becomes 3 and a peak of 5
    // stays.
    while (now > most && !most_open.compare_exchange_weak(most, now)) {
    }
    try {
      co_await std::move(relay);
    } catch (...) {
      --open;
      throw;
    }
    --open;
  }

  asio::awaitable<bool> connect_upstream(std::optional<TlsStream>& upstream) {
    // The stream is in place even when connecting fails, so the caller must end its relay on false
    // rather than test upstream again.
    upstream.emplace(io, upstream_tls);
    auto [connected] = co_await upstream->next_layer().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), upstream_port()), kTuple);
    if (connected) co_return false;
    auto [handshake] = co_await upstream->async_handshake(asio::ssl::stream_base::client, kTuple);
    co_return !handshake;
  }

  std::uint16_t upstream_port() {
    std::lock_guard lock(mutex);
    return server_port;
  }

  std::optional<std::size_t> answer_limit() {
    std::lock_guard lock(mutex);
    return drop_answers_over;
  }

  // Keeps a client socket listed as open while its relay runs, so a reset can reach it.
  struct Listed {
    Listed(std::set<tcp::socket*>& all, tcp::socket& socket) : all(all), socket(&socket) { all.insert(&socket); }
    ~Listed() { all.erase(socket); }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
    std::set<tcp::socket*>& all;
    tcp::socket* socket;
  };

  static void reset(tcp::socket& socket) {
    boost::system::error_code ignored;
    // With a zero linger time, close discards unsent data and sends a TCP reset instead of an
    // orderly end.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  asio::awaitable<void> relay(tcp::socket socket) {
    TlsStream client(std::move(socket), *server_tls);
    // Declared after client, so it is destroyed first and takes the pointer off the list while the
    // socket still exists.
    Listed listed(open_sockets, client.next_layer().socket());
    if (auto [ec] = co_await client.async_handshake(asio::ssl::stream_base::server, kTuple); ec) co_return;
    std::optional<TlsStream> upstream;
    // Both buffers outlive the loop's turns, since one read may also take in the first bytes of
    // the next message.
    beast::flat_buffer from_client, from_server;
    for (;;) {
      http::request_parser<http::string_body> request;
      // Lifts Beast's default body limit, which would otherwise fail large requests here.
      request.body_limit(boost::none);
      auto [head_error, head_size] = co_await http::async_read_header(client, from_client, request, kTuple);
      if (head_error) co_return;
      // The client may hold back its body until it gets this interim answer, so it goes out
      // between reading head and body. The field is then erased so that the server does not send a
      // 100 of its own, which would be read below as the final answer.
      if (beast::iequals(request.get()[http::field::expect], "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (auto [ec, n] = co_await asio::async_write(client, asio::buffer(kContinue), kTuple); ec) co_return;
        request.get().erase(http::field::expect);
      }
      auto [body_error, body_size] = co_await http::async_read(client, from_client, request, kTuple);
      if (body_error) co_return;

      std::chrono::milliseconds delay{0};
      ProxyFault fault = take_fault(delay);
      if (fault == ProxyFault::Delay) {
        asio::steady_timer timer(io, delay);
        co_await timer.async_wait(kTuple);
        // From here a delayed request is an ordinary one, so the size rule below applies to it
        // too.
        fault = ProxyFault::Pass;
      }
      // The limit itself still passes: with 1000, a head of 200 and a body of 800 go through, and
      // one more byte loses the answer. Faults other than Pass are left as they are.
      if (auto limit = answer_limit(); fault == ProxyFault::Pass && limit && head_size + body_size > *limit) {
        fault = ProxyFault::DropAnswer;
      }
      if (fault == ProxyFault::DropRequest) co_return;  // the client's connection closes with this task
      if (fault == ProxyFault::Reset) {
        reset(client.next_layer().socket());
        co_return;
      }

      // Connects at the first request that gets this far and reuses the connection for the
      // client's later ones, which is why set_upstream does not move it.
      if (!upstream && !co_await connect_upstream(upstream)) co_return;
      auto message = request.release();
      if (auto [ec, n] = co_await http::async_write(*upstream, message, kTuple); ec) co_return;
      // Counted once written, whether or not an answer follows or reaches the client.
      ++forwarded;
      http::response_parser<http::string_body> answer;
      answer.body_limit(boost::none);
      if (auto [ec, n] = co_await http::async_read(*upstream, from_server, answer, kTuple); ec) co_return;
      // Checked only after the answer is read whole, so the server has answered before the client
      // sees its connection close.
      if (fault == ProxyFault::DropAnswer) co_return;
      if (auto [ec, n] = co_await http::async_write(client, answer.get(), kTuple); ec) co_return;
      // If either side asks to close, the relay ends and both connections close with it.
      if (!answer.get().keep_alive() || !message.keep_alive()) co_return;
    }
  }

  // Both contexts outlive the run time, whose tasks' streams use them until it is destroyed.
  const std::shared_ptr<asio::ssl::context> server_tls;
  asio::ssl::context upstream_tls{asio::ssl::context::tls_client};
  // Before the run time: the relays it destroys take themselves off this list.
  std::set<tcp::socket*> open_sockets;  // on the proxy's thread only
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread thread;
  std::uint16_t listen_port = 0;  // on the proxy's thread once it runs

  mutable std::mutex mutex;
  ProxyFault fault = ProxyFault::Pass;              // under mutex
  std::chrono::milliseconds fault_delay{0};         // under mutex
  std::deque<ProxyFault> queued;                    // under mutex
  std::uint16_t server_port;                        // under mutex
  std::optional<std::size_t> drop_answers_over;     // under mutex
  std::atomic<std::size_t> forwarded{0};
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> most_open{0};
};

FaultProxy::FaultProxy(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

FaultProxy::~FaultProxy() {
  impl_->work.reset();
  // Relays still suspended here are not resumed; they are destroyed together with io, after the
  // join.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<FaultProxy>, std::string> FaultProxy::start(const TestIdentity& identity,
                                                                 std::uint16_t server_port) {
  auto impl = std::make_shared<Impl>(identity.tls, server_port);
  if (auto opened = impl->open_acceptor(); !opened.ok()) return err(opened.error());
  impl->thread = std::thread([raw = impl.get()] { raw->io.run(); });
  return std::unique_ptr<FaultProxy>(new FaultProxy(std::move(impl)));
}

// The saved number is kept while the port is closed, so the result stays the same during a
// refusal.
std::uint16_t FaultProxy::port() const { return impl_->on_io([this] { return impl_->listen_port; }); }

Result<void, std::string> FaultProxy::refuse_new_connections(bool refuse) {
  return impl_->on_io([this, refuse]() -> Result<void, std::string> {
    Impl& impl = *impl_;
    // Nothing to do if the port is already as asked: refusing with the acceptor closed compares
    // true with true.
    if (refuse == !impl.acceptor.is_open()) return {};
    if (!refuse) return impl.open_acceptor();
    boost::system::error_code ignored;
    // Closing cancels the pending accept, whose error ends accept_loop; running relays own their
    // sockets and go on.
    impl.acceptor.close(ignored);
    return {};
  });
}

void FaultProxy::reset_open_connections() {
  impl_->on_io([this] {
    // A reset socket's relay ends later, on this thread, and only then leaves the list.
    for (tcp::socket* socket : impl_->open_sockets) Impl::reset(*socket);
  });
}

void FaultProxy::drop_answers_over(std::optional<std::size_t> bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->drop_answers_over = bytes;
}

void FaultProxy::set_upstream(std::uint16_t server_port) {
  std::lock_guard lock(impl_->mutex);
  impl_->server_port = server_port;
}

void FaultProxy::set(ProxyFault fault, std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  // Leaves the queue alone, so faults already queued by next still come first.
  impl_->fault = fault;
  impl_->fault_delay = delay;
}

void FaultProxy::next(ProxyFault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued.push_back(fault);
}

std::size_t FaultProxy::requests_forwarded() const { return impl_->forwarded.load(); }

std::size_t FaultProxy::connections_accepted() const { return impl_->accepted.load(); }

std::size_t FaultProxy::most_connections_open() const { return impl_->most_open.load(); }

}  // namespace qiv::lan_testing
