/*
 * Exercises the catalogue database from three sides: the URI that names its file, the built-in
 * image written to disk, and the attachment to a store connection under the schema name "catalog".
 * Tests that query the catalogue write the image into a temporary folder, open a store beside it,
 * attach, and then read through the store's connection. The file-writing tests compare bytes and
 * inode numbers to tell a skipped write from a replacement.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "libs/store_db/catalog_attach.h"
#include "libs/store_db/catalog_image.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using testing::TempDir;

// Renaming another file over a path gives the path that file's inode, so equal numbers before and
// after show that no such replacement happened. If stat fails the test is marked failed and the
// zero-initialised struct yields 0.
ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

TEST(CatalogUri, MapsEachCharacterOnce) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/data/shop/catalog.db", "file:///data/shop/catalog.db?mode=ro"},
      {"/data/sh#op/catalog.db", "file:///data/sh%23op/catalog.db?mode=ro"},
      // A literal "%23" in a folder name stays that name, not "#".
      {"/data/a%23b/catalog.db", "file:///data/a%2523b/catalog.db?mode=ro"},
      {"/data/what?/catalog.db", "file:///data/what%3F/catalog.db?mode=ro"},
      // A backslash is part of the name on this system, never a separator.
      {"/data/a\\b/catalog.db", "file:///data/a%5Cb/catalog.db?mode=ro"},
      {"relative/catalog.db", "file:///relative/catalog.db?mode=ro"},
      {"/data/\xff/catalog.db", "file:///data/\xEF\xBF\xBD/catalog.db?mode=ro"},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog_uri(c.path), c.uri) << c.path;
}

TEST(CatalogImage, IsAPlainRollbackDatabaseWithTheCatalogueSchema) {
  std::span<const std::uint8_t> image = catalog_image();
  // An SQLite file header is 100 bytes long, so the fixed offsets read below are in range.
  ASSERT_GT(image.size(), 100u);
  std::string header(reinterpret_cast<const char*>(image.data()), 16);
  // The explicit length 16 keeps the closing NUL, which is the sixteenth byte of the header
  // string; without it the literal would end after 15 characters.
  EXPECT_EQ(header, std::string("SQLite format 3\0", 16));
  // The page size is stored high byte first: 16 * 256 + 0 = 4096.
  EXPECT_EQ(image[16] * 256 + image[17], 4096);  // page size
  EXPECT_EQ(image[18], 1);                       // rollback journal, not WAL
  EXPECT_EQ(image.size() % 4096, 0u);

  TempDir dir;
  ASSERT_TRUE(write_catalog_image(dir / "catalog.db").ok());
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  auto attached = attach_catalog(*conn, dir / "catalog.db");
  ASSERT_TRUE(attached.ok()) << attached.error().message();

  const nlohmann::json count = testing::scalar(*conn, "SELECT count(*) FROM catalog.catalog_items");
  ASSERT_GT(count.get<int>(), 300);
  // The expected item_count is built from the rows just counted, so the metadata and the table
  // must agree. The values are text, hence the quotes around the number.
  EXPECT_EQ(testing::rows(*conn, "SELECT key, value FROM catalog.catalog_meta ORDER BY key"),
            nlohmann::json::parse(R"([["catalog_version","2026-12-14"],["format","2"],["item_count",")" +
                                  std::to_string(count.get<int>()) + R"("]])"));

  // Columns, defaults and NOT NULL as the page reads them.
  nlohmann::json columns = testing::rows(
      *conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('catalog_items', 'catalog')");
  // Defaults are reported as SQL text, so "''" is an empty string default while null means the
  // column has none. The id shows notnull 0 beside pk 1 because SQLite does not imply NOT NULL for
  // a TEXT primary key.
  EXPECT_EQ(columns, nlohmann::json::parse(R"([
    ["id","TEXT",0,null,1], ["brand_name","TEXT",1,null,0], ["strength","TEXT",0,"''",0],
    ["dosage_form","TEXT",0,"''",0], ["manufacturer","TEXT",0,"''",0], ["generic_name","TEXT",0,"''",0],
    ["pack_size","INTEGER",1,"1",0], ["pack_unit","TEXT",0,"''",0], ["barcode","TEXT",0,"''",0],
    ["kind","TEXT",1,"'medicine'",0], ["base_unit","TEXT",0,"''",0], ["box_unit","TEXT",0,"''",0],
    ["box_size","INTEGER",1,"0",0], ["net_quantity","TEXT",0,"''",0], ["rx_required","INTEGER",1,"0",0],
    ["controlled","INTEGER",1,"0",0]])"));
  // The stored statement is compared letter for letter, so a change of spacing in the schema fails
  // here too. The WHERE clause keeps items without a barcode out of the index.
  EXPECT_EQ(testing::scalar(*conn, "SELECT sql FROM catalog.sqlite_master WHERE name = 'catalog_items_barcode_idx'"),
            "CREATE INDEX catalog_items_barcode_idx ON catalog_items(barcode) WHERE barcode <> ''");

  std::set<std::string> kinds;
  // regex_match must cover the whole string, so a longer id or one with capital hex digits fails.
  const std::regex id_form("cat_[0-9a-f]{20}");
  for (const auto& row : testing::rows(*conn, "SELECT id, kind, brand_name FROM catalog.catalog_items")) {
    EXPECT_TRUE(std::regex_match(row[0].get<std::string>(), id_form)) << row[0];
    kinds.insert(row[1].get<std::string>());
    EXPECT_FALSE(row[2].get<std::string>().empty());
  }
  // Equality works both ways: an unexpected kind fails the test, and so does a listed kind that no
  // item has.
  EXPECT_EQ(kinds, (std::set<std::string>{"baby", "herbal", "medical", "medicine", "personal_care", "supplement"}));

  // The full-text index points at the right rows (its external content is matched by rowid).
  nlohmann::json hits = testing::rows(*conn,
      "SELECT i.generic_name FROM catalog.catalog_items_fts f "
      "JOIN catalog.catalog_items i ON i.rowid = f.rowid WHERE catalog_items_fts MATCH ?1",
      nlohmann::json::array({"amoxi*"}));
  // Without this check an empty result would pass, since the loop below would have nothing to
  // test.
  ASSERT_FALSE(hits.empty());
  for (const auto& hit : hits) EXPECT_NE(hit[0].get<std::string>().find("Amoxicillin"), std::string::npos) << hit;

  // Attached read-only.
  auto write = query_json_unguarded(*conn, "DELETE FROM catalog.catalog_items", nlohmann::json::array(),
                                    QueryMethod::Run);
  ASSERT_FALSE(write.ok());
  EXPECT_NE(write.error().message().find("readonly"), std::string::npos) << write.error().message();
}

TEST(CatalogImage, WriteSkipsAnIdenticalFileAndReplacesAnyOther) {
  TempDir dir;
  const auto path = dir / "catalog.db";
  const std::string image(reinterpret_cast<const char*>(catalog_image().data()), catalog_image().size());

  ASSERT_TRUE(write_catalog_image(path).ok());
  EXPECT_EQ(testing::read_file_bytes(path), image);
  // Taken after the first write, to be compared once the same image has been written again.
  const ino_t first = inode_of(path);
  ASSERT_TRUE(write_catalog_image(path).ok());
  EXPECT_EQ(inode_of(path), first);  // identical: left alone

  // Three wrong files: the first half of the image, the image with one byte too many, and an empty
  // file. Each must end up as the exact image again.
  for (std::string damaged : {image.substr(0, image.size() / 2), image + "x", std::string()}) {
    // Flips one bit inside the content as well. The empty string is left out because it has no
    // character to index; for the others size() / 3 is below size().
    if (!damaged.empty()) damaged[damaged.size() / 3] ^= 1;
    testing::write_file_bytes(path, damaged);
    ASSERT_TRUE(write_catalog_image(path).ok());
    EXPECT_EQ(testing::read_file_bytes(path), image);
  }
  auto temp = path;
  temp += ".tmp";
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(CatalogImage, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const auto path = dir / "catalog.db";
  testing::write_file_bytes(path, "old catalogue");
  // The temporary name is taken by a folder, so the new image cannot be written.
  auto temp = path;
  temp += ".tmp";
  std::filesystem::create_directory(temp);
  auto r = write_catalog_image(path);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  // The old bytes must survive whole, so the target may not be truncated or removed before the new
  // image is complete.
  EXPECT_EQ(testing::read_file_bytes(path), "old catalogue");
}

TEST(CatalogAttach, WorksUnderFolderNamesThatNeedEncoding) {
  TempDir dir;
  // In a URI "#" starts the fragment, "?" starts the query and "%23" decodes to "#", so these
  // names would lead to another path if they were passed on unencoded.
  for (const char* folder : {"shop#1", "a%23b", "what?", "back\\slash", "sp ace"}) {
    const auto catalog = dir / folder / "catalog.db";
    std::filesystem::create_directories(catalog.parent_path());
    ASSERT_TRUE(write_catalog_image(catalog).ok()) << folder;
    auto conn = testing::open_store(dir / folder / "pharmacy.db");
    ASSERT_TRUE(conn);
    auto attached = attach_catalog(*conn, catalog);
    ASSERT_TRUE(attached.ok()) << folder << ": " << attached.error().message();
    EXPECT_EQ(testing::scalar(*conn, "SELECT value FROM catalog.catalog_meta WHERE key = 'format'"), "2") << folder;
    // SQLite reports the file it opened, so this shows that decoding gave back the exact folder
    // name, not merely that some catalogue was found.
    EXPECT_EQ(testing::scalar(*conn, "SELECT file FROM pragma_database_list WHERE name = 'catalog'"),
              catalog.string()) << folder;
  }
}

TEST(CatalogAttach, MissingFileFails) {
  TempDir dir;
  auto conn = testing::open_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  auto r = attach_catalog(*conn, dir / "catalog.db");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreDbError::Kind::Sqlite);
  // A plain ATTACH creates a missing database; here the attach has to fail and leave no empty file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "catalog.db"));
}

}  // namespace
}  // namespace qiv
