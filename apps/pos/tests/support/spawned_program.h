// Test support: runs the built program (or a copy of it) as a child process in a private
// sandbox (temp HOME, data, XDG folders and runtime folder), reads its standard output line
// by line, calls its serve host, and stops it by its process id. Never touches the real
// home folder; nothing leaves 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qiv::testing {

// Generous: these bound waits for a slow CI machine; no test measures time.
inline constexpr std::chrono::seconds kPatience{90};

// The private folders of one run, removed with the sandbox; its configuration names the
// Downloads folder, so the program finds one there.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path xdg_data() const { return root_ / "xdg-data"; }
  std::filesystem::path xdg_cache() const { return root_ / "xdg-cache"; }
  // The user's Downloads folder, named in the sandbox's user-dirs.dirs as the desktop does.
  std::filesystem::path downloads() const { return home() / "Downloads"; }

  // The environment of the program: PATH, LANG, the sandbox folders, the test-settings file
  // (written from `settings`, the hub on loopback unless it names lanBindAddress), and
  // CUPS_SERVER and DBUS_SYSTEM_BUS_ADDRESS at sockets where nothing listens. `extra` adds,
  // replaces (CUPS_SERVER with the private print scheduler's socket) or removes with an empty
  // value.
  std::map<std::string, std::string> env(const nlohmann::json& settings = nlohmann::json::object(),
                                         const std::map<std::string, std::string>& extra = {}) const;

 private:
  std::filesystem::path root_;
};

// The built test executable.
std::filesystem::path test_executable();

class SpawnedProgram {
 public:
  SpawnedProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env);
  ~SpawnedProgram();  // kills the child when it still runs
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of standard output that starts with `prefix` (earlier lines are kept in
  // output()); none when the output ended or patience ran out.
  std::optional<std::string> next_line_starting(const std::string& prefix,
                                                std::chrono::milliseconds patience = kPatience);
  const std::string& output() const { return out_; }
  std::string error_output() const;

  // The exit status: the code, or 128 + signal. None when still running after patience.
  std::optional<int> wait_exit(std::chrono::seconds patience = kPatience);
  void signal(int sig);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
  std::size_t consumed_ = 0;
  std::filesystem::path err_file_;
  std::optional<int> status_;
};

// What the serve line "serving on http://127.0.0.1:<port>/#token=<hex>" names.
struct ServeAddress {
  std::uint16_t port = 0;
  std::string token;
};
std::optional<ServeAddress> parse_serve_line(const std::string& line);
// Waits for the program's serve line and reads it; none when it never came or is malformed.
std::optional<ServeAddress> wait_for_serve_address(SpawnedProgram& program);

struct HttpAnswer {
  int status = 0;  // 0: no answer (the connection ended first; the body then says where)
  std::string body;
};
// POST /ipc/<command> with the token and a JSON body.
HttpAnswer call_command(const ServeAddress& at, const std::string& command,
                        const nlohmann::json& args = nlohmann::json::object());
// The serve line's address, a test failure (with the program's standard error) when none came.
ServeAddress serve_address(SpawnedProgram& program);
// call_command's envelope, parsed; a test failure unless it answered 200.
nlohmann::json answer_of(const ServeAddress& at, const std::string& command,
                         const nlohmann::json& args = nlohmann::json::object());
// The same with the body as it is given, JSON or not.
HttpAnswer call_command_text(const ServeAddress& at, const std::string& command, const std::string& body);

// Reads a whole file; empty when missing.
std::string read_text(const std::filesystem::path& file);

}  // namespace qiv::testing
