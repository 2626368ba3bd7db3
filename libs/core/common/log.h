// The application log: logs/app.log in the data directory, with at most four older files
// beside it (app.log.1 newest … app.log.4 oldest). One process-wide sink, installed once at
// start-up; there is no console output. Logging never fails a caller: a record that cannot be
// written is lost and the next one tries again. Any thread may log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qiv {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

// Creates <data_dir>/logs (with its parents) and installs the process logger; the file itself
// is opened by the first record written. False when the folder cannot be made (nothing is
// installed then). A second install is discarded: the first logger stays.
bool install_logger(const std::filesystem::path& data_dir);

// Error, warning and information records of every target pass; a debug record passes only
// from a target of at least three characters beginning with "qiv". Trace never passes.
bool log_enabled(LogLevel level, std::string_view target);

// Writes one record (rotating first when app.log has reached 1 MiB); a no-op before
// install_logger succeeded.
void write_log_record(LogLevel level, std::string_view target, std::string_view message);

// Everything written so far is in the file when this returns (writes are unbuffered).
void flush_log();

// One line of the file: "YYYY-MM-DD HH:MM:SSZ LEVEL target: message\n" in UTC, the level
// padded to five characters; an instant before 1970 is written as the epoch. The message is
// written through escape_control_chars (libs/platform/control_chars.h): a line break, a
// carriage return or a terminal escape in it shows as an escape, never as itself.
std::string format_log_line(std::int64_t unix_seconds, LogLevel level, std::string_view target,
                            std::string_view message);

// Tests only: points the process logger at <data_dir>/logs from now on (installing it when
// none is), closing the file it had open. Start-up never calls this.
bool redirect_logger_for_tests(const std::filesystem::path& data_dir);

inline void log_error(std::string_view target, std::string_view m) { write_log_record(LogLevel::Error, target, m); }
inline void log_warn(std::string_view target, std::string_view m) { write_log_record(LogLevel::Warn, target, m); }
inline void log_info(std::string_view target, std::string_view m) { write_log_record(LogLevel::Info, target, m); }
inline void log_debug(std::string_view target, std::string_view m) { write_log_record(LogLevel::Debug, target, m); }

namespace log_target {
inline constexpr std::string_view kApp = "qiv::app";
inline constexpr std::string_view kDb = "qiv::db";
inline constexpr std::string_view kVault = "qiv::vault";
inline constexpr std::string_view kBackup = "qiv::backup";
inline constexpr std::string_view kFiscal = "qiv::fiscal";
inline constexpr std::string_view kCloud = "qiv::cloud";
inline constexpr std::string_view kTransfers = "qiv::transfers";
inline constexpr std::string_view kLan = "qiv::lan";
inline constexpr std::string_view kUi = "qiv::ui";
inline constexpr std::string_view kDiagnostics = "qiv::diagnostics";
}  // namespace log_target

}  // namespace qiv
