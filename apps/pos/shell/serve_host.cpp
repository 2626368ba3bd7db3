#include "apps/pos/shell/serve_host.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <future>
#include <thread>

#include "apps/pos/shell/assets.h"
#include "libs/core/hex_text.h"
#include "libs/platform/random_bytes.h"

namespace qiv {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::uint64_t kMaxBodyBytes = 64ull * 1024 * 1024;

bool host_allowed(std::string_view host, std::uint16_t port) {
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

}  // namespace

bool constant_time_equals(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

struct ServeHost::Impl {
  Dispatcher& dispatcher;
  const ShellPlugins* plugins = nullptr;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string token;
  std::uint16_t port = 0;

  explicit Impl(Dispatcher& d) : dispatcher(d) {}

  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  Response plain(const Request& req, http::status status, std::string body,
                 std::string_view type = "text/plain; charset=utf-8") {
    Response res{status, req.version()};
    res.set(http::field::content_type, type);
    res.set("Content-Security-Policy", content_security_policy());
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  Response handle(const Request& req) {
    if (!host_allowed(req[http::field::host], port)) {
      return plain(req, http::status::forbidden, "forbidden");
    }
    std::string_view target = req.target();
    if (target.rfind("/ipc/", 0) == 0) return handle_ipc(req, target.substr(5));
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return plain(req, http::status::method_not_allowed, "method not allowed");
    }
    auto asset = serve_asset(target);
    if (!asset) return plain(req, http::status::not_found, "not found");
    Response res = plain(req, http::status::ok, std::move(asset->body), asset->content_type);
    if (req.method() == http::verb::head) res.body().clear();
    return res;
  }

  Response handle_ipc(const Request& req, std::string_view command) {
    auto origin = req.find(http::field::origin);
    if (origin != req.end() && !origin_allowed(origin->value(), port)) {
      return plain(req, http::status::forbidden, "forbidden");
    }
    auto given = req.find("X-Qiv-Token");
    if (given == req.end() || !constant_time_equals(given->value(), token)) {
      return plain(req, http::status::forbidden, "forbidden");
    }
    if (req.method() != http::verb::post) {
      return plain(req, http::status::method_not_allowed, "method not allowed");
    }
    std::string_view type = req[http::field::content_type];
    if (type.substr(0, type.find(';')) != "application/json") {
      return plain(req, http::status::unsupported_media_type, "unsupported media type");
    }
    std::string name(command.substr(0, command.find('?')));
    nlohmann::json args = req.body().empty() ? nlohmann::json::object()
                                             : nlohmann::json::parse(req.body(), nullptr, false);
    if (args.is_discarded()) {
      return plain(req, http::status::bad_request, "the request body is not JSON");
    }
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = promise->get_future();
    ReplyFn reply = [promise](CommandAnswer a) { promise->set_value(std::move(a)); };
    bool found = (plugins != nullptr && plugins->call(name, args, reply)) ||
                 dispatcher.dispatch(name, std::move(args), reply);
    CommandAnswer result = found ? answer.get()
                                 : CommandAnswer{false, command_not_found_text(name)};
    return plain(req, http::status::ok, answer_envelope(result), "application/json");
  }

  void session(tcp::socket socket) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxBodyBytes);
      http::read(socket, buffer, parser, ec);
      if (ec == http::error::body_limit) {
        Response res{http::status::payload_too_large, 11};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "request body too large";
        res.keep_alive(false);
        res.prepare_payload();
        http::write(socket, res, ec);
        break;
      }
      if (ec) break;
      Request req = parser.release();
      Response res = handle(req);
      http::write(socket, res, ec);
      if (ec || !res.keep_alive()) break;
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
  }

  void accept_loop() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket{io};
      acceptor.accept(socket, ec);
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        continue;
      }
      std::thread([this, s = std::move(socket)]() mutable { session(std::move(s)); }).detach();
    }
  }
};

ServeHost::ServeHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServeHost::~ServeHost() = default;

Result<std::unique_ptr<ServeHost>, std::string> ServeHost::bind(
    Dispatcher& dispatcher, std::uint16_t port, const ShellPlugins* plugins) {
  auto impl = std::make_unique<Impl>(dispatcher);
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
  impl->port = impl->acceptor.local_endpoint().port();
  return std::unique_ptr<ServeHost>(new ServeHost(std::move(impl)));
}

std::uint16_t ServeHost::port() const { return impl_->port; }
const std::string& ServeHost::token() const { return impl_->token; }

std::string ServeHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

void ServeHost::start() {
  std::thread([impl = impl_.get()] { impl->accept_loop(); }).detach();
}

}  // namespace qiv
