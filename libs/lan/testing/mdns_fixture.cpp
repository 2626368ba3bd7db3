/*
 * Brings a private bus and mDNS daemon up and down through a shell script, and owns the temporary
 * folder they use. The constructor makes the folder, runs the script's start command and keeps
 * what it prints as the bus address. stop() runs the script again with the same folder, so the
 * folder has to outlast the daemons: the destructor stops them first and deletes it afterwards.
 */
#include "libs/lan/testing/mdns_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qiv::lan_testing {

namespace fs = std::filesystem;

namespace {

const fs::path kScript = fs::path(QIV_SOURCE_DIR) / "libs" / "lan" / "testing" / "mdns-fixture.sh";

// Runs the script (its arguments are folder names that mkdtemp made, and an address); answers
// its output, or throws with it.
std::string run_script(const std::string& args) {
  // Standard error is joined in so that a failure's text reaches the exception. A successful start
  // must therefore print nothing but the address.
  std::string command = kScript.string() + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + kScript.string());
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = ::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  int status = ::pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("mdns-fixture.sh " + args + " failed: " + text);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> MdnsFixture::unavailable() {
  if (::geteuid() != 0) {
    return "the private mDNS responder needs root (a network namespace and a system bus of its own)";
  }
  if (::access("/usr/sbin/avahi-daemon", X_OK) != 0) return "avahi-daemon is not installed (package avahi-daemon)";
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return "dbus-daemon is not installed (package dbus)";
  return std::nullopt;
}

MdnsFixture::MdnsFixture(const std::string& second_address) {
  // Under /tmp: the bus socket's path must stay short.
  std::string pattern = "/tmp/qiv-mdns-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  try {
    bus_address_ = run_script("start " + dir_.string() + " " + second_address);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the folder is removed here.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }
  running_ = true;
}

MdnsFixture::~MdnsFixture() {
  try {
    stop();
  } catch (...) {
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void MdnsFixture::use_in_this_process() const { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address_.c_str(), 1); }

void MdnsFixture::stop() {
  if (!running_) return;
  // Cleared before the script runs: if stopping throws, the destructor does not try a second time.
  running_ = false;
  run_script("stop " + dir_.string());
}

}  // namespace qiv::lan_testing
