// The file dialogs: pick one file to open, or choose a folder, with the system's native file
// chooser modal to the window. Without a window (the serve host) no dialog can open: both
// answer null, except that a test build's settings dialogs.folder and dialogs.file name the folder
// and the file to answer. And the save-as dialog save_file asks through.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "apps/pos/save_location.h"
#include "apps/pos/shell/shell_plugins.h"

namespace qiv {

// Registers "dialog:open_file" {title?, filters?: [{name, extensions: [..]}]} and
// "dialog:choose_folder" {title?}; each answers the chosen path or null (cancelled).
void register_dialogs(ShellPlugins& plugins, const nlohmann::json& test_settings);

// save_file's question in the window: the native save-as dialog, modal to the window, with
// overwrite confirmation, the proposed name, Downloads as the starting folder when the system
// names one, and the one filter "Excel workbook" for a workbook's name. It opens on the GTK
// thread while the asking thread waits for the answer. Null in a build without the window.
std::shared_ptr<SaveLocations> save_dialog(ShellHost& window);

}  // namespace qiv
