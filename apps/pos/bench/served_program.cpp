/*
 * Runs a program as a child process for as long as the object lives. The constructor lays out the
 * sandbox, builds the child's whole environment, forks, then blocks on a pipe until the child's
 * first output line yields the port and token; the destructor signals the child and reaps it. A
 * failed pipe or a line that doesn't match exits the calling process.
 */
#include "apps/pos/bench/served_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <vector>

namespace qiv::bench {

namespace fs = std::filesystem;

ServedProgram::ServedProgram(const std::string& exe, const fs::path& sandbox,
                             const std::map<std::string, std::string>& extra_env) {
  const fs::path settings = sandbox / "test-settings.json";
  fs::create_directories(sandbox);
  std::ofstream(settings) << R"({"lanBindAddress":"127.0.0.1","networkTime":{"sites":[]}})";
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"QIV_LAN_PORT", "0"},
      {"QIV_TEST_SETTINGS", settings.string()},
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (sandbox / "no-system-bus.sock").string()},
  };
  for (const auto& [key, dir] : std::map<std::string, std::string>{{"HOME", "home"}, {"QIV_DATA_DIR", "data"},
                                                                   {"XDG_CONFIG_HOME", "config"},
                                                                   {"XDG_STATE_HOME", "state"},
                                                                   {"XDG_DATA_HOME", "xdg"},
                                                                   {"XDG_RUNTIME_DIR", "run"}}) {
    fs::create_directories(sandbox / dir);
    env[key] = (sandbox / dir).string();
  }
  // Applied last, so a caller's value replaces a default of the same name.
  for (const auto& [key, value] : extra_env) env[key] = value;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  // Pointers into env_text, taken only once it is full: a later push_back could move the strings
  // and leave these dangling.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) {
    std::fprintf(stderr, "no pipe for the served program\n");
    std::exit(1);
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execle(exe.c_str(), exe.c_str(), "--serve", "--port", "0", nullptr, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Reading stops at the newline or at end of file, so a child that exits early leaves a partial
  // or empty line, which the match below rejects.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  std::smatch m;
  if (!std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))"))) {
    std::fprintf(stderr, "no serve line from %s: %s\n", exe.c_str(), line.c_str());
    ::kill(pid_, SIGKILL);
    std::exit(1);
  }
  port_ = std::stoi(m[1]);
  token_ = m[2];
}

ServedProgram::~ServedProgram() {
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace qiv::bench
