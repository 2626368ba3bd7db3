// The page, embedded in the executable: every built file brotli-compressed in one blob, with
// a table from the file's path ("/index.html", "/assets/…") to its slice of the blob. The
// table and the blob are generated at build time from the built page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qiv {

struct AssetRecord {
  std::string_view path;
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
  std::string_view content_type;
};

const std::vector<AssetRecord>& asset_records();
// One "'sha256-…'" source per script, added to the page's script sources.
const std::vector<std::string_view>& asset_script_digests();

}  // namespace qiv
