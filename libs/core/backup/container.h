// The backup container: one self-checking .qivbak file holding a small JSON manifest and the
// encrypted database image. Layout: the 8 bytes "QIVBAK" 0x01 0x0A, the manifest's length N
// (unsigned 32-bit little-endian, at most 1,000,000), the compact manifest, then the image up
// to the end of the file. The container adds no encryption; the image's integrity rests on the
// manifest's SHA-256.
//
// Every content fault of a file read is BACKUP_INVALID, never IO_ERROR; IO_ERROR is kept for a
// file that cannot be opened, a failed read of the image and any failure while writing. A write
// goes through "<file>.tmp" and a rename, so a failed write leaves the earlier file of that
// name as it was (and removes the temporary file). Callers: making, listing, copying and restoring backups, the key-recovery
// request; all file steps go through BackupFiles.
//
// A container is made from an image held in a file (the export) as a stream too: the image is
// read in chunks once, hashed as it is copied behind the manifest, whose digest is filled in
// before the file is forced to disk. A file is checked as a stream, never held whole:
// the header and the manifest first, then dbSize against the file's real length before any
// image byte is read, then the digest over the image read in chunks. A store or a file that a
// user picks may be of any size, so what making or checking a backup takes in memory never
// grows with it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/platform/result.h"
#include "libs/platform/unique_fd.h"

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

// 64 lowercase hex digits of the bytes' SHA-256.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The compact manifest, keys in the order of the struct, absent wraps as null.
std::string manifest_text(const BackupManifest& manifest);

// One JSON object with white space around it at most; keys in any order, unknown ones ignored,
// none repeated; every key but the wraps required, with its type (a wrap may be null or
// absent). The format number's value is not checked here.
std::optional<BackupManifest> read_manifest_text(std::string_view text);

// Every chunk of an image is at most this long, written or read.
inline constexpr std::size_t kImageChunkBytes = 1 << 20;

// The container of an image already held in memory.
Result<void, AppError> write_backup_file(const std::filesystem::path& file, const BackupManifest& manifest,
                                         std::span<const std::uint8_t> image,
                                         BackupFiles& files = system_backup_files());

// The container of write_backup_file, byte for byte and through the same durable replace, made
// in one pass from an image held in a file: dbSize is the file's length when it is opened and
// dbSha256 the digest of its bytes as they are copied, chunk by chunk, behind the manifest. The
// manifest goes first with a placeholder digest of the same length and is written again with
// the real one before the file is forced to disk, so the image is read and hashed once. The
// other fields of `manifest` are the caller's. IO_ERROR when the image cannot be opened or read,
// or when its length changes while it is copied (nothing then reaches `file`); else the
// manifest as written.
Result<BackupManifest, AppError> write_backup_file_from(const std::filesystem::path& file, BackupManifest manifest,
                                                        const std::filesystem::path& image,
                                                        BackupFiles& files = system_backup_files());

// A container whose header, manifest and length passed their checks, open at its first image
// byte; its image is not read yet.
struct OpenedBackup {
  BackupManifest manifest;
  UniqueFd fd;
};

// The checks before the image, in order: the file opened (IO_ERROR), the header, the length
// cap, the manifest's shape, format 1, and the file's real length equal to the header and
// manifest plus dbSize (each BACKUP_INVALID). Nothing of the image is read.
Result<OpenedBackup, AppError> open_backup_file(const std::filesystem::path& file,
                                                BackupFiles& files = system_backup_files());

// Takes the image chunk by chunk as it is read; an errno ends the read.
using ImageSink = std::function<Result<void, int>(std::span<const std::uint8_t>)>;

// The image of an opened container read in chunks of at most kImageChunkBytes, each hashed and
// handed to `sink` when one is given, then the digest compared with dbSha256. BACKUP_INVALID
// when the file no longer holds exactly dbSize image bytes or the digest differs; IO_ERROR
// with the system's text when a read or the sink fails. The sink sees bytes that are checked
// only once this answers success.
Result<void, AppError> read_backup_image(OpenedBackup& backup, BackupFiles& files = system_backup_files(),
                                         const ImageSink& sink = {});

// The whole check of a file (open_backup_file, then read_backup_image with nothing kept), for
// callers that need only to know that a file is sound: copying and the key-recovery request.
Result<BackupManifest, AppError> verify_backup_file(const std::filesystem::path& file,
                                                    BackupFiles& files = system_backup_files());

// The manifest alone, for a listing: the header, the length cap and the manifest's shape are
// checked, the format number and the image are not. None on any fault, read failures included.
std::optional<BackupManifest> read_backup_manifest(const std::filesystem::path& file,
                                                   BackupFiles& files = system_backup_files());

}  // namespace qiv
