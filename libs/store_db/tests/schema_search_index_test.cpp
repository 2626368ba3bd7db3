// The product search index: built from the products already there when a store is upgraded,
// kept in step by the products' triggers, and made again by the runner when a store comes
// without it.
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

// Every migration before the search index's.
constexpr std::size_t kBeforeSearchIndex = 50;

constexpr std::string_view kProducts =
    "INSERT INTO products (id, store_id, name, strength, dosage_form, created_at, updated_at, deleted_at) VALUES "
    "('p1', 'S1', 'Para-Cetamol', '500 mg', 'Tablet', 1, 1, NULL),"
    "('p2', 'S1', 'Brufen', '400mg', 'Syrup', 1, 1, 5),"
    "('p3', 'S1', 'Ĉefspan', '', '', 1, 1, NULL),"
    "('p4', 'S1', 'Two  Spaces', '', '', 1, 1, NULL)";

// The products (by id) whose index entries match an FTS expression.
json found(StoreConnection& conn, const std::string& expression) {
  return testing::rows(conn,
                       "SELECT r.product_id FROM product_search_rows r WHERE r.rid IN "
                       "(SELECT rowid FROM product_search WHERE product_search MATCH ?1) ORDER BY r.product_id",
                       json::array({expression}));
}

ordered_json snapshot() {
  std::ifstream in(testing::snapshot_path());
  return ordered_json::parse(in, nullptr, false);
}

TEST(SchemaSearchIndex, UpgradeIndexesTheProductsAlreadyThere) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db", kBeforeSearchIndex);
  ASSERT_TRUE(conn);
  testing::exec_ok(*conn, kProducts);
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
  // Nothing of it is captured for sync.
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM outbox WHERE table_name LIKE 'product_search%'"), 0);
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
}

// The index is written by the products' triggers on behalf of whoever writes a product: the
// page and a counter, each under its authorizer, and both may read it.
TEST(SchemaSearchIndex, PageAndCountersWriteThroughTheTriggersAndRead) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  PlanStep page_step;
  page_step.sql = "INSERT INTO products (id, store_id, name, created_at, updated_at) VALUES ('p1', 'S1', 'Panadol', 1, 1)";
  auto by_page = run_plan_for_page(*conn, std::span<const PlanStep>(&page_step, 1));
  ASSERT_TRUE(by_page.ok()) << by_page.error().message();

  PlanStep counter_step;
  counter_step.sql = "UPDATE products SET name = 'Calpol' WHERE id = 'p1'";
  ASSERT_TRUE(exec_batch(conn->handle(), "BEGIN IMMEDIATE").ok());
  Result<std::vector<std::uint64_t>, StoreDbError> by_counter = std::vector<std::uint64_t>();
  {
    auto guard = install_counter_authorizer(*conn);
    by_counter = run_plan_steps(*conn, std::span<const PlanStep>(&counter_step, 1));
  }
  ASSERT_TRUE(by_counter.ok()) << by_counter.error().message();
  ASSERT_TRUE(exec_batch(conn->handle(), "COMMIT").ok());

  const std::string read =
      "SELECT product_id FROM product_search_rows WHERE rid IN "
      "(SELECT rowid FROM product_search WHERE product_search MATCH '\"calp\"')";
  auto counter_read = query_json_for_counter(*conn, read, json::array(), QueryMethod::All);
  ASSERT_TRUE(counter_read.ok()) << counter_read.error().message();
  EXPECT_EQ(json::parse(counter_read.value().dump()), json::parse(R"([["p1"]])"));
  auto page_read = query_json_text_for_page(*conn, read, json::array(), QueryMethod::Values);
  ASSERT_TRUE(page_read.ok()) << page_read.error().message();
  EXPECT_EQ(json::parse(page_read.value()), json::parse(R"([["p1"]])"));
}

}  // namespace
}  // namespace qiv
