#include "apps/pos/shell/assets.h"

#include <gtest/gtest.h>

#include "apps/pos/shell/asset_table.h"

namespace qiv {
namespace {

std::string entry_document() { return serve_asset("/index.html")->body; }

const AssetRecord* first_with_extension(std::string_view ext) {
  for (const auto& r : asset_records()) {
    if (r.path.size() > ext.size() && r.path.substr(r.path.size() - ext.size()) == ext) return &r;
  }
  return nullptr;
}

TEST(AssetServing, FallbacksAnswerTheEntryDocumentAndNeverTheDisk) {
  std::string entry = entry_document();
  ASSERT_NE(entry.find("<div id=\"root\"></div>"), std::string::npos);
  for (const char* path : {"", "/", "index.html", "/app/sell", "/app/settings/about", "/app/sell?x=1#y",
                           "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/assets/missing-chunk.js"}) {
    auto a = serve_asset(path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->body, entry) << path;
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
    auto a = serve_asset(r->path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->content_type, c.type);
    EXPECT_EQ(a->body.size(), r->size);
    // A query string does not change what is served.
    EXPECT_EQ(serve_asset(std::string(r->path) + "?v=2")->body, a->body);
  }
}

TEST(AssetServing, PolicyListsEveryScriptDigest) {
  const std::string& csp = content_security_policy();
  EXPECT_EQ(csp.rfind("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                      "font-src 'self' data:; connect-src 'self'; script-src 'self'", 0),
            0u);
  std::size_t scripts = 0;
  for (const auto& r : asset_records()) scripts += r.path.size() > 3 && r.path.substr(r.path.size() - 3) == ".js";
  EXPECT_EQ(asset_script_digests().size(), scripts);
  for (auto d : asset_script_digests()) EXPECT_NE(csp.find(d), std::string::npos);
}

}  // namespace
}  // namespace qiv
