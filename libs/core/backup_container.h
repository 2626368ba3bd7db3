// The backup container: one self-checking .qivbak file holding a small JSON manifest and the
// encrypted database image. Layout: the 8 bytes "QIVBAK" 0x01 0x0A, the manifest's length N
// (unsigned 32-bit little-endian, at most 1,000,000), the compact manifest, then the image up
// to the end of the file. The container adds no encryption; the image's integrity rests on the
// manifest's SHA-256.
//
// Every content fault of a file read is BACKUP_INVALID, never IO_ERROR; IO_ERROR is kept for a
// file that cannot be opened, a failed read of the image and any failure while writing. A write
// goes through "<file>.tmp" and a rename, so a failed write leaves the earlier file of that
// name as it was. Callers: making, listing, copying and restoring backups, the key-recovery
// request; all file steps go through BackupFiles.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/app_error.h"
#include "libs/core/backup_files.h"
#include "libs/platform/result.h"

namespace qiv {

inline constexpr std::array<std::uint8_t, 8> kBackupHeader = {'Q', 'I', 'V', 'B', 'A', 'K', 0x01, 0x0A};
inline constexpr std::uint32_t kMaxManifestBytes = 1'000'000;
inline constexpr std::uint32_t kManifestFormat = 1;

struct BackupManifest {
  std::uint32_t format = kManifestFormat;
  std::string store_id;
  std::int64_t created_at = 0;  // Unix epoch milliseconds
  std::string kind;             // the kind's wire word; informational only
  std::string app_version;
  std::optional<std::string> recovery_wrapped;  // lowercase hex, or none
  std::optional<std::string> escrow_wrapped;    // lowercase hex, or none
  std::uint64_t db_size = 0;
  std::string db_sha256;  // 64 lowercase hex digits
};

struct BackupContents {
  BackupManifest manifest;
  std::vector<std::uint8_t> image;
};

// 64 lowercase hex digits of the bytes' SHA-256.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The compact manifest, keys in the order of the struct, absent wraps as null.
std::string manifest_text(const BackupManifest& manifest);

// One JSON object with white space around it at most; keys in any order, unknown ones ignored,
// none repeated; every key but the wraps required, with its type (a wrap may be null or
// absent). The format number's value is not checked here.
std::optional<BackupManifest> read_manifest_text(std::string_view text);

Result<void, AppError> write_backup_file(const std::filesystem::path& file, const BackupManifest& manifest,
                                         std::span<const std::uint8_t> image,
                                         BackupFiles& files = system_backup_files());

// The verified manifest and image: header, length cap, manifest shape, format 1, image length
// equal to dbSize and its digest equal to dbSha256. The image buffer is sized from the file's
// own length, never from dbSize.
Result<BackupContents, AppError> read_backup_file(const std::filesystem::path& file,
                                                  BackupFiles& files = system_backup_files());

// The manifest alone, for a listing: the header, the length cap and the manifest's shape are
// checked, the format number and the image are not. None on any fault, read failures included.
std::optional<BackupManifest> read_backup_manifest(const std::filesystem::path& file,
                                                   BackupFiles& files = system_backup_files());

}  // namespace qiv
