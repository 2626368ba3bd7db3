#include "libs/lan/lan_connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "libs/lan/lan_hub_call.h"
#include "libs/lan/lan_route.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using Response = http::response<http::string_body>;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Awaited calls here take references to named values or trivial ones, never a temporary with a
// destructor: g++ 12 destroys such a temporary of an awaited expression twice.
// Room for one read while waiting for a request or throwing bytes away.
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// A fault of the HTTP layer itself (a broken chunk, a body cut short), as opposed to the
// transport going away or a deadline passing.
bool is_http_fault(const beast::error_code& ec) { return ec.category() == http::make_error_code(http::error::end_of_stream).category(); }

bool expects_continue(const http::request_header<>& head) {
  return head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue");
}

// Hello, query, batch and call: the routes whose requests the hub checks credentials for.
bool carries_credentials(const std::optional<LanRoute>& route, http::verb method) {
  return route && *route != LanRoute::Ping && *route != LanRoute::Pair && method == http::verb::post;
}

std::optional<DeviceAuth> device_auth_of(const http::fields& fields) {
  std::vector<HeaderField> list;
  for (const auto& field : fields) list.push_back({view(field.name_string()), view(field.value())});
  return parse_device_auth(list);
}

// Runs `job` on the pool and resumes the calling coroutine on its own executor with the
// answer, holding no worker thread meanwhile. A job dropped by a stopping pool never resumes it.
template <class Job, class Answer = std::invoke_result_t<Job&>>
asio::awaitable<Answer> on_pool(BlockingPool& pool, Job& job) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(
      [&pool](auto handler, Job job) {
        pool.submit([handler = std::move(handler), job = std::move(job)]() mutable {
          Answer answer = job();
          try {
            auto executor = asio::get_associated_executor(handler);
            asio::post(executor, [handler = std::move(handler), answer = std::move(answer)]() mutable {
              std::move(handler)(std::move(answer));
            });
          } catch (...) {
            // No memory to resume the connection: it is dropped with its handler.
          }
        });
      },
      asio::use_awaitable, std::move(job));
}

// The ping's body: held to the body limit by the parser, otherwise dropped as it arrives.
struct DiscardBody {
  struct value_type {};
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      return asio::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};

// The check of one request's credentials, as it travels to the pool.
struct AuthJob {
  std::shared_ptr<LanHub> hub;
  DeviceAuth auth;
  std::string peer;

  Result<CounterIdentity, LanAnswer> operator()() noexcept { return run_authenticate(*hub, auth, peer); }
};

// The hub call of one request, as it travels to the pool.
struct HubJob {
  std::shared_ptr<LanHub> hub;
  LanRoute route;
  std::string body;
  std::optional<CounterIdentity> who;
  std::string peer;

  LanAnswer operator()() noexcept { return run_hub_call(*hub, route, std::move(body), who, peer); }
};

class Connection {
 public:
  Connection(std::shared_ptr<LanServerShared> shared, asio::ip::tcp::socket socket, ConnectionTable::Slot slot)
      : shared_(std::move(shared)), stream_(std::move(socket), *shared_->tls), slot_(std::move(slot)) {}

  asio::awaitable<void> run() {
    if (!slot_.attach(&tcp())) co_return;  // its place was given to a newer connection
    tcp().expires_after(limits().handshake);
    auto [ec] = co_await stream_.async_handshake(asio::ssl::stream_base::server, kTuple);
    if (ec) co_return;
    while (co_await serve_one()) {
    }
  }

 private:
  const LanServerLimits& limits() const { return shared_->limits; }
  beast::tcp_stream& tcp() { return stream_.next_layer(); }

  // How long the peer has for what it must send next: until the connection has carried an
  // authenticated request, never more than the short deadline, so that anyone's connection
  // gives its slot back soon.
  std::chrono::milliseconds allowance(std::chrono::milliseconds wait) const {
    return authenticated_ ? wait : std::min(wait, limits().unauthenticated_wait);
  }

  enum class Until { Head, End };

  // Feeds the parser what is buffered and reads from the stream only when it needs more. (Beast's
  // read operations post their completion even when the bytes are already here, and that hop to
  // the other worker costs more than the rest of a ping.) The stream's deadline is the caller's.
  template <class Parser>
  asio::awaitable<beast::error_code> parse(Parser& parser, Until until) {
    parser.eager(until == Until::End);
    auto finished = [&] { return until == Until::Head ? parser.is_header_done() : parser.is_done(); };
    while (!finished()) {
      if (buffer_.size() > 0) {
        beast::error_code ec;
        const std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec && ec != http::error::need_more) co_return ec;
        if (finished()) break;
        if (!ec && used > 0) continue;
      }
      auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kReadChunk), kTuple);
      if (ec) co_return ec;
      buffer_.commit(n);
    }
    co_return beast::error_code{};
  }

  // One request, answered or not; true when the connection stays for another.
  asio::awaitable<bool> serve_one() {
    if (buffer_.size() == 0) {
      tcp().expires_after(allowance(limits().idle));
      auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kReadChunk), kTuple);
      if (ec) co_return false;
      buffer_.commit(n);
    }
    // The head's deadline runs from its first byte, which is in by now.
    tcp().expires_after(allowance(limits().head));
    http::request_parser<http::empty_body> head;
    // The length is judged after the route, so that an unknown path is a 404 whatever it sends.
    head.body_limit(boost::none);
    if (beast::error_code ec = co_await parse(head, Until::Head); ec) co_return false;

    version_ = head.get().version();
    keep_alive_ = head.get().keep_alive();
    const std::optional<LanRoute> route = lan_route_of(view(head.get().target()));
    if (!authenticated_ && slot_.beyond_peer_cap() && !carries_credentials(route, head.get().method())) {
      co_return false;  // let in past its address's cap only to prove itself at once
    }
    if (!route) co_return co_await answer_http(http::status::not_found, !head.is_done());
    if (head.get().method() != http::verb::post) {
      co_return co_await answer_http(http::status::method_not_allowed, !head.is_done());
    }
    switch (*route) {
      case LanRoute::Ping:
        co_return co_await serve_ping(head);
      case LanRoute::Pair:
        co_return co_await serve_pair(head);
      default:
        co_return co_await serve_authenticated(head, *route);
    }
  }

  // The ping's answer never depends on its body: up to the limit the body is read and thrown
  // away and the connection kept; beyond it, or broken, it is answered and the connection ends.
  asio::awaitable<bool> serve_ping(http::request_parser<http::empty_body>& head) {
    if (!head.is_done()) {
      const boost::optional<std::uint64_t> length = head.content_length();
      if (length && *length > kMaxBodyBytes) co_return co_await answer_ping_then_close();
      if (expects_continue(head.get()) && !co_await send_continue()) co_return false;
      http::request_parser<DiscardBody> skip(std::move(head));
      skip.body_limit(kMaxBodyBytes);
      tcp().expires_after(allowance(limits().body));
      const beast::error_code ec = co_await parse(skip, Until::End);
      if (ec && is_http_fault(ec)) co_return co_await answer_ping_then_close();
      if (ec) co_return false;
    }
    std::string body(kEmptyObjectBody);
    co_return co_await answer_json(http::status::ok, body);
  }

  // Pairing has no credentials: its small body is held outside the body budget, and the
  // limiter counts it once the body is in, whether or not it decodes.
  asio::awaitable<bool> serve_pair(http::request_parser<http::empty_body>& head) {
    const Clock::time_point deadline = Clock::now() + allowance(limits().body);
    std::optional<std::string> body = co_await read_body(head, limits().pair_body, deadline);
    if (!body) co_return false;
    if (!shared_->limiter.allow(slot_.peer(), shared_->now())) {
      const LanError refusal = lan_too_many_attempts();
      co_return co_await answer_error(refusal);
    }
    HubJob job{shared_->hub, LanRoute::Pair, std::move(*body), std::nullopt, slot_.peer()};
    co_return co_await answer_from_hub(job);
  }

  // Hello, query, batch and call: the credentials are checked by the hub before anything of the
  // body is read or any body memory reserved, so that nobody without them can hold the budget
  // that the counters' sales wait on. A refusal is answered and the connection closed, its body
  // never read.
  asio::awaitable<bool> serve_authenticated(http::request_parser<http::empty_body>& head, LanRoute route) {
    std::optional<DeviceAuth> auth = device_auth_of(head.get());
    if (!auth) {
      const LanError refusal = lan_not_paired();
      std::string body = write_error_body(ErrorBody{refusal.code, refusal.message});
      co_return co_await answer_then_close(static_cast<http::status>(lan_error_status(refusal.code)), body);
    }
    if (!slot_.begin_hub_wait()) co_return false;
    AuthJob check{shared_->hub, std::move(*auth), slot_.peer()};
    Result<CounterIdentity, LanAnswer> who = co_await on_pool(shared_->pool, check);
    slot_.end_hub_wait();
    if (!who.ok()) {
      LanAnswer& refusal = who.error();
      co_return co_await answer_then_close(static_cast<http::status>(refusal.status), refusal.body);
    }
    if (!authenticated_) {
      const ConnectionTable::Marked marked = slot_.mark_authenticated(who.value().device_id);
      if (marked == ConnectionTable::Marked::DeviceFull) {
        const CounterIdentity& counter = who.value();
        shared_->warn_at_most_once_a_minute("connection limit reached for " + counter.device_name + " (" +
                                            counter.device_id + ")");
      }
      if (marked != ConnectionTable::Marked::Counted) co_return false;
      authenticated_ = true;
    }

    const Clock::time_point deadline = Clock::now() + limits().body;
    std::optional<BodyBudget::Reservation> held;
    if (!head.is_done()) {
      const boost::optional<std::uint64_t> length = head.content_length();
      if (length && *length > kMaxBodyBytes) co_return co_await refuse_too_large();
      // A chunked body may grow to the limit, so it reserves the limit.
      const std::size_t reserve = length ? static_cast<std::size_t>(*length) : kMaxBodyBytes;
      std::optional<BodyBudget::Reservation> reserved = co_await shared_->budget.reserve(reserve, deadline);
      if (!reserved) co_return false;
      held = std::move(reserved);
    }
    std::optional<std::string> body = co_await read_body(head, kMaxBodyBytes, deadline);
    if (!body) co_return false;
    HubJob job{shared_->hub, route, std::move(*body), std::move(who).value(), slot_.peer()};
    co_return co_await answer_from_hub(job);
  }

  // The whole body, at most `limit` bytes, by `deadline`; none when the connection ends (the
  // request answered 413, or 400 in plain text when the body cannot be read, or the peer gone).
  asio::awaitable<std::optional<std::string>> read_body(http::request_parser<http::empty_body>& head,
                                                        std::size_t limit, Clock::time_point deadline) {
    if (head.is_done()) co_return std::string();
    const boost::optional<std::uint64_t> length = head.content_length();
    if (length && *length > limit) {
      co_await refuse_too_large();
      co_return std::nullopt;
    }
    if (expects_continue(head.get()) && !co_await send_continue()) co_return std::nullopt;
    http::request_parser<http::string_body> full(std::move(head));
    full.body_limit(limit);
    tcp().expires_at(deadline);
    const beast::error_code ec = co_await parse(full, Until::End);
    if (ec == http::error::body_limit) {
      co_await refuse_too_large();
      co_return std::nullopt;
    }
    if (ec && is_http_fault(ec)) {
      const std::string transport_text = ec.message();
      co_await refuse_unreadable(transport_text);
      co_return std::nullopt;
    }
    if (ec) co_return std::nullopt;
    co_return std::move(full.get().body());
  }

  // While the hub works the connection keeps its place (ConnectionTable).
  asio::awaitable<bool> answer_from_hub(HubJob& job) {
    if (!slot_.begin_hub_wait()) co_return false;
    LanAnswer answer = co_await on_pool(shared_->pool, job);
    slot_.end_hub_wait();
    co_return co_await answer_json(static_cast<http::status>(answer.status), answer.body);
  }

  asio::awaitable<bool> answer_ping_then_close() {
    std::string body(kEmptyObjectBody);
    co_return co_await answer_then_close(http::status::ok, body);
  }

  // A route's answer after which the connection ends with whatever the peer still sends
  // unread. Moves the text out of `body`.
  asio::awaitable<bool> answer_then_close(http::status status, std::string& body) {
    keep_alive_ = false;
    Response res = json_response(status, std::move(body));
    if (co_await send(res)) co_await drain();
    co_return false;
  }

  // The HTTP layer's own answers: empty, without the server time. A body left unread ends the
  // connection once the answer is out.
  asio::awaitable<bool> answer_http(http::status status, bool body_unread) {
    if (body_unread) keep_alive_ = false;
    Response res{status, version_};
    const bool sent = co_await send(res);
    if (sent && body_unread) co_await drain();
    co_return sent && keep_alive_;
  }

  // Decided before any of the body is kept and before the pairing limiter; for the routes with
  // credentials, once the hub has accepted them.
  asio::awaitable<bool> refuse_too_large() {
    co_return co_await refuse_plain(http::status::payload_too_large, kBodyLengthLimit);
  }

  asio::awaitable<bool> refuse_unreadable(std::string_view transport_text) {
    co_return co_await refuse_plain(http::status::bad_request, transport_text);
  }

  asio::awaitable<bool> refuse_plain(http::status status, std::string_view detail) {
    keep_alive_ = false;
    Response res{status, version_};
    res.set(http::field::content_type, kContentTypePlainText);
    res.body() = std::string(kBodyBufferFailed) + std::string(detail);
    if (co_await send(res)) co_await drain();
    co_return false;
  }

  asio::awaitable<bool> answer_error(const LanError& error) {
    std::string body = write_error_body(ErrorBody{error.code, error.message});
    co_return co_await answer_json(static_cast<http::status>(lan_error_status(error.code)), body);
  }

  // Moves the text out of `body`.
  asio::awaitable<bool> answer_json(http::status status, std::string& body) {
    Response res = json_response(status, std::move(body));
    const bool sent = co_await send(res);
    co_return sent && keep_alive_;
  }

  // A route's answer: JSON, with the hub's clock read now that the answer is finished.
  Response json_response(http::status status, std::string body) {
    Response res{status, version_};
    res.set(http::field::content_type, kContentTypeJson);
    res.set(kHeaderServerTime, format_server_time(shared_->hub->now_ms()));
    res.body() = std::move(body);
    return res;
  }

  asio::awaitable<bool> send(Response& res) {
    res.keep_alive(keep_alive_);
    res.prepare_payload();
    tcp().expires_after(limits().write);
    auto [ec, n] = co_await http::async_write(stream_, res, kTuple);
    co_return !ec;
  }

  // libcurl waits a second for this before sending a large body anyway.
  asio::awaitable<bool> send_continue() {
    tcp().expires_after(limits().write);
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(kContinue), kTuple);
    co_return !ec;
  }

  // Closing with unread bytes would reset the connection and the client could lose the answer
  // just sent: say no more, then throw away what still comes for a short while.
  asio::awaitable<void> drain() {
    beast::error_code ignored;
    tcp().socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    tcp().expires_after(limits().drain);
    for (;;) {
      auto [ec, n] = co_await tcp().async_read_some(asio::buffer(scratch_), kTuple);
      if (ec) co_return;
    }
  }

  const std::shared_ptr<LanServerShared> shared_;  // outlives the stream, which uses its TLS context
  beast::ssl_stream<beast::tcp_stream> stream_;
  ConnectionTable::Slot slot_;  // dropped before the stream, so the table never lists a dead one
  beast::flat_buffer buffer_;
  std::array<char, kReadChunk> scratch_{};
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool authenticated_ = false;  // has carried a request whose credentials the hub accepted
};

}  // namespace

asio::awaitable<void> serve_lan_connection(std::shared_ptr<LanServerShared> shared, asio::ip::tcp::socket socket,
                                           ConnectionTable::Slot slot) {
  Connection connection(std::move(shared), std::move(socket), std::move(slot));
  co_await connection.run();
}

}  // namespace qiv
