// The serve host through the real program, as a hostile local caller would use it: each
// header rule's answer, the page's files brotli-encoded only to a client that takes them, a
// refused body never read, silent and half-sent connections that give way to the page and
// are closed unanswered at the head deadline, the bound on connections, commands waiting on
// the network that hold up no other connection, and a process out of descriptors that pauses
// rather than spins.
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "apps/pos/shell/asset_table.h"
#include "apps/pos/shell/assets.h"
#include "apps/pos/tests/support/spawned_program.h"
#include "libs/platform/unique_fd.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::HttpAnswer;
using testing::kPatience;
using testing::read_text;
using testing::Sandbox;
using testing::ServeAddress;
using testing::SpawnedProgram;
using testing::test_executable;

// Port 0 lets the kernel pick a free port; the tests learn it from the address the program
// announces.
const std::vector<std::string> kServeArgs = {"--serve", "--port", "0"};

// Close-on-exec keeps the socket out of programs spawned later, where an inherited copy would hold
// the connection open after the test closed its own.
UniqueFd tcp_socket() { return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Port and address go in network byte order; port 0, as SilentSite passes it, asks the kernel to
// choose when binding.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A client that writes exactly the bytes a test gives it.
class RawClient {
 public:
  // A successful connect means only that the kernel completed the handshake and queued the
  // connection; the host may not have accepted it yet.
  explicit RawClient(std::uint16_t port) : fd_(tcp_socket()) {
    sockaddr_in addr = loopback(port);
    connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_.get(); }

  // What the kernel takes without waiting; a peer that stops reading stops it.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes writing to a closed peer an error instead of a SIGPIPE that would end
      // the test process. On an error or a full buffer the rest of the bytes is dropped without
      // notice.
      ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Everything until the peer closes (or patience runs out, or the peer resets).
  std::string read_to_end() {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_.get(), POLLIN, 0};
      // Polling in steps of one second lets the loop look at the deadline again while the peer
      // stays silent, so the wait can overrun patience by about a second.
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[16384];
      ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
      // Zero is an orderly close and a negative result an error such as a reset; either way the
      // bytes that came before are still returned.
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // The peer closed, or something arrived: reading would not wait.
  bool readable() const {
    // poll also reports hang-ups and errors that were not asked for, so a positive result covers a
    // reset connection too.
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  void close() { fd_.close(); }

 private:
  UniqueFd fd_;
  bool connected_ = false;
};

// "HTTP/1.1 403 Forbidden…" → 403; 0 when no answer came.
int status_of(const std::string& response) {
  // The version and a space take nine characters and the status three more, so anything under 12
  // cannot hold a status to parse.
  if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

// A client that keeps one connection for all its calls, as the page's does.
class KeptClient {
 public:
  explicit KeptClient(const ServeAddress& at) : at_(at) {
    boost::system::error_code ec;
    // A failed connect is not reported here; it shows at the first post, which then returns 0.
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), at.port}, ec);
  }
  // Returns the HTTP status, or 0 when the request could not be written or the answer could not be
  // read, which is how a closed connection shows.
  int post(const std::string& command) {
    namespace http = boost::beast::http;
    http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(at_.port));
    req.set(http::field::content_type, "application/json");
    req.set("X-Qiv-Token", at_.token);
    req.body() = "{}";
    // Must follow the body, because it derives Content-Length from it.
    req.prepare_payload();
    boost::system::error_code ec;
    http::write(socket_, req, ec);
    if (ec) return 0;
    http::response<http::string_body> res;
    // The buffer is a member because a read may take in more than one answer needs, and those
    // bytes belong to the next answer on the same connection.
    http::read(socket_, buffer_, res, ec);
    return ec ? 0 : static_cast<int>(res.result_int());
  }

  // The host closed the connection (or something unasked arrived).
  bool closed_by_host() {
    // This means something only between calls, once the last answer has been read in full: an idle
    // connection then becomes readable mainly because the peer closed it.
    pollfd p{socket_.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  ServeAddress at_;
  // Declared before the socket, which is built on it and has to be destroyed first.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
  boost::beast::flat_buffer buffer_;
};

// Holds every connection made to it and answers none, until released.
class SilentSite {
 public:
  SilentSite() : listener_(tcp_socket()) {
    sockaddr_in addr = loopback(0);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_.get(), 64);
    // The bind asked for port 0, so the address is read back to learn the kernel's choice. The
    // socket already listens by then, so whoever gets the port can connect even before the thread
    // accepts.
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        // The wait happens outside the lock, so held and release do not block while no connection
        // comes in.
        int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        held_.push_back(std::make_unique<UniqueFd>(fd));
      }
    });
  }
  // Shutting the listener down makes the blocked accept4 fail, which ends the thread's loop. The
  // join has to come before the members go, since the thread uses the mutex and the list.
  ~SilentSite() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Destroying the descriptors closes the connections, which the peers see as the site going away.
  // The thread goes on accepting, so a connection made after this is held again.
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
  }

 private:
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<UniqueFd>> held_;
  std::thread thread_;
};

// Local connections that send `first` (perhaps nothing) and then nothing more, held open by a
// thread of their own: whenever the host closes one, another is opened in its place.
class Crowd {
 public:
  Crowd(std::uint16_t port, std::size_t size, std::string first) : port_(port), first_(std::move(first)) {
    // The whole crowd is opened before the thread starts, so the vector needs no lock: afterwards
    // only that thread touches it until the join.
    for (std::size_t i = 0; i < size; ++i) crowd_.push_back(open());
    thread_ = std::thread([this] { hold(); });
  }
  ~Crowd() {
    // The thread notices the flag after its current round, whose poll waits at most 10 ms; joining
    // it keeps the vector alive while it is still in use.
    stop_ = true;
    thread_.join();
  }
  // Connections opened so far.
  std::size_t opened() const { return opened_.load(); }

 private:
  std::unique_ptr<RawClient> open() {
    // Counts the first connections and the replacements alike, so the figure minus the crowd's
    // size is the number of replacements.
    ++opened_;
    auto client = std::make_unique<RawClient>(port_);
    client->send(first_);
    return client;
  }

  void hold() {
    std::vector<pollfd> fds(crowd_.size());
    while (!stop_) {
      // Rebuilt in each round because a replaced client has a new descriptor; entry i stands for
      // client i throughout.
      for (std::size_t i = 0; i < crowd_.size(); ++i) fds[i] = pollfd{crowd_[i]->fd(), POLLIN, 0};
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      for (std::size_t i = 0; i < crowd_.size(); ++i) {
        // Any event counts as an end, an answer as well as a close. The new connection is opened
        // before the assignment destroys the old one, so the crowd does not shrink in between.
        if (fds[i].revents != 0) crowd_[i] = open();
      }
    }
  }

  const std::uint16_t port_;
  const std::string first_;
  std::vector<std::unique_ptr<RawClient>> crowd_;  // on the crowd's thread once it runs
  std::atomic<std::size_t> opened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits (within patience) until `done` holds.
template <class F>
bool eventually(F done) {
  // The condition is tried before the deadline is looked at, so it runs at least once, and one
  // slow try can overrun patience.
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Each test runs a program of its own in its own sandbox. The address and token in at_ are filled
// in by start, so the request helpers are usable only after it.
class ServeHostTest : public ::testing::Test {
 protected:
  void start(const nlohmann::json& settings = nlohmann::json::object()) {
    program_ = std::make_unique<SpawnedProgram>(test_executable(), kServeArgs, box_.env(settings));
    auto at = testing::wait_for_serve_address(*program_);
    ASSERT_TRUE(at) << "no serve line; stderr: " << program_->error_output();
    at_ = *at;
  }

  // Waiting zero seconds is just a look: no exit status yet means the process is still running.
  bool alive() { return !program_->wait_exit(std::chrono::seconds(0)); }

  // A figure of /proc/<pid>/status ("Threads:", "VmRSS:" in KiB).
  long status_figure(const std::string& field) const {
    std::istringstream in(read_text("/proc/" + std::to_string(program_->pid()) + "/status"));
    for (std::string line; std::getline(in, line);) {
      // stol skips the blanks after the field name and stops at the unit, so "VmRSS:   20480 kB"
      // gives 20480. A field that is not there gives -1.
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return -1;
  }

  std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(at_.port) + "\r\n"; }
  std::string token_line() const { return "X-Qiv-Token: " + at_.token + "\r\n"; }

  // A command request with the host, the token and the JSON type, and `extra` header lines.
  std::string command_request(const std::string& command, const std::string& body,
                              const std::string& extra = "") const {
    // Connection: close asks the host to end the connection after its answer, which lets
    // read_to_end return then instead of waiting for patience to run out. The length is computed
    // from the body, so callers can send the request in pieces.
    return "POST /ipc/" + command + " HTTP/1.1\r\n" + host_line() + token_line() +
           "Content-Type: application/json\r\nConnection: close\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  int status_for(const std::string& request) {
    RawClient client(at_.port);
    client.send(request);
    return status_of(client.read_to_end());
  }

  // Declared before the program so that it is destroyed after it, and the directories outlive the
  // process using them.
  Sandbox box_;
  std::unique_ptr<SpawnedProgram> program_;
  ServeAddress at_;
};

TEST_F(ServeHostTest, EachHeaderRuleAnswersItsStatus) {
  start();
  const std::string port = std::to_string(at_.port);
  const std::string close = "Connection: close\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // This holds the blank line that ends the headers as well as the body, so it must come last in a
  // request.
  const std::string two = "Content-Length: 2\r\n\r\n{}";
  struct Case {
    std::string what;
    std::string request;
    int status;
  };
  // Most refused rows depart from a good request in one respect. The doubled host and origin rows
  // repeat an accepted value, so it is the repetition that is refused. The oversized row announces
  // 64 MiB plus one byte and sends no body, so its 413 has to come from the header alone.
  const std::vector<Case> cases = {
      {"a command", command_request("app_info", "{}"), 200},
      {"the media type in capitals", "POST /ipc/app_info HTTP/1.1\r\n" + host_line() + token_line() + close +
                                         "Content-Type: Application/JSON; charset=UTF-8\r\n" + two, 200},
      {"the host name in capitals", "POST /ipc/app_info HTTP/1.1\r\nHost: LOCALHOST:" + port + "\r\n" +
                                        token_line() + json + close + two, 200},
      {"the page's own origin", command_request("app_info", "{}", "Origin: http://127.0.0.1:" + port + "\r\n"), 200},
      {"another port", "POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + token_line() + json + close + two, 403},
      {"no host", "POST /ipc/app_info HTTP/1.1\r\n" + token_line() + json + close + two, 403},
      {"two hosts", command_request("app_info", "{}", host_line()), 403},
      {"a foreign origin", command_request("app_info", "{}", "Origin: http://example.com\r\n"), 403},
      {"two origins", command_request("app_info", "{}", "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" +
                                                           port + "\r\n"), 403},
      {"no token", "POST /ipc/app_info HTTP/1.1\r\n" + host_line() + json + close + two, 403},
      {"a wrong token", "POST /ipc/app_info HTTP/1.1\r\n" + host_line() + "X-Qiv-Token: " +
                            std::string(64, '0') + "\r\n" + json + close + two, 403},
      {"a command read with GET", "GET /ipc/app_info HTTP/1.1\r\n" + host_line() + token_line() + close + "\r\n", 405},
      {"another media type", "POST /ipc/app_info HTTP/1.1\r\n" + host_line() + token_line() +
                                 "Content-Type: text/plain\r\n" + close + two, 415},
      {"a body that is not JSON", command_request("app_info", "{\"a\":"), 400},
      {"an announced body above the limit", "POST /ipc/save_file HTTP/1.1\r\n" + host_line() + token_line() + json +
                                                "Content-Length: 67108865\r\n\r\n", 413},
      {"the page", "GET / HTTP/1.1\r\n" + host_line() + close + "\r\n", 200},
      {"the page's head", "HEAD /index.html HTTP/1.1\r\n" + host_line() + close + "\r\n", 200},
      {"a post to the page", "POST / HTTP/1.1\r\n" + host_line() + close + two, 405},
      {"the page from a foreign host", "GET / HTTP/1.1\r\nHost: example.com\r\n" + close + "\r\n", 403},
  };
  // Each row gets its own connection, so one refusal cannot colour the next row's answer.
  for (const auto& c : cases) EXPECT_EQ(status_for(c.request), c.status) << c.what;
  EXPECT_TRUE(alive());
}

std::string brotli_decoded(std::string_view stream) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t left = stream.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The whole input is offered at once, so a decoder asking for more input has met a cut-off
  // stream; that ends the loop and counts as a failure below.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buf[16384];
    std::uint8_t* next = buf;
    std::size_t room = sizeof buf;
    r = BrotliDecoderDecompressStream(state, &left, &in, &room, &next, nullptr);
    // room is what the decoder left unused: with 6384 of 16384 bytes left, 10000 are appended.
    out.append(reinterpret_cast<char*>(buf), sizeof buf - room);
  }
  BrotliDecoderDestroyInstance(state);
  // A failure returns a marker instead of the partial output, so the comparison with the plain
  // file fails readably.
  return r == BROTLI_DECODER_RESULT_SUCCESS ? out : "(not a brotli stream)";
}

TEST_F(ServeHostTest, FilesGoOutAsStoredToClientsThatTakeBrotliAndDecodedToOthers) {
  start();
  namespace http = boost::beast::http;
  // One request on its own connection, with the given Accept-Encoding lines.
  auto get = [&](http::verb method, const std::string& path, const std::vector<std::string>& accept) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), at_.port});
    http::request<http::empty_body> req{method, path, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(at_.port));
    // insert adds a header line where set would replace the earlier one, and one case needs two
    // lines.
    for (const auto& a : accept) req.insert(http::field::accept_encoding, a);
    http::write(socket, req);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raises Beast's default limit to 64 MiB so that a large script is not rejected by the test's
    // own parser.
    parser.body_limit(64u << 20);
    // A HEAD answer announces a length but has no body; without this the parser would wait for
    // bytes that do not come.
    parser.skip(method == http::verb::head);
    http::read(socket, buffer, parser);
    return parser.release();
  };
  const AssetRecord* script = nullptr;
  for (const auto& r : asset_records()) {
    if (r.path.ends_with(".js") && (script == nullptr || r.size > script->size)) script = &r;
  }
  ASSERT_NE(script, nullptr);
  struct Case {
    std::string what;
    std::vector<std::string> accept;
    bool brotli;
  };
  // The rules behind the rows: coding names match whole and in either case, a weight of zero
  // refuses, an explicit br outranks the star, and a weight above 1 counts as no acceptance. Where
  // brotli is not clearly welcome the plain file is expected, which every client can read.
  const std::vector<Case> cases = {
      {"a browser's list", {"gzip, deflate, br, zstd"}, true},
      {"br in capitals with a weight", {"gzip;q=1.0, BR ; Q=0.5"}, true},
      {"anything", {"*"}, true},
      {"br on a second line", {"gzip", "br"}, true},
      {"no Accept-Encoding", {}, false},
      {"an empty list", {""}, false},
      {"gzip only", {"gzip, deflate"}, false},
      {"br at weight zero", {"gzip, br;q=0"}, false},
      {"br at weight zero, anything else welcome", {"br;q=0.000, *"}, false},
      {"anything at weight zero", {"*;q=0"}, false},
      {"br with a weight that does not parse", {"br;q=2"}, false},
      {"a coding that only starts with br", {"brotli, x-br"}, false},
  };
  // The last path is a route of the page and not a stored file's name; like the root it is
  // expected to bring the entry document with its policy.
  for (const std::string& path : {std::string("/"), std::string(script->path), std::string("/app/sell")}) {
    StoredAsset stored = *find_asset(path);
    const std::string plain = *decode_asset(stored);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + " for " + path);
      auto res = get(http::verb::get, path, c.accept);
      EXPECT_EQ(res.result_int(), 200);
      // Expected on the plain answers too: a cache holding either form must not hand it to a
      // client that asked differently.
      EXPECT_EQ(std::string(res[http::field::vary]), "Accept-Encoding");
      // The entry document carries the policy; a script runs under the document's.
      if (path == script->path) {
        EXPECT_EQ(res.count("Content-Security-Policy"), 0u);
      } else {
        EXPECT_EQ(std::string(res["Content-Security-Policy"]), content_security_policy());
      }
      EXPECT_EQ(std::string(res["X-Content-Type-Options"]), "nosniff");
      EXPECT_EQ(std::string(res[http::field::content_type]), std::string(stored.content_type));
      if (c.brotli) {
        EXPECT_EQ(std::string(res[http::field::content_encoding]), "br");
        // The body must be the stored stream byte for byte, so the host sends it without
        // compressing again; decoding it then shows that the stream and the plain file agree.
        EXPECT_EQ(res.body(), std::string(stored.brotli));
        EXPECT_EQ(brotli_decoded(res.body()), plain);
      } else {
        EXPECT_EQ(res.count(http::field::content_encoding), 0u);
        EXPECT_EQ(res.body(), plain);
      }
    }
    // HEAD announces the length the GET would send, and sends no bytes.
    for (bool brotli : {true, false}) {
      auto res = get(http::verb::head, path, {brotli ? "br" : "gzip"});
      EXPECT_EQ(std::string(res[http::field::content_length]), std::to_string(brotli ? stored.brotli.size() : plain.size()));
      EXPECT_EQ(std::string(res[http::field::vary]), "Accept-Encoding");
      EXPECT_TRUE(res.body().empty());
    }
  }
  EXPECT_TRUE(alive());
}

TEST_F(ServeHostTest, OnlyDocumentsCarryTheSecurityPolicy) {
  start();
  namespace http = boost::beast::http;
  auto ask = [&](http::verb method, const std::string& target, bool with_token) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), at_.port});
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(at_.port));
    if (with_token) req.set("X-Qiv-Token", at_.token);
    if (method == http::verb::post) {
      req.set(http::field::content_type, "application/json");
      req.body() = "{}";
    }
    req.prepare_payload();
    http::write(socket, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  };
  std::vector<std::string> files;
  for (const auto& r : asset_records()) files.emplace_back(r.path);
  // With an empty table the file cases would vanish and the test would prove little.
  ASSERT_FALSE(files.empty());
  struct Case {
    std::string what;
    http::verb method;
    std::string target;
    bool token;
  };
  std::vector<Case> cases = {
      {"the root", http::verb::get, "/", false},
      {"a route of the page", http::verb::get, "/app/sell", false},
      {"a command's answer", http::verb::post, "/ipc/app_info", true},
      {"an unknown command", http::verb::post, "/ipc/no_such_command", true},
      {"a refused command", http::verb::post, "/ipc/app_info", false},
  };
  for (const std::string& f : files) cases.push_back({"the file " + f, http::verb::get, f, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = ask(c.method, c.target, c.token);
    // The answer's own content type decides which rule applies, so the cases built from the asset
    // table need no expectation of their own.
    const bool document = std::string(res[http::field::content_type]).rfind("text/html", 0) == 0;
    if (document) {
      EXPECT_EQ(std::string(res["Content-Security-Policy"]), content_security_policy());
    } else {
      EXPECT_EQ(res.count("Content-Security-Policy"), 0u);
    }
    EXPECT_EQ(std::string(res["X-Content-Type-Options"]), "nosniff");
  }
  // Pins the root as HTML. The loop sorts answers by the type the host reports, so it would also
  // pass if no answer were called a document.
  EXPECT_EQ(std::string(ask(http::verb::get, "/", false)[http::field::content_type]).rfind("text/html", 0), 0u);
  EXPECT_TRUE(alive());
}

TEST_F(ServeHostTest, ARefusedBodyIsNeverRead) {
  start();
  ASSERT_EQ(call_command(at_, "app_info").status, 200);
  // Measured after a first command, so memory set up for serving at all is not counted as growth.
  const long before = status_figure("VmRSS:");

  // Eight callers without the token announce 60 MiB each; a little of it is sent, the rest
  // would follow only if the host read on.
  const std::string header = "POST /ipc/log_client_error HTTP/1.1\r\n" + host_line() +
                             "Content-Type: application/json\r\nContent-Length: 62914560\r\n\r\n";
  // The announced 60 MiB is below the body limit, so the expected refusal is the missing token's
  // 403 and not 413. The callers stay open until memory is measured, so whatever the host holds
  // for them is counted.
  std::vector<std::unique_ptr<RawClient>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::make_unique<RawClient>(at_.port));
    callers.back()->send(header + "{\"message\":\"" + std::string(64 * 1024, 'x'));
  }
  for (auto& c : callers) {
    std::string answer = c->read_to_end();
    EXPECT_EQ(status_of(answer), 403) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer.substr(0, 200);
  }
  // Figures are in KiB, so the bound is 4 MiB. The parts sent come to about 512 KiB for eight
  // callers, while the announced bodies would be 480 MiB.
  EXPECT_LT(status_figure("VmRSS:") - before, 4 * 1024) << "KiB held after the refusals";
  EXPECT_EQ(call_command(at_, "app_info").status, 200);
}

TEST_F(ServeHostTest, ACrowdOfSilentConnectionsNeverKeepsThePageOut) {
  start();
  KeptClient page(at_);
  ASSERT_EQ(page.post("app_info"), 200);
  // A command whose body comes slowly, in flight while the crowd presses on.
  const std::string padded = "{" + std::string(16, ' ') + "}";
  // Built whole so that Content-Length covers the 18 bytes of the body: the opening brace, 16
  // spaces and the closing brace.
  const std::string request = command_request("app_info", padded);
  RawClient slow(at_.port);
  slow.send(request.substr(0, request.size() - padded.size() + 1));  // the head and "{"

  // Far more connections than the host keeps, each one it closes opened again: thousands that
  // send nothing, and a hundred that send a request's first byte and no more.
  Crowd silent(at_.port, 5000, "");
  Crowd halting(at_.port, 100, "P");
  // Sixteen rounds because each one sends one of the body's sixteen spaces; the two numbers must
  // change together. The sleeps alone keep the slow command in flight for 16 times 260 ms, a
  // little over four seconds.
  for (int i = 0; i < 16; ++i) {
    const HttpAnswer fresh = call_command(at_, "app_info");
    EXPECT_EQ(fresh.status, 200) << "a new connection of the page, " << i << ": " << fresh.body;
    // As a page's client descheduled between its connect and its send on a loaded machine.
    RawClient late(at_.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    late.send(command_request("app_info", "{}"));
    EXPECT_EQ(status_of(late.read_to_end()), 200) << "a page connection slow to send, " << i;
    EXPECT_EQ(page.post("app_info"), 200) << "the page's kept connection, " << i;
    slow.send(" ");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // The first hundred count too, so reaching 5000 takes 4900 replacements: half-sent connections
  // are ended and not collected.
  EXPECT_TRUE(eventually([&] { return halting.opened() >= 5000; })) << halting.opened();
  EXPECT_EQ(call_command(at_, "app_info").status, 200);
  EXPECT_EQ(page.post("app_info"), 200);
  slow.send("}");
  std::string answer = slow.read_to_end();
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 200);
  EXPECT_NE(answer.find("{\"ok\":"), std::string::npos) << answer.substr(0, 200);
  EXPECT_TRUE(alive());
  // With over five thousand connections pressing, a thread for each would go far past this bound.
  EXPECT_LE(status_figure("Threads:"), 40);
}

TEST_F(ServeHostTest, SilentAndHalfSentConnectionsCloseUnansweredAtTheHeadDeadline) {
  start();
  KeptClient page(at_);
  ASSERT_EQ(page.post("app_info"), 200);
  RawClient silent(at_.port);
  RawClient half(at_.port);
  // Cut in the middle of a header name, so a complete request line must not be enough to escape
  // the deadline.
  half.send("POST /ipc/app_info HTTP/1.1\r\nHo");
  // These two reads wait for the host to close, so the deadline has passed by the time the page's
  // connection is checked.
  EXPECT_EQ(silent.read_to_end(), "");
  EXPECT_EQ(half.read_to_end(), "");
  // The page's connection, idle since before they came, is kept.
  EXPECT_FALSE(page.closed_by_host());
  EXPECT_EQ(page.post("app_info"), 200);
}

TEST_F(ServeHostTest, WhenEveryPlaceIsThePagesANewConnectionIsTurnedAway) {
  start();
  std::vector<std::unique_ptr<KeptClient>> pages;
  // The count must match the number of connections the host keeps. Each one posts a command before
  // the next opens, which makes it the page's, and not a silent connection that could be
  // displaced.
  for (int i = 0; i < 64; ++i) {
    pages.push_back(std::make_unique<KeptClient>(at_));
    ASSERT_EQ(pages.back()->post("app_info"), 200) << i;
  }
  // 0 is no HTTP status: the extra connection gets no answer at all, while the 64 go on being
  // served.
  EXPECT_EQ(call_command(at_, "app_info").status, 0);
  for (auto& p : pages) EXPECT_EQ(p->post("app_info"), 200);

  // Once one goes, its place serves a new connection.
  pages.pop_back();
  // Retried because the host learns of the closed connection only some time after the test drops
  // it.
  EXPECT_TRUE(eventually([&] { return call_command(at_, "app_info").status == 200; }));
  EXPECT_TRUE(alive());
}

TEST_F(ServeHostTest, CommandsWaitingOnTheNetworkHoldUpNoOtherConnection) {
  // Created before the program starts, because its port goes into the settings the program reads.
  SilentSite site;
  start({{"networkTime", {{"sites", {"https://127.0.0.1:" + std::to_string(site.port()) + "/"}},
                          {"timeoutMs", 600000}}}});
  // More waiting commands than the host has threads.
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 8; ++i) {
    waiting.push_back(std::make_unique<RawClient>(at_.port));
    waiting.back()->send(command_request("network_time", "{}"));
  }
  // Eight held connections show that the commands really are waiting on the network before the
  // next request is tried.
  ASSERT_TRUE(eventually([&] { return site.held() == 8; })) << site.held();

  auto progress = call_command(at_, "boot_progress");
  EXPECT_EQ(progress.status, 200);
  EXPECT_EQ(progress.body.rfind("{\"ok\":", 0), 0u) << progress.body;
  // Looks without waiting. The timeout is set to ten minutes, so none of these should end before
  // the site lets go.
  for (const auto& w : waiting) EXPECT_FALSE(w->readable()) << "a network_time call answered early";

  // The site goes away: every waiting command now answers (no time found).
  site.release();
  for (auto& w : waiting) {
    std::string answer = w->read_to_end();
    EXPECT_EQ(status_of(answer), 200) << answer;
    // Finding no time is a successful answer of null, not an error.
    EXPECT_NE(answer.find("{\"ok\":null}"), std::string::npos) << answer;
  }
}

TEST_F(ServeHostTest, OutOfDescriptorsTheHostPausesLogsOnceAndRecovers) {
  start();
  // Served before counting, so descriptors opened for the first request are already in the count.
  ASSERT_EQ(call_command(at_, "app_info").status, 200);
  std::size_t open_fds = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(program_->pid()) + "/fd")) {
    ++open_fds;
  }
  rlimit limit{};
  ASSERT_EQ(::prlimit(program_->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  rlimit tight = limit;
  // The limit bounds descriptor numbers, so with 30 open and numbered from 0 a limit of 34 leaves
  // room for four more. Only the soft limit changes; the hard one is copied as it was.
  tight.rlim_cur = open_fds + 4;
  ASSERT_EQ(::prlimit(program_->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  std::vector<std::unique_ptr<RawClient>> callers;
  // The kernel completes these connections from the listen queue even when the host cannot accept
  // them, so some stay pending and accepting keeps failing.
  for (int i = 0; i < 20; ++i) callers.push_back(std::make_unique<RawClient>(at_.port));
  const fs::path log = box_.data() / "logs" / "app.log";
  const std::string warning = "WARN  qiv::app: the serve host cannot take connections for now: ";
  EXPECT_TRUE(eventually([&] { return read_text(log).find(warning) != std::string::npos; })) << read_text(log);
  EXPECT_TRUE(alive());

  // Closing the callers lets the host free their descriptors. The tight limit stays in force, so
  // the recovery is not owed to a raised limit.
  callers.clear();
  EXPECT_TRUE(eventually([&] { return call_command(at_, "app_info").status == 200; }));
  std::string text = read_text(log);
  std::size_t count = 0;
  for (std::size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++count;
  // Counted after the recovery, so one warning covers the whole shortage, however often accepting
  // failed during it.
  EXPECT_EQ(count, 1u) << text;
}

}  // namespace
}  // namespace qiv
