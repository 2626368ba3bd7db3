/*
 * Exposes the embedded catalogue bytes and brings a file on disk into line with them. The writer
 * first compares the file with the image and returns if they match; otherwise it fills a temporary
 * file, flushes it and renames it into place, removing the temporary on failure.
 */
#include "libs/store_db/catalog_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "libs/platform/unique_fd.h"

namespace qiv {
namespace detail {
// Defined in the source that the build generates from catalog/.
extern const unsigned char kCatalogImage[];
extern const std::size_t kCatalogImageSize;
}  // namespace detail

namespace {

// True when the file at `path` holds exactly `image`; any read problem counts as different.
bool holds_image(const std::filesystem::path& path, std::span<const std::uint8_t> image) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != image.size()) {
    return false;
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  std::size_t offset = 0;
  while (offset < image.size()) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for instance because it shrank after the size check.
    if (n <= 0) return false;
    std::size_t got = static_cast<std::size_t>(n);
    if (got > image.size() - offset || std::memcmp(buffer.data(), image.data() + offset, got) != 0) {
      return false;
    }
    offset += got;
  }
  return true;
}

}  // namespace

std::span<const std::uint8_t> catalog_image() {
  return {detail::kCatalogImage, detail::kCatalogImageSize};
}

Result<void, std::string> write_catalog_image(const std::filesystem::path& path) {
  std::span<const std::uint8_t> image = catalog_image();
  if (holds_image(path, image)) return {};

  std::filesystem::path temp = path;
  // Staying in the same folder keeps both names on one filesystem, which rename needs.
  temp += ".tmp";
  Result<void, std::string> written = [&]() -> Result<void, std::string> {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return err(system_text(errno));
    if (!write_all(fd.get(), image.data(), image.size())) return err(system_text(errno));
    // The data must reach the disk before the rename, or a power cut could leave the final name on
    // incomplete contents.
    if (::fsync(fd.get()) != 0) return err(system_text(errno));
    // Closing can report a delayed write error, so it is checked before the rename.
    if (!fd.close()) return err(system_text(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return err(system_text(errno));
    return {};
  }();
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  sync_folder(path.parent_path());
  return {};
}

}  // namespace qiv
