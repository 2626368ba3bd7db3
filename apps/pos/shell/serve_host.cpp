#include "apps/pos/shell/serve_host.h"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "apps/pos/shell/accept_encoding.h"
#include "apps/pos/shell/assets.h"
#include "apps/pos/shell/serve_limits.h"
#include "apps/pos/shell/serve_request_check.h"
#include "apps/pos/shell/serve_slots.h"
#include "libs/core/common/app_error.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/platform/hex_text.h"
#include "libs/platform/json_text.h"
#include "libs/platform/random_bytes.h"

namespace qiv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace limits = serve_limits;
using tcp = asio::ip::tcp;

namespace {

using Response = http::response<http::string_body>;
// A file sent as the executable stores it: the body is a view of the asset blob, never copied.
using StoredResponse = http::response<http::span_body<const char>>;

// Room for one read while waiting for a request or throwing bytes away.
constexpr std::size_t kReadChunk = 16 * 1024;
// Room for one read of a request body. Each read takes what room the buffer has (at least
// 512 bytes): left at the size the head needed, a body of megabytes would come 512 bytes at a
// time, each read a trip through the strand and the deadline timer. The largest read the
// library makes is this big.
constexpr std::size_t kBodyReadChunk = 64 * 1024;

// Logging a failure must not fail in turn: it may itself be short of memory.
void log_parts(LogLevel level, std::initializer_list<std::string_view> parts) noexcept {
  try {
    std::string message;
    for (std::string_view p : parts) message += p;
    write_log_record(level, log_target::kApp, message);
  } catch (...) {
  }
}

void log_failure(std::string_view what, const char* why) noexcept {
  log_parts(LogLevel::Error, {what, ": ", why});
}

// Accepting fails this way while the process is out of descriptors or memory; the pending
// connection stays queued, so trying again at once would only spin.
bool out_of_resources(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors ||
         ec == boost::system::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

// The kernel hands a connection over only once its first bytes have come, or once it stops
// waiting for them a little after the head deadline: a connection that sends nothing holds
// no place meanwhile, and the page's arrives with its head ready to read, so that a crowd of
// newer connections cannot push it out before it is read. Under a flood of connections the
// kernel answers with SYN cookies and hands each over as soon as it is made, bytes or not:
// then the places' grace for a connection's first bytes keeps the page's (serve_slots.h).
void defer_until_first_bytes(tcp::acceptor& acceptor) {
  const int seconds = static_cast<int>(limits::kHead.count());
  if (::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0) {
    // Connections then count from their accept; the places still go to the page first.
    log_failure("the serve host takes connections before their first bytes", std::strerror(errno));
  }
}

}  // namespace

struct ServeHost::Impl : std::enable_shared_from_this<ServeHost::Impl> {
  Dispatcher& dispatcher;
  const ShellPlugins* plugins = nullptr;
  asio::io_context io{static_cast<int>(limits::kIoThreads)};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  // When accepting last failed; touched only by the one accept in flight.
  std::optional<std::chrono::steady_clock::time_point> last_accept_trouble;
  ServeSlots slots{limits::kMaxConnections, limits::kFirstBytesGrace, limits::kShortestPageHead};
  std::vector<std::thread> threads;
  std::string token;
  std::uint16_t port = 0;

  explicit Impl(Dispatcher& d) : dispatcher(d) {}

  void accept();
  void on_accept(const beast::error_code& ec, tcp::socket socket);
  void pause_then_accept();
  void run_io();
  void stop();
};

namespace {

// One connection: waits for a request, checks its headers, reads its body only once they
// pass, hands a command to the dispatcher and writes the answer when it comes, on whatever
// thread it comes. Its handlers run one at a time on its strand; while a command runs the
// connection waits on nothing, kept alive by the reply alone. It holds one of the host's
// places (serve_slots.h) and may lose it to a newer connection until it is the page's.
class Connection final : public std::enable_shared_from_this<Connection>, public ServeSlots::Occupant {
 public:
  Connection(std::shared_ptr<ServeHost::Impl> host, tcp::socket socket)
      : host_(std::move(host)), stream_(std::move(socket)) {}
  ~Connection() { host_->slots.leave(*this); }

  void start() { wait_for_request(); }
  int socket() { return stream_.socket().native_handle(); }

  void lost_place() noexcept override {
    try {
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
    } catch (const std::exception& e) {
      // Its own deadline closes it in the end.
      log_failure("a connection could not be closed to make room", e.what());
    }
  }

 private:
  // A new connection must send its first request's head within the head deadline. One that
  // has carried a request may then stay idle for a while; once a request's first byte is in,
  // its head must follow as promptly.
  void wait_for_request() {
    if (!host_->slots.move(*this, ServeSlots::Stage::Waiting)) return;
    if (!carried_request_) return read_header(accepted_ + limits::kHead);
    if (buffer_.size() > 0) return read_header(std::chrono::steady_clock::now() + limits::kHead);
    stream_.expires_after(limits::kIdle);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return;  // gone, or idle too long: closed with us
                              self->buffer_.commit(n);
                              self->read_header(std::chrono::steady_clock::now() + limits::kHead);
                            });
  }

  void read_header(std::chrono::steady_clock::time_point deadline) {
    parser_.emplace();
    // Set before the headers, so that an announced length above it is answered 413 at once.
    parser_->body_limit(limits::kMaxBodyBytes);
    stream_.expires_at(deadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_header(ec);
                            });
  }

  void on_header(const beast::error_code& ec) {
    if (ec == http::error::body_limit) return refuse_too_large();
    if (ec) return;
    carried_request_ = true;
    const auto& req = parser_->get();
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    HeaderVerdict verdict = check_request_headers(req, host_->port, host_->token);
    // Only the token makes a connection the page's; a request under way without it (a file,
    // a refusal) may still be cut short to make room. Lost meanwhile: it closes unanswered.
    const bool page = verdict.kind == HeaderVerdict::Kind::Command;
    if (!host_->slots.move(*this, page ? ServeSlots::Stage::Page : ServeSlots::Stage::Answering)) return;
    switch (verdict.kind) {
      case HeaderVerdict::Kind::Refuse:
        // Answered on the headers: the body, if any, is never read.
        return send(plain(verdict.status, std::string(verdict.text)), false);
      case HeaderVerdict::Kind::Asset:
        return answer_asset();
      case HeaderVerdict::Kind::Command:
        command_ = std::move(verdict.command);
        body_started_ = std::chrono::steady_clock::now();
        parser_->eager(true);
        if (!parser_->is_done() && buffer_.capacity() < kBodyReadChunk) buffer_.reserve(kBodyReadChunk);
        return read_body();
    }
  }

  void read_body() {
    if (parser_->is_done()) return on_body();
    // Each read must make progress, and the whole body must come within the total.
    stream_.expires_at(std::min(std::chrono::steady_clock::now() + limits::kBodyStall,
                                body_started_ + limits::kTransfer));
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec == http::error::body_limit) return self->refuse_too_large();
                            if (ec) return;
                            self->read_body();
                          });
  }

  void on_body() {
    // The text is moved out of the parser, never copied, and freed once parsed.
    std::string body = std::move(parser_->get().body());
    parser_.reset();
    // The room for body reads is not kept while the connection waits for its next request.
    if (buffer_.capacity() > kReadChunk) buffer_.shrink_to_fit();
    trim_after_ = body.size() > limits::kTrimAfterBodyBytes;
    handle_ipc(std::move(body));
  }

  void handle_ipc(std::string body) {
    // A command that reads its own arguments gets the text as it came, read on its own
    // thread rather than here.
    if (Dispatcher::takes_text(command_)) return run_command_text(std::move(body));
    std::optional<nlohmann::json> args =
        body.empty() ? std::optional(nlohmann::json::object()) : json_text_to_value(body);
    std::string().swap(body);
    if (!args) return send(plain(http::status::bad_request, "the request body is not JSON"), true);
    run_command(std::move(*args));
  }

  void run_command(nlohmann::json args) {
    start_command([&](const ReplyFn& reply) {
      const ShellPlugins* plugins = host_->plugins;
      return (plugins != nullptr && plugins->call(command_, args, reply)) ||
             host_->dispatcher.dispatch(command_, std::move(args), reply);
    });
  }

  void run_command_text(std::string body) {
    // Such a name is a command of the table, never a plug-in call.
    start_command([&](const ReplyFn& reply) {
      return host_->dispatcher.dispatch_text(command_, std::move(body), reply);
    });
  }

  // `start` hands the command on with its reply; false when no command has that name.
  template <class Start>
  void start_command(Start&& start) {
    // A command may take minutes (start-up migrations): no deadline while it runs.
    stream_.expires_never();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ReplyFn reply = [self = shared_from_this(), answered](CommandAnswer answer) {
      if (!answered->exchange(true)) self->on_answer(answer);
    };
    try {
      if (!start(reply)) reply(CommandAnswer{false, command_not_found_text(command_)});
    } catch (const std::exception& e) {
      log_parts(LogLevel::Error, {"command ", command_, " could not start: ", e.what()});
      reply(CommandAnswer{false, serialize_command_error(AppError::io(e.what()))});
    }
  }

  // Any thread: the envelope is written here, the answer sent from the connection's strand.
  void on_answer(const CommandAnswer& answer) noexcept {
    try {
      asio::post(stream_.get_executor(), [self = shared_from_this(), text = answer_envelope(answer)]() mutable {
        self->send(self->plain(http::status::ok, std::move(text), "application/json"), true);
      });
    } catch (const std::exception& e) {
      // The connection closes once the last reply holding it is gone.
      log_failure("an answer could not be sent", e.what());
    }
  }

  void answer_asset() {
    const auto& req = parser_->get();
    // A body nobody reads leaves the connection out of step: answer, then close.
    const bool body_unread = !parser_->is_done();
    const bool head = req.method() == http::verb::head;
    std::optional<StoredAsset> asset = find_asset(req.target());
    if (asset && accepts_brotli(accept_encoding(req))) {
      StoredResponse res{http::status::ok, version_};
      set_common_headers(res, asset->content_type);
      res.set(http::field::content_encoding, "br");
      res.set(http::field::vary, "Accept-Encoding");
      res.body() = {asset->brotli.data(), asset->brotli.size()};
      res.prepare_payload();
      // A HEAD answer keeps the length the GET would send, without the bytes.
      if (head) res.body() = {};
      return send(std::move(res), !body_unread);
    }
    std::optional<std::string> body = asset ? decode_asset(*asset) : std::nullopt;
    if (!body) return send(plain(http::status::not_found, "not found"), !body_unread);
    Response res = plain(http::status::ok, std::move(*body), asset->content_type);
    res.set(http::field::vary, "Accept-Encoding");
    if (head) res.body().clear();
    send(std::move(res), !body_unread);
  }

  // Every Accept-Encoding line of the request, as one list.
  static std::string accept_encoding(const http::request<http::string_body>& req) {
    std::string joined;
    auto [line, end] = req.equal_range(http::field::accept_encoding);
    for (; line != end; ++line) {
      if (!joined.empty()) joined += ',';
      joined.append(line->value());
    }
    return joined;
  }

  void refuse_too_large() {
    Response res{http::status::payload_too_large, 11};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = "request body too large";
    res.prepare_payload();
    send(std::move(res), false);
  }

  Response plain(http::status status, std::string body,
                 std::string_view type = "text/plain; charset=utf-8") const {
    Response res{status, version_};
    set_common_headers(res, type);
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  template <class Body>
  void set_common_headers(http::response<Body>& res, std::string_view type) const {
    res.set(http::field::content_type, type);
    if (is_document_type(type)) res.set("Content-Security-Policy", content_security_policy());
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(keep_alive_);
  }

  // `may_continue`: the connection may serve another request after this answer, when the
  // request allowed it.
  template <class Body>
  void send(http::response<Body> res, bool may_continue) {
    if (!may_continue) res.keep_alive(false);
    keep_after_send_ = res.keep_alive();
    auto& held = response_.emplace<http::response<Body>>(std::move(res));
    stream_.expires_after(limits::kTransfer);
    http::async_write(stream_, held, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_sent(ec);
    });
  }

  void on_sent(const beast::error_code& ec) {
    const bool keep = keep_after_send_;
    response_.emplace<std::monostate>();
    if (trim_after_) {
      // A large body's text and value tree are freed by now; give the memory back rather
      // than keep the peak for the rest of the run.
      trim_after_ = false;
      ::malloc_trim(0);
    }
    if (ec) return;
    if (keep) return wait_for_request();
    linger();
  }

  // Closing with unread bytes would reset the connection, and the client could lose the
  // answer: say no more, then throw away what still comes for a short while.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    stream_.expires_after(limits::kLinger);
    discard();
  }

  void discard() {
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) self->discard();
                            });
  }

  std::shared_ptr<ServeHost::Impl> host_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // The answer being written, held until it is out.
  std::variant<std::monostate, Response, StoredResponse> response_;
  bool keep_after_send_ = false;
  std::string command_;
  std::chrono::steady_clock::time_point body_started_;
  const std::chrono::steady_clock::time_point accepted_ = std::chrono::steady_clock::now();
  bool carried_request_ = false;  // a whole head has come
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool trim_after_ = false;
};

}  // namespace

void ServeHost::Impl::accept() {
  try {
    acceptor.async_accept(asio::make_strand(io),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                            self->on_accept(ec, std::move(socket));
                          });
  } catch (const std::exception& e) {
    log_failure("the serve host could not wait for a connection", e.what());
    pause_then_accept();
  }
}

void ServeHost::Impl::on_accept(const beast::error_code& ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
  if (ec) {
    if (!out_of_resources(ec)) return accept();  // that connection went away; take the next
    // Once for each run of failures, however long it lasts.
    const auto now = std::chrono::steady_clock::now();
    const bool new_run = !last_accept_trouble || now - *last_accept_trouble >= limits::kAcceptTroubleRun;
    last_accept_trouble = now;
    if (new_run) {
      try {
        log_parts(LogLevel::Warn, {"the serve host cannot take connections for now: ", ec.message()});
      } catch (...) {
      }
    }
    return pause_then_accept();
  }
  try {
    // Without a place the connection closes as it goes out of scope.
    auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
    if (slots.admit(connection, connection->socket())) connection->start();
  } catch (const std::exception& e) {
    log_failure("a connection could not be served", e.what());
  }
  accept();
}

void ServeHost::Impl::pause_then_accept() {
  try {
    accept_pause.expires_after(limits::kAcceptPause);
    accept_pause.async_wait([self = shared_from_this()](const beast::error_code& ec) {
      if (!ec) self->accept();
    });
  } catch (const std::exception& e) {
    log_failure("the serve host stopped accepting connections", e.what());
  }
}

void ServeHost::Impl::run_io() {
  // An exception from a handler ends only that handler's connection; the thread goes on.
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      log_failure("the serve host dropped a connection", e.what());
    } catch (...) {
      log_failure("the serve host dropped a connection", "unknown failure");
    }
  }
}

void ServeHost::Impl::stop() {
  work.reset();
  io.stop();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  threads.clear();
  // No handler runs any more, so the acceptor is no longer shared.
  beast::error_code ignored;
  acceptor.close(ignored);
}

ServeHost::ServeHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServeHost::~ServeHost() { impl_->stop(); }

Result<std::unique_ptr<ServeHost>, std::string> ServeHost::bind(
    Dispatcher& dispatcher, std::uint16_t port, const ShellPlugins* plugins) {
  auto impl = std::make_shared<Impl>(dispatcher);
  impl->plugins = plugins;
  auto bytes = random_bytes_32();
  if (!bytes) return err(std::string("no random bytes for the session token"));
  impl->token = hex_lower(bytes->data(), bytes->size());
  beast::error_code ec;
  tcp::endpoint ep{asio::ip::make_address("127.0.0.1"), port};
  impl->acceptor.open(ep.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return err("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  defer_until_first_bytes(impl->acceptor);
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<ServeHost>(new ServeHost(std::move(impl)));
}

std::uint16_t ServeHost::port() const { return impl_->port; }
const std::string& ServeHost::token() const { return impl_->token; }

std::string ServeHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

Result<void, std::string> ServeHost::start() {
  impl_->accept();
  for (std::size_t i = 0; i < limits::kIoThreads; ++i) {
    try {
      impl_->threads.emplace_back([impl = impl_.get()] { impl->run_io(); });
    } catch (const std::exception& e) {
      // Fewer threads still serve; none cannot.
      log_failure("the serve host has fewer threads than planned", e.what());
      break;
    }
  }
  if (impl_->threads.empty()) return err(std::string("no thread could be made to serve on"));
  return {};
}

}  // namespace qiv
