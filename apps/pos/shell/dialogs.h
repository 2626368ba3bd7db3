// The file dialogs: pick one file to open, or choose a folder, with the system's native file
// chooser modal to the window. Without a window (the serve host) no dialog can open: both
// answer null, except that a test build's settings dialogs.folder and dialogs.file name the folder
// and the file to answer.
#pragma once

#include <nlohmann/json.hpp>

#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

// Registers "dialog:open_file" {title?, filters?: [{name, extensions: [..]}]} and
// "dialog:choose_folder" {title?}; each answers the chosen path or null (cancelled).
void register_dialogs(ShellPlugins& plugins, const nlohmann::json& test_settings);

}  // namespace qiv
