// The process plug-in: end the program, or restart it. A restart ends the host in order and
// then replaces the process image with the install path resolved at start-up, with the same
// arguments. That path is read once, before anything can replace the file: after an update
// has renamed a new build over it, it names the new file, while /proc/self/exe would still
// name the old, deleted one and the update would never take effect.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

// The running executable's path, read from /proc/self/exe; empty when it cannot be read.
std::filesystem::path resolve_install_path();

// Replaces the process image with `program`, passing `args` (args[0] included). The image
// starts clean: signal mask and dispositions reset, no descriptor but 0–2 inherited (so the
// single-instance lock and the listening sockets are free for it). Returns only when exec
// failed, with the reason.
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

// Registers "process:exit" {code?} (0 when absent) and "process:restart".
void register_process(ShellPlugins& plugins, std::filesystem::path install_path,
                      std::vector<std::string> args);

}  // namespace qiv
