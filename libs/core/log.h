// The application log: logs/app.log in the data directory. One process-wide sink, installed
// once at start-up; logging never fails a caller (a record that cannot be written is lost and
// the next one tries again). Any thread may log.
#pragma once

#include <filesystem>
#include <string_view>

namespace qiv {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

// Opens (creating) <data_dir>/logs/app.log; false when the folder or file cannot be made.
bool install_logger(const std::filesystem::path& data_dir);

// Writes one record; a no-op before install_logger succeeded.
void log_record(LogLevel level, std::string_view target, std::string_view message);

// Makes sure everything written so far is in the file (diagnostics reads the logs folder).
void flush_log();

inline void log_error(std::string_view target, std::string_view m) { log_record(LogLevel::Error, target, m); }
inline void log_warn(std::string_view target, std::string_view m) { log_record(LogLevel::Warn, target, m); }
inline void log_info(std::string_view target, std::string_view m) { log_record(LogLevel::Info, target, m); }
inline void log_debug(std::string_view target, std::string_view m) { log_record(LogLevel::Debug, target, m); }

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
