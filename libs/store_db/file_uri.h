// The SQLite URI of a database file, for opens and attaches that pass query parameters
// (mode=ro, immutable=1). Connection-level code builds every such URI here.
#pragma once

#include <filesystem>
#include <string>

namespace qiv {

// "file://" (plus "/" for a path not starting with one), the path as UTF-8 (invalid bytes
// become U+FFFD) with "#", "%", "?" and "\" percent-encoded; no query part. Each character is
// mapped once, so a "%23" already in the path stays a literal "%23" file name.
std::string file_uri(const std::filesystem::path& path);

}  // namespace qiv
