// Test support: the private print scheduler (e2e/support/cups-fixture.sh, the one script every
// test suite uses) for native tests and benchmarks. It starts a cupsd of its own in a fresh
// temporary folder, makes raw queues that capture their jobs to files in that folder, and stops
// the scheduler by its process id and removes the folder when it goes out of scope. cupsd needs
// root: `unavailable()` says why it cannot run here, and tests skip with that text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qiv::testing {

class CupsFixture {
 public:
  // Why the scheduler cannot run on this machine (not root, cupsd missing); none when it can.
  static std::optional<std::string> unavailable();

  // Starts the scheduler; throws std::runtime_error with the script's words when it cannot.
  CupsFixture();
  ~CupsFixture();
  CupsFixture(const CupsFixture&) = delete;
  CupsFixture& operator=(const CupsFixture&) = delete;

  // A raw queue whose jobs land in capture_path(name).
  void add_queue(const std::string& name);
  void set_default(const std::string& name);
  // Stops the scheduler now: its socket is left with nothing listening.
  void stop();

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path socket() const { return dir_ / "cups.sock"; }
  // What a client of this scheduler needs: CUPS_SERVER, and a HOME and system lpoptions folder
  // of the fixture's own. LPDEST and PRINTER must be absent.
  std::map<std::string, std::string> client_env() const;
  // Makes this process a client of the scheduler (client_env() set, LPDEST and PRINTER
  // removed). libcups reads these once per thread: call it before the first libcups call.
  void use_in_this_process() const;

  std::filesystem::path capture_path(const std::string& queue) const;
  // The bytes of every job the queue has finished, in order.
  std::string captured(const std::string& queue) const;
  // The title of every job the queue has finished, in order. A title is written once the
  // job's bytes are complete.
  std::vector<std::string> titles(const std::string& queue) const;
  // Waits until `count` jobs of the queue have finished; false when they never did.
  bool wait_for_jobs(const std::string& queue, std::size_t count) const;

 private:
  std::string run(const std::vector<std::string>& args) const;

  std::filesystem::path dir_;
  bool running_ = false;
};

}  // namespace qiv::testing
