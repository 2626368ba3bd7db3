// Large backup containers that cost no disk, and the process's peak memory, for tests that show
// a container is checked as a stream. Test support only.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/backup/container.h"

namespace qiv::testing {

// A container of `manifest` whose image is `image_bytes` zero bytes held as a hole (a sparse
// file): dbSize matches the file's length, the digest is that of an empty image, so only a
// check that reads the whole image finds it damaged.
inline void write_sparse_backup(const std::filesystem::path& file, BackupManifest manifest,
                                std::uint64_t image_bytes) {
  manifest.db_size = image_bytes;
  manifest.db_sha256 = sha256_hex(std::vector<std::uint8_t>());
  ASSERT_TRUE(write_backup_file(file, manifest, {}).ok());
  const auto prefix = std::filesystem::file_size(file);
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(prefix + image_bytes)), 0) << "sparse file of " << image_bytes;
}

// The highest resident size the process has had so far, in bytes.
inline std::uint64_t peak_resident_bytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace qiv::testing
