// Whole-file reads and writes for the small private files of the data directory (the key
// vault and the sealed files). A write goes to a temporary file that is fsynced and then
// renamed over the target, and the folder is fsynced after it, so a power cut leaves the old
// file or the new one, never an empty one. Files are made with mode 0600. Errors carry the
// operating system's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "libs/platform/result.h"

namespace qiv {

struct FileReadError {
  bool not_found = false;  // only "no such file" counts as absent
  std::string text;
};

Result<std::string, FileReadError> read_whole_file(const std::filesystem::path& file);

// Writes `bytes` to `temp`, then renames it over `target`. On failure the old target stays,
// and so may the temporary file.
Result<void, std::string> replace_file(const std::filesystem::path& target,
                                       const std::filesystem::path& temp, std::string_view bytes);

// Writes `bytes` straight into `target` (created or truncated, 0600) and fsyncs it.
Result<void, std::string> write_file_in_place(const std::filesystem::path& target, std::string_view bytes);

// Whether something exists at the path. Only "no such file" answers false; any other failure
// of the check (a permission error, a file where a folder should be) is an error, so a caller
// never mistakes an unreadable vault for a missing one.
Result<bool, std::string> path_exists(const std::filesystem::path& path);

// `file` with its extension "json" replaced by `extension` ("json.tmp", "json.bak").
std::filesystem::path with_json_extension(const std::filesystem::path& file, std::string_view extension);

}  // namespace qiv
