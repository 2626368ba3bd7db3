#include "libs/core/backup/container.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include <nlohmann/json.hpp>

#include "libs/core/common/data_dir.h"
#include "libs/core/records/json.h"
#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

constexpr std::size_t kPrefixBytes = kBackupHeader.size() + 4;
constexpr std::size_t kSha256Bytes = 32;

AppError io_error(int error) { return AppError::io(system_text(error)); }

std::optional<std::string> optional_wrap(const nlohmann::json& manifest, const char* key) {
  auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return std::nullopt;
  return json_text(*it);
}

// SHA-256 over bytes that come in chunks. OpenSSL's, not libsodium's portable one: it uses the
// processor's SHA instructions and hashes a store image of gigabytes about four times faster,
// and the backup at the first open of a day waits on it. With the built-in SHA-256 these calls
// fail only when memory runs out.
class Sha256Stream {
 public:
  Sha256Stream() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
  void update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
  }
  std::string hex() {
    std::array<std::uint8_t, kSha256Bytes> sum{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), sum.data(), &length) != 1 || length != sum.size()) throw std::bad_alloc();
    return hex_lower(sum.data(), sum.size());
  }

 private:
  struct FreeContext {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, FreeContext> context_;
};

// What a chunked read of a file found: the bytes it read (handed on) and whether the file goes
// on past them.
struct ChunkedRead {
  std::uint64_t bytes = 0;
  bool more = false;
};

// Up to `size` bytes of `fd` from where it stands, in chunks of at most kImageChunkBytes, each
// handed to `each`; then one byte more is read to learn whether the file ends there. The errno
// of a failed read or of `each` ends it.
Result<ChunkedRead, int> read_in_chunks(BackupFiles& files, int fd, std::uint64_t size, const ImageSink& each) {
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kImageChunkBytes)) + 1);
  ChunkedRead read;
  while (read.bytes < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - read.bytes, kImageChunkBytes));
    auto got = read_up_to(files, fd, chunk.data(), want);
    if (!got.ok()) return err(got.error());
    if (got.value() > 0) {
      if (auto taken = each(std::span<const std::uint8_t>(chunk.data(), got.value())); !taken.ok()) {
        return err(taken.error());
      }
    }
    read.bytes += got.value();
    if (got.value() != want) return read;  // the file ended first
  }
  auto more = read_up_to(files, fd, chunk.data(), 1);
  if (!more.ok()) return err(more.error());
  read.more = more.value() != 0;
  return read;
}

// The header, N and the manifest, as they precede the image.
std::vector<std::uint8_t> container_prefix(const BackupManifest& manifest) {
  const std::string text = manifest_text(manifest);
  std::vector<std::uint8_t> prefix(kBackupHeader.begin(), kBackupHeader.end());
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) prefix.push_back(static_cast<std::uint8_t>(n >> shift));
  prefix.insert(prefix.end(), text.begin(), text.end());
  return prefix;
}

struct Prefix {
  BackupManifest manifest;
  std::uint64_t bytes = 0;  // header, length and manifest
};

// The header and the manifest of an open file, read in that order; none on any fault. The
// length is checked against its cap before a byte of the manifest is read.
std::optional<Prefix> read_prefix(BackupFiles& files, int fd) {
  std::array<std::uint8_t, kPrefixBytes> prefix{};
  auto got = read_up_to(files, fd, prefix.data(), kBackupHeader.size());
  if (!got.ok() || got.value() != kBackupHeader.size()) return std::nullopt;
  if (!std::equal(kBackupHeader.begin(), kBackupHeader.end(), prefix.begin())) return std::nullopt;
  got = read_up_to(files, fd, prefix.data() + kBackupHeader.size(), 4);
  if (!got.ok() || got.value() != 4) return std::nullopt;
  const std::uint8_t* n = prefix.data() + kBackupHeader.size();
  std::uint32_t length = static_cast<std::uint32_t>(n[0]) | static_cast<std::uint32_t>(n[1]) << 8 |
                         static_cast<std::uint32_t>(n[2]) << 16 | static_cast<std::uint32_t>(n[3]) << 24;
  if (length > kMaxManifestBytes) return std::nullopt;
  std::string text(length, '\0');
  got = read_up_to(files, fd, reinterpret_cast<std::uint8_t*>(text.data()), length);
  if (!got.ok() || got.value() != length) return std::nullopt;
  auto manifest = read_manifest_text(text);
  if (!manifest) return std::nullopt;
  return Prefix{std::move(*manifest), kPrefixBytes + length};
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256Stream digest;
  digest.update(bytes);
  return digest.hex();
}

std::string manifest_text(const BackupManifest& m) {
  auto wrap = [](const std::optional<std::string>& w) {
    return w ? nlohmann::ordered_json(*w) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["format"] = m.format;
  j["storeId"] = m.store_id;
  j["createdAt"] = m.created_at;
  j["kind"] = m.kind;
  j["appVersion"] = m.app_version;
  j["recoveryWrapped"] = wrap(m.recovery_wrapped);
  j["escrowWrapped"] = wrap(m.escrow_wrapped);
  j["dbSize"] = m.db_size;
  j["dbSha256"] = m.db_sha256;
  return record_text(j);
}

std::optional<BackupManifest> read_manifest_text(std::string_view text) {
  auto value = parse_record_text(text);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  auto read = read_record([&] {
    const nlohmann::json& j = value.value();
    BackupManifest m;
    std::uint64_t format = json_u64(j.at("format"));
    if (format > 0xFFFFFFFFu) throw nlohmann::json::out_of_range::create(406, "format out of range", &j);
    m.format = static_cast<std::uint32_t>(format);
    m.store_id = json_text(j.at("storeId"));
    m.created_at = json_i64(j.at("createdAt"));
    m.kind = json_text(j.at("kind"));
    m.app_version = json_text(j.at("appVersion"));
    m.recovery_wrapped = optional_wrap(j, "recoveryWrapped");
    m.escrow_wrapped = optional_wrap(j, "escrowWrapped");
    m.db_size = json_u64(j.at("dbSize"));
    m.db_sha256 = json_text(j.at("dbSha256"));
    return m;
  });
  if (!read.ok()) return std::nullopt;
  return std::move(read).value();
}

Result<void, AppError> write_backup_file(const std::filesystem::path& file, const BackupManifest& manifest,
                                         std::span<const std::uint8_t> image, BackupFiles& files) {
  if (auto dir = ensure_private_dir(file.parent_path()); !dir.ok()) return err(AppError::io(dir.error()));
  const std::vector<std::uint8_t> prefix = container_prefix(manifest);
  auto written = replace_through_temp(files, file, {prefix, image});
  if (!written.ok()) return err(io_error(written.error()));
  return {};
}

Result<BackupManifest, AppError> write_backup_file_from(const std::filesystem::path& file, BackupManifest manifest,
                                                        const std::filesystem::path& image, BackupFiles& files) {
  if (auto dir = ensure_private_dir(file.parent_path()); !dir.ok()) return err(AppError::io(dir.error()));
  auto source = files.open(image);
  if (!source.ok()) return err(io_error(source.error()));
  manifest.db_size = source->size;
  // Any 64 hex digits: the manifest is as long as it will be with the image's digest.
  manifest.db_sha256.assign(kSha256Bytes * 2, '0');
  const std::vector<std::uint8_t> placeholder = container_prefix(manifest);
  auto written = replace_through_temp(files, file, [&](int fd) -> Result<void, int> {
    if (auto w = files.write(fd, placeholder); !w.ok()) return w;
    Sha256Stream digest;
    auto copied = read_in_chunks(files, source->fd.get(), manifest.db_size, [&](std::span<const std::uint8_t> bytes) {
      digest.update(bytes);
      return files.write(fd, bytes);
    });
    if (!copied.ok()) return err(copied.error());
    // Nothing but this process writes the image; one whose length changed anyway is not a
    // whole image of dbSize bytes, and never reaches the backup's name.
    if (copied->bytes != manifest.db_size || copied->more) return err(EIO);
    manifest.db_sha256 = digest.hex();
    const std::vector<std::uint8_t> prefix = container_prefix(manifest);
    if (prefix.size() != placeholder.size()) return err(EIO);
    if (::lseek(fd, 0, SEEK_SET) != 0) return err(errno);
    return files.write(fd, prefix);
  });
  if (!written.ok()) return err(io_error(written.error()));
  return manifest;
}

Result<OpenedBackup, AppError> open_backup_file(const std::filesystem::path& file, BackupFiles& files) {
  auto opened = files.open(file);
  if (!opened.ok()) return err(io_error(opened.error()));
  auto prefix = read_prefix(files, opened->fd.get());
  if (!prefix || prefix->manifest.format != kManifestFormat) return err(AppError::backup_invalid());
  // The image runs to the end of the file: a length that differs from dbSize is answered
  // before anything of it is read, so a forged dbSize costs nothing.
  const std::uint64_t size = opened->size;
  if (size < prefix->bytes || size - prefix->bytes != prefix->manifest.db_size) {
    return err(AppError::backup_invalid());
  }
  return OpenedBackup{std::move(prefix->manifest), std::move(opened->fd)};
}

Result<void, AppError> read_backup_image(OpenedBackup& backup, BackupFiles& files, const ImageSink& sink) {
  Sha256Stream digest;
  auto read = read_in_chunks(files, backup.fd.get(), backup.manifest.db_size,
                             [&](std::span<const std::uint8_t> bytes) -> Result<void, int> {
                               digest.update(bytes);
                               if (sink) return sink(bytes);
                               return {};
                             });
  if (!read.ok()) return err(io_error(read.error()));
  // A file that shrank or grew since it was opened no longer holds dbSize bytes.
  if (read->bytes != backup.manifest.db_size || read->more) return err(AppError::backup_invalid());
  if (digest.hex() != backup.manifest.db_sha256) return err(AppError::backup_invalid());
  return {};
}

Result<BackupManifest, AppError> verify_backup_file(const std::filesystem::path& file, BackupFiles& files) {
  auto opened = open_backup_file(file, files);
  if (!opened.ok()) return err(std::move(opened).error());
  if (auto read = read_backup_image(opened.value(), files); !read.ok()) return err(std::move(read).error());
  return std::move(opened->manifest);
}

std::optional<BackupManifest> read_backup_manifest(const std::filesystem::path& file, BackupFiles& files) {
  auto opened = files.open(file);
  if (!opened.ok()) return std::nullopt;
  auto prefix = read_prefix(files, opened->fd.get());
  if (!prefix) return std::nullopt;
  return std::move(prefix->manifest);
}

}  // namespace qiv
