/*
 * Checks how request paths turn into embedded files, how those are decompressed, and what the
 * security policy lists. Lookup and decoding are separate steps, which served() joins. Expected
 * sizes, asset paths and script digests come from the embedded table itself, so renamed page files
 * need no change here.
 */
#include "apps/pos/shell/assets.h"

#include <gtest/gtest.h>

#include "apps/pos/shell/asset_table.h"

namespace qiv {
namespace {

// The decoded file a request path is answered with.
std::optional<std::string> served(std::string_view path) {
  std::optional<StoredAsset> a = find_asset(path);
  return a ? decode_asset(*a) : std::nullopt;
}

std::string entry_document() { return served("/index.html").value_or(""); }

// Gives the first record whose path ends in ext, or null. The strict length test leaves out a path
// that is nothing but the extension.
const AssetRecord* first_with_extension(std::string_view ext) {
  for (const auto& r : asset_records()) {
    if (r.path.size() > ext.size() && r.path.substr(r.path.size() - ext.size()) == ext) return &r;
  }
  return nullptr;
}

TEST(AssetServing, FallbacksAnswerTheEntryDocumentAndNeverTheDisk) {
  std::string entry = entry_document();
  // An entry document that failed to load would be an empty string, so its root element is checked
  // before it serves as the expected answer.
  ASSERT_NE(entry.find("<div id=\"root\"></div>"), std::string::npos);
  for (const char* path : {"", "/", "index.html", "/app/sell", "/app/settings/about", "/app/sell?x=1#y",
                           "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/assets/missing-chunk.js"}) {
    auto a = find_asset(path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(served(path), entry) << path;
    EXPECT_EQ(a->content_type, "text/html; charset=utf-8") << path;
  }
}

TEST(AssetServing, FilesComeDecompressedWithTheirContentType) {
  struct Case {
    const char* ext;
    const char* type;
  };
  for (const Case& c : {Case{".js", "text/javascript; charset=utf-8"}, Case{".css", "text/css; charset=utf-8"},
                        Case{".woff2", "font/woff2"}}) {
    const AssetRecord* r = first_with_extension(c.ext);
    ASSERT_NE(r, nullptr) << c.ext;
    auto a = find_asset(r->path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->content_type, c.type);
    EXPECT_EQ(a->brotli.size(), r->compressed_size);
    auto body = decode_asset(*a);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), r->size);
    // A query string does not change what is served.
    EXPECT_EQ(served(std::string(r->path) + "?v=2"), body);
  }
}

TEST(AssetServing, AStreamThatDoesNotDecodeToItsSizeGivesNothing) {
  const AssetRecord* r = first_with_extension(".js");
  ASSERT_NE(r, nullptr);
  StoredAsset whole = *find_asset(r->path);
  StoredAsset cut = whole;
  // Half the stream with the full size, then the full stream with a size one too small and one too
  // large: the decoded length must match exactly.
  cut.brotli = whole.brotli.substr(0, whole.brotli.size() / 2);
  StoredAsset shorter = whole;
  --shorter.size;
  StoredAsset longer = whole;
  ++longer.size;
  for (const StoredAsset* a : {&cut, &shorter, &longer}) EXPECT_FALSE(decode_asset(*a));
}

TEST(AssetServing, PolicyListsEveryScriptDigest) {
  const std::string& csp = content_security_policy();
  EXPECT_EQ(csp.rfind("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                      "font-src 'self' data:; connect-src 'self'; script-src 'self'", 0),
            0u);
  std::size_t scripts = 0;
  // Each comparison adds 0 or 1, which counts the .js records, so a script without a digest makes
  // the totals differ.
  for (const auto& r : asset_records()) scripts += r.path.size() > 3 && r.path.substr(r.path.size() - 3) == ".js";
  EXPECT_EQ(asset_script_digests().size(), scripts);
  for (auto d : asset_script_digests()) EXPECT_NE(csp.find(d), std::string::npos);
}

}  // namespace
}  // namespace qiv
