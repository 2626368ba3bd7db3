/*
 * Runs a program under test in its own folders and environment, and talks to it over its output
 * and local HTTP. A test makes a Sandbox, passes its env() to SpawnedProgram, takes port and token
 * from the serve line, and sends commands with them. Standard output is read only inside
 * next_line_starting, so output() holds what those calls have taken in. status_ records that the
 * child was reaped; after that its process id is not used again.
 */
#include "apps/pos/tests/support/spawned_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qiv::testing {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  // mkdtemp overwrites the six X characters in place, so the same string then holds the real
  // folder name.
  std::string pattern = (fs::temp_directory_path() / "qiv-shell-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* d : {"data", "home", "home/Downloads", "config", "state", "xdg-data", "xdg-cache", "runtime"}) {
    fs::create_directories(root_ / d);
    fs::permissions(root_ / d, fs::perms::owner_all);
  }
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
}

Sandbox::~Sandbox() {
  // With an error code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::map<std::string, std::string> Sandbox::env(const nlohmann::json& settings,
                                                const std::map<std::string, std::string>& extra) const {
  // The file has one fixed name in the sandbox, so a further env() call replaces the settings
  // written by an earlier one.
  fs::path settings_file = root_ / "test-settings.json";
  // Network time asks no site unless a test names its own stand-ins: nothing leaves 127.0.0.1.
  nlohmann::json written = settings.is_object() ? settings : nlohmann::json::object();
  if (!written.contains("networkTime")) written["networkTime"] = {{"sites", nlohmann::json::array()}};
  // The hub serves counters on loopback only, unless the test names another address.
  if (!written.contains("lanBindAddress")) written["lanBindAddress"] = "127.0.0.1";
  std::ofstream(settings_file) << written.dump();
  // This map is the child's whole environment: execve gets nothing from the test's own variables
  // unless `extra` names it.
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"HOME", home().string()},
      {"QIV_DATA_DIR", data().string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_STATE_HOME", (root_ / "state").string()},
      {"XDG_DATA_HOME", xdg_data().string()},
      {"XDG_CACHE_HOME", xdg_cache().string()},
      {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
      {"QIV_MACHINE_KEY_FILE", (root_ / "state" / "machine.key").string()},
      {"QIV_LAN_PORT", "0"},
      {"QIV_TEST_SETTINGS", settings_file.string()},
      // No test reaches this machine's print scheduler: by default the program's scheduler is
      // a socket where nothing listens; a test of printing names the private one in `extra`.
      {"CUPS_SERVER", (root_ / "runtime" / "no-scheduler.sock").string()},
      // Nor the machine's system bus: the hub's announcement on the network goes through it.
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_ / "runtime" / "no-system-bus.sock").string()},
  };
  for (const auto& [k, v] : extra) {
    if (v.empty()) {
      env.erase(k);
    } else {
      env[k] = v;
    }
  }
  return env;
}

fs::path test_executable() { return fs::path(QIV_BINARY_DIR) / "qiv-pos-test"; }

SpawnedProgram::SpawnedProgram(const fs::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env) {
  // Standard error goes to a file rather than a second pipe, so the child cannot block on it
  // unread and error_output() can read it at any moment.
  char err_template[] = "/tmp/qiv-stderr-XXXXXX";
  int err_fd = ::mkstemp(err_template);
  if (err_fd < 0) throw std::runtime_error("mkstemp failed");
  err_file_ = err_template;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // These arrays point into argv_text and env_text, which must not change until execve has run.
  // They are built before the fork, so the child has only descriptors and signals to set up.
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  for (auto& e : env_text) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(err_fd, 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    // The signal mask survives execve, so it is emptied to let a SIGTERM from the test arrive even
    // if the test process blocks it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ::close(err_fd);
  // The parent has closed its write end, without which read would never report the end of output
  // after the child exits.
  out_fd_ = pipe_fds[0];
}

SpawnedProgram::~SpawnedProgram() {
  // Once wait_exit has reaped the child, the system may give its id to another process, so kill
  // and waitpid are left out.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  std::error_code ec;
  fs::remove(err_file_, ec);
}

std::optional<std::string> SpawnedProgram::next_line_starting(const std::string& prefix,
                                                              std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::size_t end;
    // consumed_ marks the start of the first unexamined line, so a skipped line stays in out_ but
    // is not offered again. With "a\nserving on x\n" and the prefix "serving on " it moves from 0
    // to 2 and then to 15.
    while ((end = out_.find('\n', consumed_)) != std::string::npos) {
      std::string line = out_.substr(consumed_, end - consumed_);
      consumed_ = end + 1;
      if (line.rfind(prefix, 0) == 0) return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    // One wait lasts at most a second; a timeout or an interrupted poll just goes round to the
    // deadline check.
    if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000))) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    // End of output and a read error both close the pipe. The next round then answers none, and a
    // last line without a line feed is never returned.
    if (n <= 0) {
      ::close(out_fd_);
      out_fd_ = -1;
      continue;
    }
    out_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string SpawnedProgram::error_output() const { return read_text(err_file_); }

std::optional<int> SpawnedProgram::wait_exit(std::chrono::seconds patience) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // An exit code is kept as it is, and death by a signal is moved above 128: SIGTERM, 15,
      // gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SpawnedProgram::signal(int sig) {
  // After reaping, the id may belong to an unrelated process, so the signal is dropped.
  if (!status_) ::kill(pid_, sig);
}

std::optional<ServeAddress> parse_serve_line(const std::string& line) {
  static const std::regex re(R"(^serving on http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})$)");
  std::smatch m;
  // The whole line must match, so trailing text, another host or a token that is not 64 lower-case
  // hex digits gives none.
  if (!std::regex_match(line, m, re)) return std::nullopt;
  return ServeAddress{static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
}

std::optional<ServeAddress> wait_for_serve_address(SpawnedProgram& program) {
  // Only the first line with this prefix is tried; if it is malformed, no later one is looked for.
  auto line = program.next_line_starting("serving on ");
  return line ? parse_serve_line(*line) : std::nullopt;
}

HttpAnswer call_command(const ServeAddress& at, const std::string& command, const nlohmann::json& args) {
  return call_command_text(at, command, args.dump());
}

ServeAddress serve_address(SpawnedProgram& program) {
  auto at = wait_for_serve_address(program);
  EXPECT_TRUE(at) << "no serve line; stderr: " << program.error_output();
  // EXPECT_TRUE lets the function go on, so a missing address becomes port 0 with an empty token,
  // and the test continues already marked as failed.
  return at.value_or(ServeAddress{});
}

nlohmann::json answer_of(const ServeAddress& at, const std::string& command, const nlohmann::json& args) {
  auto answer = call_command(at, command, args);
  EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
  // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
  return nlohmann::json::parse(answer.body, nullptr, false);
}

HttpAnswer call_command_text(const ServeAddress& at, const std::string& command, const std::string& body) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  // Each call opens its own connection and blocks until the answer is complete; the socket closes
  // when the function returns.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), at.port}, ec);
  if (ec) return {0, "connecting: " + ec.message()};
  http::request<http::string_body> req{http::verb::post, "/ipc/" + command, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(at.port));
  req.set(http::field::content_type, "application/json");
  req.set("X-Qiv-Token", at.token);
  req.body() = body;
  // Sets the content length from the body, so it must come after the body is assigned.
  req.prepare_payload();
  http::write(socket, req, ec);
  if (ec) return {0, "sending: " + ec.message()};
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res, ec);
  if (ec) return {0, "reading the answer: " + ec.message()};
  // Any HTTP status counts as an answer, errors included; 0 is left for a connection that failed
  // on the way.
  return {static_cast<int>(res.result_int()), res.body()};
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // For a file that did not open nothing is copied, so the result is empty, the same as for an
  // empty file.
  s << in.rdbuf();
  return s.str();
}

}  // namespace qiv::testing
