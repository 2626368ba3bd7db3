/*
 * Drives a private cupsd by running one shell script per action, and reads what its queues
 * captured straight from files. The constructor makes a fresh folder under /tmp, and its path goes
 * to the script with each action, so that folder is the state both sides share. run() is the
 * single way to the script: it blocks until the script ends and turns a failure into an exception.
 * The destructor stops the scheduler first and only then deletes the folder.
 */
#include "libs/test_support/cups_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qiv::testing {

namespace fs = std::filesystem;

namespace {

const fs::path kScript = fs::path(QIV_SOURCE_DIR) / "e2e" / "support" / "cups-fixture.sh";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Root is checked first, so an ordinary user is told about root even where cupsd is missing too.
std::optional<std::string> CupsFixture::unavailable() {
  if (::geteuid() != 0) return "the private print scheduler (cupsd) needs root";
  if (::access("/usr/sbin/cupsd", X_OK) != 0) return "cupsd is not installed (package cups-daemon)";
  return std::nullopt;
}

CupsFixture::CupsFixture() {
  // Under /tmp, whose parents the backend (running as lp) can pass through.
  std::string pattern = "/tmp/qiv-cups-XXXXXX";
  // mkdtemp writes the real name over the X's, so it needs a writable string of our own.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  try {
    run({"start", dir_.string()});
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the folder is removed
    // here. The error_code form keeps a failed removal from replacing the script's exception.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }
  running_ = true;
}

CupsFixture::~CupsFixture() {
  // An exception leaving a destructor would end the process, so a failed stop is dropped and the
  // folder still goes.
  try {
    stop();
  } catch (...) {
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void CupsFixture::add_queue(const std::string& name) { run({"add-queue", dir_.string(), name}); }

void CupsFixture::set_default(const std::string& name) { run({"set-default", dir_.string(), name}); }

void CupsFixture::stop() {
  if (!running_) return;
  // Cleared before the script runs: if stopping throws, the destructor does not try a second time.
  running_ = false;
  run({"stop", dir_.string()});
}

std::map<std::string, std::string> CupsFixture::client_env() const {
  std::map<std::string, std::string> env;
  std::istringstream lines(run({"client-env", dir_.string()}));
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first "=" only, so "A=b=c" gives A the value "b=c"; a line without "=" is
    // skipped.
    auto eq = line.find('=');
    if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

void CupsFixture::use_in_this_process() const {
  for (const auto& [k, v] : client_env()) ::setenv(k.c_str(), v.c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
}

fs::path CupsFixture::capture_path(const std::string& queue) const { return dir_ / "capture" / queue; }

std::string CupsFixture::captured(const std::string& queue) const { return read_file(capture_path(queue)); }

std::vector<std::string> CupsFixture::titles(const std::string& queue) const {
  std::vector<std::string> out;
  // A missing file reads as empty text, so a queue that has finished nothing has no titles.
  std::istringstream lines(read_file(capture_path(queue).string() + ".title"));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

bool CupsFixture::wait_for_jobs(const std::string& queue, std::size_t count) const {
  // Generous: it bounds a wait on a slow machine; no test measures it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Counts titles, not captured bytes, because a title marks a complete job. More than `count`
  // also passes, and a count of 0 returns at once.
  while (titles(queue).size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs the script with `args`; answers its standard output, or throws with its error output.
std::string CupsFixture::run(const std::vector<std::string>& args) const {
  // Errors go to a file, so only one pipe has to be drained while the script runs.
  char err_template[] = "/tmp/qiv-cups-err-XXXXXX";
  int err_fd = ::mkstemp(err_template);
  if (err_fd < 0) throw std::runtime_error("mkstemp failed");
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text{kScript.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into argv_text, which must not change before execv. Both are built before
  // the fork, leaving the child only plain system calls.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err_fd, 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err_fd);
  std::string text;
  char buf[4096];
  // Reads to the end of the pipe before waiting: a script blocked on a full pipe would never exit.
  // The end comes only when no process holds the write side, so whatever the script leaves running
  // must not keep its standard output.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string errors = read_file(err_template);
  ::unlink(err_template);
  // A script that could not be executed ends up here as well, with exit status 127.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("cups-fixture.sh " + args.front() + " failed: " + errors);
  }
  return text;
}

}  // namespace qiv::testing
