/*
 * Turns a request path into a slice of the embedded blob and, on demand, into the decoded bytes.
 * find_asset cuts off query and fragment, resolve walks the fallbacks through an index built on
 * first use, and the StoredAsset it answers points straight into the blob without a copy.
 * decode_asset decompresses such a slice into a string of its own.
 */
#include "apps/pos/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <unordered_map>

#include "apps/pos/shell/asset_table.h"

extern "C" const unsigned char qiv_assets_blob[];

namespace qiv {
namespace {

const std::unordered_map<std::string_view, const AssetRecord*>& index() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const AssetRecord*> m;
    // The index keeps pointers into this vector, so the vector must not change once the index is
    // built. For a repeated path emplace keeps the first record.
    for (const auto& r : asset_records()) m.emplace(r.path, &r);
    return m;
  }();
  return map;
}

const AssetRecord* lookup(std::string_view path) {
  auto it = index().find(path);
  return it == index().end() ? nullptr : it->second;
}

const AssetRecord* resolve(std::string path) {
  if (path.empty() || path == "/" || path == "/index.html" || path == "index.html") {
    return lookup("/index.html");
  }
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (const AssetRecord* r = lookup(path)) return r;
  // "/reports" is tried as "/reports", "/reports.html" and "/reports/index.html", in that order,
  // before the entry document answers.
  if (const AssetRecord* r = lookup(path + ".html")) return r;
  std::string dir = path.back() == '/' ? path + "index.html" : path + "/index.html";
  if (const AssetRecord* r = lookup(dir)) return r;
  return lookup("/index.html");
}

}  // namespace

std::optional<StoredAsset> find_asset(std::string_view request_path) {
  const AssetRecord* r = resolve(std::string(request_path.substr(0, request_path.find_first_of("?#"))));
  if (r == nullptr) return std::nullopt;
  return StoredAsset{r->content_type,
                     {reinterpret_cast<const char*>(qiv_assets_blob) + r->offset, r->compressed_size},
                     r->size};
}

std::optional<std::string> decode_asset(const StoredAsset& asset) {
  std::string body(asset.size, '\0');
  // Goes in as the room in body and comes back as the bytes written, so a stream that ends short
  // is refused too.
  std::size_t decoded = asset.size;
  BrotliDecoderResult res = BrotliDecoderDecompress(
      asset.brotli.size(), reinterpret_cast<const std::uint8_t*>(asset.brotli.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(body.data()));
  if (res != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return body;
}

const std::string& content_security_policy() {
  static const std::string csp = [] {
    std::string scripts = "script-src 'self'";
    for (auto d : asset_script_digests()) scripts.append(" ").append(d);
    // The page talks to the native side only through its own channel: the window's message
    // handler, or the serve host's same-origin /ipc/ route.
    return std::string(
               "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
               "font-src 'self' data:; connect-src 'self'; ") +
           scripts;
  }();
  return csp;
}

bool is_document_type(std::string_view content_type) {
  // "text/html; charset=utf-8" is cut to "text/html"; without a semicolon the whole value is
  // compared, case included.
  const std::string_view mime = content_type.substr(0, content_type.find(';'));
  return mime == "text/html";
}

}  // namespace qiv
