// The search indexes over product texts and over names (makers', salts' and products'): built from
// the rows already there when a store is upgraded, kept in step by the tables' triggers, and made
// again by the runner when a store comes without them.
#include <gtest/gtest.h>

#include <fstream>

#include "libs/store_db/counter_authorizer.h"
#include "libs/store_db/page_authorizer.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TempDir;

// Every migration before the product search index's, and before the names' index (the last
// schema landed before it).
constexpr std::size_t kBeforeSearchIndex = 50;
constexpr std::size_t kBeforeNameIndex = 52;

constexpr std::string_view kProducts =
    "INSERT INTO products (id, store_id, name, strength, dosage_form, created_at, updated_at, deleted_at) VALUES "
    "('p1', 'S1', 'Para-Cetamol', '500 mg', 'Tablet', 1, 1, NULL),"
    "('p2', 'S1', 'Brufen', '400mg', 'Syrup', 1, 1, 5),"
    "('p3', 'S1', 'Ĉefspan', '', '', 1, 1, NULL),"
    "('p4', 'S1', 'Two  Spaces', '', '', 1, 1, NULL)";

constexpr std::string_view kMakersAndSalts =
    "INSERT INTO manufacturers (id, store_id, name, created_at, updated_at, deleted_at) VALUES "
    "('m1', 'S1', 'Westwood (Pvt) Ltd.', 1, 1, NULL), ('m2', 'S1', 'Riverbend Labs', 1, 1, 5);"
    "INSERT INTO generics (id, store_id, name, created_at, updated_at, deleted_at) VALUES "
    "('g1', 'S1', 'Clavulanic Acid', 1, 1, NULL), ('g2', 'S1', 'Co-Amoxiclav', 1, 1, NULL),"
    "('g3', 'S1', 'Westwoodine', 1, 1, NULL)";

// The products (by id) whose index entries match an FTS expression.
json found(StoreConnection& conn, const std::string& expression) {
  return testing::rows(conn,
                       "SELECT r.product_id FROM product_search_rows r WHERE r.rid IN "
                       "(SELECT rowid FROM product_search WHERE product_search MATCH ?1) ORDER BY r.product_id",
                       json::array({expression}));
}

// The makers, salts and products (by kind and id) whose names' index entries match an FTS expression.
json found_names(StoreConnection& conn, const std::string& expression) {
  return testing::rows(conn,
                       "SELECT r.kind, r.ref_id FROM name_search_rows r WHERE r.rid IN "
                       "(SELECT rowid FROM name_search WHERE name_search MATCH ?1) ORDER BY r.kind, r.ref_id",
                       json::array({expression}));
}

ordered_json snapshot() {
  std::ifstream in(testing::snapshot_path());
  return ordered_json::parse(in, nullptr, false);
}

TEST(SchemaSearchIndex, UpgradeIndexesTheRowsAlreadyThere) {
  // From before both indexes, and from the last schema before the makers' and salts' index.
  for (std::size_t before : {kBeforeSearchIndex, kBeforeNameIndex}) {
    SCOPED_TRACE(before);
    TempDir dir;
    auto conn = testing::migrated_store(dir / "pharmacy.db", before);
    ASSERT_TRUE(conn);
    testing::exec_ok(*conn, kProducts);
    testing::exec_ok(*conn, kMakersAndSalts);
    ASSERT_TRUE(testing::migrate(*conn));

    EXPECT_EQ(testing::schema_rows(*conn), snapshot());
    EXPECT_EQ(testing::rows(*conn, "SELECT product_id, wide FROM product_search_rows ORDER BY product_id"),
              json::parse(R"([["p1",0],["p2",0],["p3",1],["p4",1]])"));
    // Ignored characters removed and case folded; two characters through the marked pairs.
    EXPECT_EQ(found(*conn, R"("paracet")"), json::parse(R"([["p1"]])"));
    EXPECT_EQ(found(*conn, R"(strength : "500mg")"), json::parse(R"([["p1"]])"));
    EXPECT_EQ(found(*conn, R"(dosage_form : "syr")"), json::parse(R"([["p2"]])"));
    EXPECT_EQ(found(*conn, R"(pairs : "e|t")"), json::parse(R"([["p1"]])"));
    EXPECT_EQ(found(*conn, R"(pairs : "0|m")"), json::parse(R"([["p1"],["p2"]])"));
    EXPECT_EQ(found(*conn, R"("efspan")"), json::parse(R"([["p3"]])"));
    // Makers and salts, deleted ones too, each in its own column.
    EXPECT_EQ(found_names(*conn, R"(maker : "pvtltd")"), json::parse(R"([["maker","m1"]])"));
    EXPECT_EQ(found_names(*conn, R"(maker : "labs")"), json::parse(R"([["maker","m2"]])"));
    EXPECT_EQ(found_names(*conn, R"(salt : "coamox")"), json::parse(R"([["salt","g2"]])"));
    EXPECT_EQ(found_names(*conn, R"({maker salt} : "westwood")"), json::parse(R"([["maker","m1"],["salt","g3"]])"));
    EXPECT_EQ(found_names(*conn, R"(salt : "westwood")"), json::parse(R"([["salt","g3"]])"));
    // Products by their names alone, two characters through the marked pairs: "0|m" of the
    // strengths is not there.
    EXPECT_EQ(found_names(*conn, R"(pairs : "e|t")"), json::parse(R"([["product","p1"]])"));
    // Each character takes two positions: "p|a" and "m|o" of "paracetamol" have 15 between them.
    EXPECT_EQ(found_names(*conn, R"(pairs : NEAR("p|a" "m|o", 15))"), json::parse(R"([["product","p1"]])"));
    EXPECT_EQ(found_names(*conn, R"(pairs : NEAR("p|a" "m|o", 14))"), json::array());
    EXPECT_EQ(found_names(*conn, R"(pairs : "0|m")"), json::array());
    EXPECT_EQ(found_names(*conn, R"(pairs : "o|s")"), json::parse(R"([["product","p4"]])"));
    // Nothing of either is captured for sync.
    EXPECT_EQ(testing::scalar(*conn,
                              "SELECT count(*) FROM outbox WHERE table_name LIKE 'product_search%' "
                              "OR table_name LIKE 'name_search%'"),
              0);
  }
}

TEST(SchemaSearchIndex, TriggersFollowInsertsUpdatesAndDeletes) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  testing::exec_ok(*conn, kProducts);
  testing::exec_ok(*conn, "UPDATE products SET name = 'Calpol', updated_at = 2 WHERE id = 'p1'");
  EXPECT_EQ(found(*conn, R"("paracet")"), json::array());
  EXPECT_EQ(found(*conn, R"("calp")"), json::parse(R"([["p1"]])"));
  EXPECT_EQ(found(*conn, R"(strength : "500mg")"), json::parse(R"([["p1"]])"));

  // A change of other columns leaves the entry as it is.
  testing::exec_ok(*conn, "UPDATE products SET rack_location = 'A1' WHERE id = 'p1'");
  EXPECT_EQ(found(*conn, R"("calp")"), json::parse(R"([["p1"]])"));

  testing::exec_ok(*conn, "DELETE FROM products WHERE id = 'p2'");
  EXPECT_EQ(found(*conn, R"("brufen")"), json::array());

  // A REPLACE removes the old row without its delete trigger; the new row takes the entry over.
  testing::exec_ok(*conn,
                   "INSERT OR REPLACE INTO products (id, store_id, name, created_at, updated_at) "
                   "VALUES ('p3', 'S1', 'Zentel', 3, 3)");
  EXPECT_EQ(found(*conn, R"("efspan")"), json::array());
  EXPECT_EQ(found(*conn, R"("zent")"), json::parse(R"([["p3"]])"));
  EXPECT_EQ(testing::rows(*conn, "SELECT product_id, wide FROM product_search_rows ORDER BY product_id"),
            json::parse(R"([["p1",0],["p3",0],["p4",1]])"));
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM product_search"), 3);

  // Makers and salts the same way.
  testing::exec_ok(*conn, kMakersAndSalts);
  testing::exec_ok(*conn, "UPDATE manufacturers SET name = 'Hillside', updated_at = 2 WHERE id = 'm1'");
  testing::exec_ok(*conn, "UPDATE generics SET deleted_at = 2 WHERE id = 'g1'");
  testing::exec_ok(*conn, "DELETE FROM generics WHERE id = 'g2'");
  testing::exec_ok(*conn,
                   "INSERT OR REPLACE INTO generics (id, store_id, name, created_at, updated_at) "
                   "VALUES ('g3', 'S1', 'Zinc Oxide', 3, 3)");
  EXPECT_EQ(found_names(*conn, R"("westwood")"), json::array());
  EXPECT_EQ(found_names(*conn, R"("hills")"), json::parse(R"([["maker","m1"]])"));
  EXPECT_EQ(found_names(*conn, R"("clavul")"), json::parse(R"([["salt","g1"]])"));
  EXPECT_EQ(found_names(*conn, R"("amoxic")"), json::array());
  EXPECT_EQ(found_names(*conn, R"("zincox")"), json::parse(R"([["salt","g3"]])"));
  // The products' names, as renamed, deleted and replaced above.
  EXPECT_EQ(found_names(*conn, R"("c|a|l|p")"), json::parse(R"([["product","p1"]])"));
  EXPECT_EQ(found_names(*conn, R"("z|e|n|t")"), json::parse(R"([["product","p3"]])"));
  EXPECT_EQ(found_names(*conn, R"("b|r|u" OR "e|f|s")"), json::array());
  EXPECT_EQ(testing::rows(*conn, "SELECT kind, ref_id FROM name_search_rows ORDER BY kind, ref_id"),
            json::parse(R"([["maker","m1"],["maker","m2"],["product","p1"],["product","p3"],["product","p4"],)"
                        R"(["salt","g1"],["salt","g3"]])"));
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM name_search"), 7);
}

TEST(SchemaSearchIndex, RunnerRebuildsAMissingIndex) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  testing::exec_ok(*conn, kProducts);
  testing::exec_ok(*conn, "DROP TABLE product_search");

  ASSERT_TRUE(testing::migrate(*conn));
  EXPECT_EQ(testing::schema_rows(*conn), snapshot());
  EXPECT_EQ(found(*conn, R"("paracet")"), json::parse(R"([["p1"]])"));
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM product_search_rows"), 4);

  testing::exec_ok(*conn, "DROP TABLE product_search_rows");
  ASSERT_TRUE(testing::migrate(*conn));
  EXPECT_EQ(testing::schema_rows(*conn), snapshot());
  EXPECT_EQ(found(*conn, R"("brufen")"), json::parse(R"([["p2"]])"));

  // Either table of the names' index gone: that index alone is made again.
  testing::exec_ok(*conn, kMakersAndSalts);
  for (std::string_view table : {"name_search", "name_search_rows"}) {
    SCOPED_TRACE(table);
    testing::exec_ok(*conn, "DROP TABLE " + std::string(table));
    ASSERT_TRUE(testing::migrate(*conn));
    EXPECT_EQ(testing::schema_rows(*conn), snapshot());
    EXPECT_EQ(found_names(*conn, R"("clavulanic")"), json::parse(R"([["salt","g1"]])"));
    EXPECT_EQ(found_names(*conn, R"("b|r|u|f")"), json::parse(R"([["product","p2"]])"));
    EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM name_search_rows"), 9);
    EXPECT_EQ(found(*conn, R"("paracet")"), json::parse(R"([["p1"]])"));
  }
}

// The indexes are written by the tables' triggers on behalf of whoever writes a product or a
// salt: the page and a counter, each under its authorizer, and both may read them.
TEST(SchemaSearchIndex, PageAndCountersWriteThroughTheTriggersAndRead) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  std::vector<PlanStep> page_steps(2);
  page_steps[0].sql = "INSERT INTO products (id, store_id, name, created_at, updated_at) VALUES ('p1', 'S1', 'Panadol', 1, 1)";
  page_steps[1].sql = "INSERT INTO generics (id, store_id, name, created_at, updated_at) VALUES ('g1', 'S1', 'Ibuprofen', 1, 1)";
  auto by_page = run_plan_for_page(*conn, page_steps);
  ASSERT_TRUE(by_page.ok()) << by_page.error().message();

  std::vector<PlanStep> counter_steps(2);
  counter_steps[0].sql = "UPDATE products SET name = 'Calpol' WHERE id = 'p1'";
  counter_steps[1].sql = "UPDATE generics SET name = 'Calcium' WHERE id = 'g1'";
  ASSERT_TRUE(exec_batch(conn->handle(), "BEGIN IMMEDIATE").ok());
  Result<std::vector<std::uint64_t>, StoreDbError> by_counter = std::vector<std::uint64_t>();
  {
    auto guard = install_counter_authorizer(*conn);
    by_counter = run_plan_steps(*conn, counter_steps);
  }
  ASSERT_TRUE(by_counter.ok()) << by_counter.error().message();
  ASSERT_TRUE(exec_batch(conn->handle(), "COMMIT").ok());

  for (const auto& [read, id] : {std::pair<std::string, std::string>{"SELECT product_id FROM product_search_rows WHERE rid IN "
                                                                     "(SELECT rowid FROM product_search WHERE product_search MATCH '\"calp\"')",
                                                                     "p1"},
                                 std::pair<std::string, std::string>{"SELECT ref_id FROM name_search_rows WHERE rid IN "
                                                                     "(SELECT rowid FROM name_search WHERE name_search MATCH '\"calc\"')",
                                                                     "g1"}}) {
    SCOPED_TRACE(read);
    const json expected = json::array({json::array({id})});
    auto counter_read = query_json_for_counter(*conn, read, json::array(), QueryMethod::All);
    ASSERT_TRUE(counter_read.ok()) << counter_read.error().message();
    EXPECT_EQ(json::parse(counter_read.value().dump()), expected);
    auto page_read = query_json_text_for_page(*conn, read, json::array(), QueryMethod::Values);
    ASSERT_TRUE(page_read.ok()) << page_read.error().message();
    EXPECT_EQ(json::parse(page_read.value()), expected);
  }
}

}  // namespace
}  // namespace qiv
