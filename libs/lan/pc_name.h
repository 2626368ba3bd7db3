// The PC's name as the main PC's certificate carries it: COMPUTERNAME when it is set and
// valid UTF-8, else HOSTNAME the same way, else the system's host name (a Linux desktop start
// usually exports neither variable), else the empty text. The lookups are injectable, so tests
// never change the process environment (setenv races with other threads).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qiv {

using PcNameEnv = std::function<std::optional<std::string>(const char* name)>;
using HostNameLookup = std::function<std::optional<std::string>()>;

std::optional<std::string> pc_name_process_env(const char* name);
// gethostname(); none when it fails.
std::optional<std::string> system_host_name();

struct PcNameSource {
  PcNameEnv env = pc_name_process_env;
  HostNameLookup host_name = system_host_name;
};

std::string pc_name(const PcNameSource& source = {});

}  // namespace qiv
