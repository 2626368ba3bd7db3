// Start with the desktop session: the user's choice in autostart.txt ("on" or "off"; missing
// means on) and the XDG autostart entry that carries it out, whose Exec names the installed
// executable. Setup applies the choice at every launch; the autostart commands read and change
// it. Nothing here takes a lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "libs/core/common/data_dir.h"
#include "libs/platform/result.h"

namespace qiv {

// $XDG_CONFIG_HOME (when absolute, else ~/.config) /autostart/com.kelvo.pharmacypos.desktop.
// The error text says why it cannot be found (no HOME).
Result<std::filesystem::path, std::string> autostart_entry_path(const EnvLookup& env = process_env);

// The Exec value that runs `program` with no arguments, quoted and escaped by the Desktop
// Entry rules, so no character of the path can break the line or add to the command.
std::string desktop_exec_value(const std::filesystem::path& program);

// True when the entry exists and reads as a desktop entry with an Exec line, whatever program
// it names.
bool autostart_query(const std::filesystem::path& entry);
// Writes the entry (replacing any earlier one in one step), creating its folder.
Result<void, std::string> autostart_write(const std::filesystem::path& entry,
                                          const std::filesystem::path& program);
// Removes the entry; a missing entry counts as success.
Result<void, std::string> autostart_delete(const std::filesystem::path& entry);

// Writes the entry for `install_path` when enabled, deletes it otherwise.
Result<void, std::string> apply_run_value(bool enabled, const std::filesystem::path& install_path,
                                          const EnvLookup& env = process_env);

// False only when autostart.txt reads "off" once surrounding white space is removed.
bool read_autostart_choice(const std::filesystem::path& data_dir);

// Creates the data directory, writes "on" or "off" to autostart.txt, then applies it. The
// first failure is answered; a failure of the entry leaves the new autostart.txt in place.
Result<void, std::string> write_autostart_choice(const std::filesystem::path& data_dir, bool enabled,
                                                 const std::filesystem::path& install_path,
                                                 const EnvLookup& env = process_env);

// The start-up rule: applies the saved choice; a failure is logged as a warning and start-up
// goes on.
void apply_autostart_setting(const std::filesystem::path& data_dir,
                             const std::filesystem::path& install_path,
                             const EnvLookup& env = process_env);

}  // namespace qiv
