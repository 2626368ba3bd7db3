// A backup file's verified manifest and image, held in memory, for tests that inspect or
// rewrite the small files they made; the program itself only ever checks a file as a stream.
// Test support only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "libs/core/backup/container.h"

namespace qiv::testing {

struct BackupContents {
  BackupManifest manifest;
  std::vector<std::uint8_t> image;
};

// The whole check of the file, its image kept: open_backup_file's and read_backup_image's answers
// pass through.
inline Result<BackupContents, AppError> read_backup_file(const std::filesystem::path& file,
                                                         BackupFiles& files = system_backup_files()) {
  auto opened = open_backup_file(file, files);
  if (!opened.ok()) return err(std::move(opened).error());
  std::vector<std::uint8_t> image;
  auto read = read_backup_image(opened.value(), files, [&](std::span<const std::uint8_t> bytes) -> Result<void, int> {
    image.insert(image.end(), bytes.begin(), bytes.end());
    return {};
  });
  if (!read.ok()) return err(std::move(read).error());
  return BackupContents{std::move(opened->manifest), std::move(image)};
}

}  // namespace qiv::testing
