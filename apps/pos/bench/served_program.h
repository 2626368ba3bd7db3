// The program in serve mode for a benchmark, as the tests start it: its home, data, XDG and
// runtime folders inside a sandbox folder of its own, and the test build's settings with the
// hub serving counters on 127.0.0.1 only and no network-time site asked, so nothing a bench
// starts listens on or reaches the LAN; the system bus is a socket where nothing listens, so
// nothing is announced either. Only the benchmarks use it, from their main thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace qiv::bench {

class ServedProgram {
 public:
  // Starts `exe --serve --port 0` and returns once its serve line was read; a program that
  // prints none ends the benchmark (exit 1) with what it printed. `extra_env` adds or replaces
  // variables (the private print scheduler's CUPS_SERVER, for example).
  ServedProgram(const std::string& exe, const std::filesystem::path& sandbox,
                const std::map<std::string, std::string>& extra_env = {});
  // SIGTERM, then waits for the program to end.
  ~ServedProgram();
  ServedProgram(const ServedProgram&) = delete;
  ServedProgram& operator=(const ServedProgram&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace qiv::bench
