/*
 * Runs a Node.js child process that plays a cloud server for tests and steers it over a loopback
 * control port. The constructor forks the child and waits for one JSON line on its standard
 * output, which carries the ports, the CA file and the token. After that, the scripting and query
 * methods go through call(), which posts a name with arguments and hands back the reply's "ok"
 * value. ScriptedAnswer objects are JSON descriptions sent out by script(), and RecordedRequest
 * objects are decoded from replies. stop() ends the child, and from then on call() throws.
 */
#include "libs/test_support/cloud_stand_in.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "libs/platform/hex_text.h"

namespace qiv::stand_in {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kEntry = fs::path(QIV_SOURCE_DIR) / "e2e" / "support" / "cloud_stand_in_main.mjs";
// Generous: they bound a wait that would otherwise hang a test on a loaded machine; no test
// measures them.
constexpr std::chrono::seconds kStartPatience{60};
constexpr std::chrono::seconds kStopPatience{10};
constexpr long kCallTimeoutMs = 120'000;  // beyond the stand-in's own minute for a wait

std::runtime_error failure(const std::string& what) { return std::runtime_error("cloud stand-in: " + what); }

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint16_t port_of(const json& ready, const char* key) {
  const auto& value = ready.at(key);
  // Zero is refused along with non-numbers and negatives, because call() reads a control port of 0
  // as "stopped".
  if (!value.is_number_unsigned() || value.get<unsigned>() == 0 || value.get<unsigned>() > 65535) {
    throw failure(std::string("the ready line's ") + key + " is not a port");
  }
  return static_cast<std::uint16_t>(value.get<unsigned>());
}

RecordedRequest recorded_request_from(const json& entry) {
  RecordedRequest r;
  r.method = entry.at("method").get<std::string>();
  r.url = entry.at("url").get<std::string>();
  r.path = entry.at("path").get<std::string>();
  // Kept as a list of pairs, so order and repeated header names survive.
  for (const auto& pair : entry.at("headers")) r.headers.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  // Bodies travel as hex because a JSON string cannot carry arbitrary bytes.
  auto bytes = hex_decode(entry.at("bodyHex").get<std::string>());
  if (!bytes) throw failure("a recorded body is not hex");
  r.body.assign(bytes->begin(), bytes->end());
  r.connection = entry.at("connection").get<int>();
  return r;
}

std::vector<RecordedRequest> recorded_requests_from(const json& entries) {
  std::vector<RecordedRequest> out;
  for (const auto& entry : entries) out.push_back(recorded_request_from(entry));
  return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, so the result does not depend on the locale; bytes above 0x7F must match
// exactly.
bool same_ascii_case_ignored(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Takes the descriptor by reference and sets it to -1, so closing twice cannot hit a number the
// system has since given to another file.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct CurlFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // libcurl treats any other count than the one it passed as a write error and aborts the
  // transfer.
  return size * count;
}

}  // namespace

// --- ScriptedAnswer ---

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
  return ScriptedAnswer(nlohmann::json{{"status", status}, {"json", body}});
}

// The bytes are sent as hex, so they need not be UTF-8: "Az" becomes "417a".
ScriptedAnswer ScriptedAnswer::raw(int status, std::string_view bytes) {
  return ScriptedAnswer(nlohmann::json{
      {"status", status}, {"hex", hex_lower(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())}});
}

ScriptedAnswer ScriptedAnswer::of_size(int status, std::size_t bytes) {
  // Only the length crosses the control port, so a large body costs nothing to script.
  return ScriptedAnswer(nlohmann::json{{"status", status}, {"size", bytes}});
}

ScriptedAnswer ScriptedAnswer::not_utf8(int status) {
  return ScriptedAnswer(nlohmann::json{{"status", status}, {"notUtf8", true}});
}

ScriptedAnswer ScriptedAnswer::empty(int status) { return ScriptedAnswer(nlohmann::json{{"status", status}}); }

ScriptedAnswer ScriptedAnswer::portal_page(int status) {
  return ScriptedAnswer(nlohmann::json{{"status", status}, {"portalPage", true}});
}

ScriptedAnswer ScriptedAnswer::dropped() { return ScriptedAnswer(nlohmann::json{{"drop", true}}); }

// Yields {"status": 200, "hang": true}.
ScriptedAnswer ScriptedAnswer::hang() { return empty(200).until_released(); }

// This and the modifiers below change a copy, so a base answer can be reused and calls chained.
// empty(503).with_header("Retry-After", "1").times(2) yields status 503, that one header and times
// 2. Setting the same header name again replaces its value.
ScriptedAnswer ScriptedAnswer::with_header(const std::string& name, const std::string& value) const {
  ScriptedAnswer copy = *this;
  copy.wire_["headers"][name] = value;
  return copy;
}

ScriptedAnswer ScriptedAnswer::delayed(std::chrono::milliseconds delay) const {
  ScriptedAnswer copy = *this;
  copy.wire_["delayMs"] = delay.count();
  return copy;
}

ScriptedAnswer ScriptedAnswer::until_released() const {
  ScriptedAnswer copy = *this;
  copy.wire_["hang"] = true;
  return copy;
}

ScriptedAnswer ScriptedAnswer::times(int count) const {
  ScriptedAnswer copy = *this;
  copy.wire_["times"] = count;
  return copy;
}

// --- RecordedRequest ---

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // The first match wins when a header was sent more than once.
  for (const auto& [n, v] : headers) {
    if (same_ascii_case_ignored(n, name)) return v;
  }
  return std::nullopt;
}

// --- CloudStandIn ---

CloudStandIn::CloudStandIn(CloudStandInOptions options)
    : node_(options.node.empty() ? fs::path(QIV_NODE_PATH) : options.node) {
  // Checked before any file, pipe or process exists, so a machine without Node.js gets a message
  // that says what to install.
  if (::access(node_.c_str(), X_OK) != 0) {
    throw failure("it runs on Node.js, and " + node_.string() + " cannot be run (" + std::strerror(errno) +
                  "); install the nodejs package");
  }
  std::string err_template = (fs::temp_directory_path() / "qiv-cloud-stand-in-XXXXXX").string();
  // mkstemp fills in the template, so the name is stored only after this call. Standard error goes
  // to a file because nothing reads it while the child runs, and a full pipe would block the
  // child.
  int err_fd = ::mkstemp(err_template.data());
  if (err_fd < 0) throw failure("mkstemp failed");
  stderr_file_ = err_template;
  int in[2];
  int out[2];
  // O_CLOEXEC closes the original pipe ends in the child at exec, while the dup2 copies on 0 and 1
  // stay open. If the child kept its own copy of in[1], closing ours would never reach it as end
  // of input.
  if (::pipe2(in, O_CLOEXEC) != 0) throw failure("pipe failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw failure("pipe failed");
  }
  // Prepared before the fork, so the child only has to call dup2, execv and _exit, which are
  // allowed after forking a process with several threads. Both strings must outlive argv, which
  // points into them.
  std::string node_text = node_.string();
  std::string entry_text = kEntry.string();
  char* argv[] = {node_text.data(), entry_text.data(), nullptr};

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err_fd, 2);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err_fd);
  // The parent keeps only its own ends. With its copy of out[1] closed, read_ready_line sees end
  // of file if the child dies, and in[1] has to stay open for as long as the child should run.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (pid_ < 0) {
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    throw failure("fork failed");
  }
  // The destructor does not run when a constructor throws, so the child and the stderr file are
  // cleaned up here. The exception already holds any stderr text, which is read before stop()
  // deletes the file.
  try {
    read_ready_line();
    if (options.anon_key) expect_anon_key(options.anon_key);
  } catch (...) {
    stop();
    throw;
  }
}

CloudStandIn::~CloudStandIn() {
  try {
    stop();
  } catch (...) {
  }
}

void CloudStandIn::read_ready_line() {
  // One deadline covers the whole wait, so output arriving in pieces does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw failure("no ready line within " + std::to_string(kStartPatience.count()) + " s: " + stderr_text());
    pollfd p{stdout_fd_, POLLIN, 0};
    // Waits at most a second at a time. A timeout or an interrupted poll goes back to the deadline
    // check above.
    if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000))) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file means the child closed its output before a full line came. It is reaped here,
    // and pid_ is reset so that stop() does not wait for it again.
    if (n <= 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      // 127 is the status the forked child exits with when execv fails.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw failure("it runs on Node.js, and " + node_.string() + " could not be started");
      }
      throw failure("the process ended before it was ready: " + stderr_text());
    }
    line.append(buf, static_cast<std::size_t>(n));
    auto end = line.find('\n');
    // A read may return part of the line, so pieces are collected until the newline; whatever
    // follows it is dropped.
    if (end == std::string::npos) continue;
    line.resize(end);
    break;
  }
  json ready = json::parse(line, nullptr, false);
  // Parsing without exceptions gives a discarded value for bad JSON, which this test refuses too.
  if (!ready.is_object()) throw failure("the ready line is not a JSON object: " + line);
  port_ = port_of(ready, "port");
  control_port_ = port_of(ready, "controlPort");
  base_url_ = "https://127.0.0.1:" + std::to_string(port_);
  proxy_url_ = "http://127.0.0.1:" + std::to_string(port_of(ready, "proxyPort"));
  ca_file_ = ready.at("caFile").get<std::string>();
  token_ = ready.at("token").get<std::string>();
}

std::string CloudStandIn::stderr_text() const { return read_file(stderr_file_); }

// May be called repeatedly: each resource is marked as gone once released, so the destructor finds
// nothing left after an explicit stop.
void CloudStandIn::stop() {
  // Its standard input closing is the stand-in's signal to end.
  close_fd(stdin_fd_);
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    int status = 0;
    // waitpid returns 0 while the child still runs, so this checks every 10 ms until it exits or
    // the patience runs out and it is killed.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
  // Closed after the child has ended, so its last writes to standard output do not meet a broken
  // pipe.
  close_fd(stdout_fd_);
  control_port_ = 0;
  if (!stderr_file_.empty()) {
    std::error_code ec;
    fs::remove(stderr_file_, ec);
    stderr_file_.clear();
  }
}

json CloudStandIn::call(const std::string& name, const json& args) const {
  if (control_port_ == 0) throw failure(name + ": the stand-in is stopped");
  static std::once_flag curl_ready;
  // curl_global_init must run before other curl use and is not thread-safe in every libcurl build,
  // hence once per process.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
  if (!h) throw failure("curl_easy_init failed");
  const std::string address = "http://127.0.0.1:" + std::to_string(control_port_) + "/call";
  const std::string body = json{{"call", name}, {"args", args}}.dump();
  const std::string token_header = "X-Stand-In-Token: " + token_;
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  // The append returns the list head, so ownership is released to it and taken back, which keeps
  // the list from being freed while in use.
  headers.reset(curl_slist_append(headers.release(), token_header.c_str()));
  // An empty value removes the header; otherwise curl may send "Expect: 100-continue" for a larger
  // body and pause before sending it.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  std::string answer;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h.get(), CURLOPT_URL, address.c_str());
  // The control port is on loopback: no proxy from the environment may stand between.
  curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, kCallTimeoutMs);
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
  // curl keeps this pointer without copying, so body must live until the transfer is done.
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(h.get());
  if (rc != CURLE_OK) {
    throw failure(name + ": the control port failed: " + (error[0] != '\0' ? error : curl_easy_strerror(rc)));
  }
  // The HTTP status is not looked at; the reply's JSON alone decides. "ok" may hold any value,
  // null included, and is tested first.
  json reply = json::parse(answer, nullptr, false);
  if (reply.is_object() && reply.contains("ok")) return reply["ok"];
  if (reply.is_object() && reply.contains("err") && reply["err"].is_string()) {
    throw failure(name + ": " + reply["err"].get<std::string>());
  }
  throw failure(name + ": an answer that is not {ok} or {err}: " + answer);
}

void CloudStandIn::script(const std::string& path, const std::vector<ScriptedAnswer>& answers) const {
  // Path and answers share one flat list: two answers for "/a" are sent as ["/a", first, second].
  json args = json::array({path});
  for (const auto& a : answers) args.push_back(a.wire());
  call("script", args);
}

std::vector<std::pair<std::string, int>> CloudStandIn::pending_scripts() const {
  std::vector<std::pair<std::string, int>> out;
  // Needs a name, because items() refers to the object and would dangle on a temporary.
  const json pending = call("pendingScripts");
  for (const auto& [path, count] : pending.items()) out.emplace_back(path, count.get<int>());
  return out;
}

int CloudStandIn::release(const std::string& path) const {
  // An empty path is sent as null instead of an empty string.
  return call("release", json::array({path.empty() ? json(nullptr) : json(path)})).get<int>();
}

int CloudStandIn::hanging() const { return call("hanging").get<int>(); }

std::vector<RecordedRequest> CloudStandIn::requests() const { return recorded_requests_from(call("requests")); }

std::vector<RecordedRequest> CloudStandIn::wait_for_requests(std::size_t count, const std::string& path) const {
  json options = json::object();
  if (!path.empty()) options["path"] = path;
  return recorded_requests_from(call("waitForRequests", json::array({count, options})));
}

int CloudStandIn::connections() const { return call("connections").get<int>(); }

std::vector<std::string> CloudStandIn::connect_targets() const {
  return call("connectTargets").get<std::vector<std::string>>();
}

void CloudStandIn::expect_anon_key(const std::optional<std::string>& key) const {
  // An absent key is sent as an explicit null, whereas the constructor makes no call at all
  // without one.
  call("expectAnonKey", json::array({key ? json(*key) : json(nullptr)}));
}

void CloudStandIn::reset() const { call("reset"); }

void CloudStandIn::add_login(const std::string& store_id, const std::string& email, const std::string& password,
                             const std::string& device_id) const {
  nlohmann::json login = nlohmann::json::object();
  login["storeId"] = store_id;
  login["email"] = email;
  login["password"] = password;
  if (!device_id.empty()) login["deviceId"] = device_id;
  call("addLogin", nlohmann::json::array({login}));
}

}  // namespace qiv::stand_in
