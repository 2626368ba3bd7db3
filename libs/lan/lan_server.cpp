#include "libs/lan/lan_server.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "libs/lan/lan_connection.h"
#include "libs/lan/lan_server_shared.h"
#include "libs/lan/thread_name.h"

namespace qiv {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kWorkerThreads = 2;
constexpr const char* kThreadName = "qiv-lan";
constexpr const char* kServerThreadName = "qiv-lan-server";
// A warning that could repeat for every connection or every failed accept is written at most
// this often, so a flood cannot fill the log.
constexpr std::chrono::minutes kWarningInterval{1};

}  // namespace

LanServerShared::LanServerShared(std::shared_ptr<LanHub> hub, std::shared_ptr<asio::ssl::context> tls,
                                 LanServerOptions options)
    : hub(std::move(hub)),
      tls(std::move(tls)),
      options(std::move(options)),
      budget(limits.body_memory),
      connections({limits.max_connections, limits.max_connections_per_peer, limits.max_connections_per_device,
                   limits.max_unauthenticated_connections}),
      pool(limits.hub_threads, kThreadName) {}

Clock::time_point LanServerShared::now() const { return options.clock ? options.clock() : Clock::now(); }

void LanServerShared::log(LanLogLevel level, std::string_view message) const noexcept {
  if (!options.log) return;
  try {
    options.log(level, message);
  } catch (...) {
  }
}

void LanServerShared::warn_at_most_once_a_minute(const std::string& message) noexcept {
  const Clock::time_point at = now();
  try {
    std::lock_guard lock(warned_mutex_);
    std::erase_if(warned_, [at](const auto& entry) { return at - entry.second >= kWarningInterval; });
    if (!warned_.emplace(message, at).second) return;
  } catch (...) {
    return;  // no memory to remember it: better unsaid than said for every connection
  }
  log(LanLogLevel::Warn, message);
}

// The listener and the accept loop run on the server thread's own small run time; connections
// run on the workers' run time, which the server thread tears down when the loop ends.
struct LanServerHandle::Server {
  explicit Server(std::shared_ptr<LanServerShared> s) : shared(std::move(s)) {}

  asio::awaitable<void> accept_loop();
  void take(tcp::socket socket);
  void note_accept_failure(const std::string& failure);
  void start_workers();
  void run_server_thread();
  void request_stop() noexcept;
  void tear_down() noexcept;

  std::shared_ptr<LanServerShared> shared;
  tcp::endpoint local;

  asio::io_context accept_io{1};
  tcp::acceptor acceptor{accept_io};
  asio::steady_timer pause{accept_io};
  bool stopping = false;  // on the server thread only, like everything the accept loop touches
  std::optional<Clock::time_point> last_accept_warning;

  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(static_cast<int>(kWorkerThreads));
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io->get_executor()};
  std::vector<std::thread> workers;
  std::thread server_thread;
};

asio::awaitable<void> LanServerHandle::Server::accept_loop() {
  for (;;) {
    std::optional<tcp::socket> accepted;
    std::string failure;
    try {
      // Each connection gets a strand of the workers' run time: its steps run one at a time.
      // (Named: g++ 12 destroys a temporary with a destructor in an awaited expression twice.)
      const asio::any_io_executor strand = asio::make_strand(*io);
      auto [ec, socket] = co_await acceptor.async_accept(strand, kTuple);
      if (ec) {
        failure = ec.message();
      } else {
        accepted.emplace(std::move(socket));
      }
    } catch (const std::exception& e) {
      failure = e.what();  // no memory for the wait itself: a failed accept like any other
    }
    if (stopping) co_return;
    if (accepted) {
      take(std::move(*accepted));
      continue;
    }
    // Out of descriptors accept fails at once every time; trying again at once would spin.
    note_accept_failure(failure);
    pause.expires_after(shared->limits.accept_pause);
    co_await pause.async_wait(kTuple);
    if (stopping) co_return;
  }
}

void LanServerHandle::Server::take(tcp::socket socket) {
  boost::system::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);  // answers go out at once; a failure costs only speed
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return;  // gone before it could be served
  std::string peer = remote.address().to_string();
  auto executor = socket.get_executor();
  std::optional<ConnectionTable::Slot> slot = shared->connections.admit(peer, executor);
  if (!slot) {
    shared->warn_at_most_once_a_minute("connection limit reached for " + peer);
    return;  // closed as the socket goes out of scope, before any handshake
  }
  asio::co_spawn(executor, serve_lan_connection(shared, std::move(socket), std::move(*slot)),
                 [](std::exception_ptr) {
                   // A connection that failed (out of memory) is closed with its task; the
                   // others go on.
                 });
}

void LanServerHandle::Server::note_accept_failure(const std::string& failure) {
  const Clock::time_point now = shared->now();
  if (last_accept_warning && now - *last_accept_warning < kWarningInterval) return;
  last_accept_warning = now;
  shared->log(LanLogLevel::Warn, "accept failed: " + failure);
}

void LanServerHandle::Server::start_workers() {
  // The run time's reactor needs descriptors of its own; made now, a shortage fails the start
  // rather than the first accept.
  tcp::socket reactor_made_here(*io);
  for (std::size_t i = 0; i < kWorkerThreads; ++i) {
    std::thread& worker = workers.emplace_back([context = io.get()] {
      for (;;) {
        try {
          context->run();
          return;
        } catch (...) {
          // A handler's failure ends only that handler; the worker goes on.
        }
      }
    });
    name_thread(worker, kThreadName);
  }
}

void LanServerHandle::Server::run_server_thread() {
  try {
    accept_io.run();
  } catch (...) {
    // The loop catches nothing it could throw; whatever it was, the server now stops.
  }
  boost::system::error_code ignored;
  acceptor.close(ignored);
  tear_down();
}

// From any thread: the accept loop sees it on the server thread and ends, closing the listener.
void LanServerHandle::Server::request_stop() noexcept {
  try {
    asio::post(accept_io, [this] {
      stopping = true;
      boost::system::error_code ignored;
      acceptor.close(ignored);
      pause.cancel();
    });
  } catch (...) {
    accept_io.stop();  // no memory for the message: the loop is left where it stands
  }
}

// Connections first, so that every client sees its connection end; then the hub calls: those
// queued are dropped, those running finish (a batch commits); then the run time, with every
// task still waiting in it.
void LanServerHandle::Server::tear_down() noexcept {
  work.reset();
  io->stop();
  for (std::thread& t : workers) {
    if (t.joinable()) t.join();
  }
  workers.clear();
  // No worker runs now, so the streams are no longer shared. The queued calls go before the
  // connections close: a running call that ends in between must not start the next one.
  shared->pool.drop_queued();
  shared->connections.close_all();
  shared->pool.stop();
  io.reset();
}

LanServerHandle::LanServerHandle(std::unique_ptr<Server> server) : server_(std::move(server)) {}
LanServerHandle::LanServerHandle(LanServerHandle&& other) noexcept = default;

LanServerHandle& LanServerHandle::operator=(LanServerHandle&& other) noexcept {
  if (this != &other) {
    stop();
    server_ = std::move(other.server_);
  }
  return *this;
}

LanServerHandle::~LanServerHandle() { stop(); }

const tcp::endpoint& LanServerHandle::local_endpoint() const { return server_->local; }

void LanServerHandle::stop() noexcept {
  if (!server_) return;
  server_->request_stop();
  if (server_->server_thread.joinable()) server_->server_thread.join();
  server_.reset();
}

Result<LanServerHandle, std::error_code> start_lan_server(const tcp::endpoint& bind_address,
                                                          std::shared_ptr<asio::ssl::context> tls,
                                                          std::shared_ptr<LanHub> hub, LanServerOptions options) {
  std::unique_ptr<LanServerHandle::Server> server;
  try {
    server = std::make_unique<LanServerHandle::Server>(
        std::make_shared<LanServerShared>(std::move(hub), std::move(tls), std::move(options)));
  } catch (const std::system_error& e) {
    return err(e.code());
  } catch (const std::bad_alloc&) {
    return err(std::make_error_code(std::errc::not_enough_memory));
  }

  boost::system::error_code ec;
  tcp::acceptor& acceptor = server->acceptor;
  acceptor.open(bind_address.protocol(), ec);
  // Reuse lets a restarted hub bind while its old connections linger; sharing the port with
  // another listener (SO_REUSEPORT) is never asked for.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(bind_address, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (!ec) server->local = acceptor.local_endpoint(ec);
  if (ec) return err(std::error_code(ec));

  try {
    server->start_workers();
    asio::co_spawn(server->accept_io, server->accept_loop(), [](std::exception_ptr) {});
    server->server_thread = std::thread([s = server.get()] { s->run_server_thread(); });
    name_thread(server->server_thread, kServerThreadName);
  } catch (const std::system_error& e) {
    server->tear_down();
    return err(e.code());
  } catch (...) {
    server->tear_down();
    return err(std::make_error_code(std::errc::not_enough_memory));
  }
  return LanServerHandle(std::move(server));
}

}  // namespace qiv
