// The product catalogue shipped inside the executable: a complete, unencrypted SQLite file
// (rollback journal) built from catalog/ at build time. Opening the live database writes it
// out as catalog.db and attaches it read-only (see catalog_attach.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "libs/platform/result.h"

namespace qiv {

// The bytes of the embedded catalogue file.
std::span<const std::uint8_t> catalog_image();

// Makes `path` hold exactly the embedded catalogue. A file that already holds those bytes is
// left alone; otherwise the image goes to "<path>.tmp" (mode 0600, synced) and is renamed
// over `path`, so a reader never finds a half-written catalogue. The error is the system's
// text; on failure an existing file at `path` is left as it was.
Result<void, std::string> write_catalog_image(const std::filesystem::path& path);

}  // namespace qiv
