// An older database upgraded in steps keeps its rows through both table rebuilds and the data
// migrations, and ends with the same schema as a fresh one.
#include <gtest/gtest.h>

#include <fstream>

#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TempDir;

// Each constant is a count of migrations, not a migration number. Numbering that starts at 0000
// makes the count one more than the number in the name, so stopping after 0013 means 14
// migrations. Passing 13 here would stop one step too early.
constexpr std::size_t kThrough0013 = 14;
constexpr std::size_t kThrough0018 = 19;
constexpr std::size_t kThrough0048 = 49;
constexpr std::size_t kThrough0050 = 51;
constexpr std::size_t kThrough0053 = 54;
constexpr std::size_t kThrough0060 = 61;

// The database is filled in stages because a row can only show what a migration does to it if it
// exists before that migration runs. The store stops at 14 migrations, takes its first rows, goes
// on to 19, takes the transfers, and then runs the rest in one go.
TEST(SchemaUpgrade, KeepsRowsThroughRebuildsAndDataMigrations) {
  TempDir dir;
  // The store stops just short of 0014, so the movements below go into the old table that the 0014
  // rebuild has to copy.
  auto conn = testing::migrated_store(dir / "pharmacy.db", kThrough0013);
  ASSERT_TRUE(conn);
  // The two movements on batch b1 are 10 and -3, so the balance to find again after the upgrade is
  // 7. The audit row is here for the outbox entry that its insert queues.
  testing::exec_ok(*conn,
                   "INSERT INTO store (id, store_id, address, printer_name, created_at, updated_at) "
                   "VALUES ('S1', 'S1', 'Mall Road', 'EPSON', 1, 2);"
                   "INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, "
                   "trade_price_per_pack, unit_cost_base, created_at, updated_at) "
                   "VALUES ('b1', 'S1', 'p1', 'B1', 1, 'u1', 100, 90, 9, 1, 1);"
                   "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) "
                   "VALUES ('m1', 'S1', 'b1', 'p1', 10, 'purchase', 1), ('m2', 'S1', 'b1', 'p1', -3, 'sale', 2);"
                   "INSERT INTO audit_log (id, store_id, action, created_at) VALUES ('a1', 'S1', 'auth.login', 3);");
  // This must be 1 at this point. Otherwise the 0 expected after the upgrade would hold even if no
  // migration removed anything.
  ASSERT_EQ(testing::scalar(*conn, "SELECT count(*) FROM outbox WHERE table_name = 'audit_log'"), 1);

  // This second stop lets the transfers be written in the schema of 0018, so that a later
  // migration has to work out register_attempted_at for rows that already exist.
  ASSERT_TRUE(testing::migrate(*conn, kThrough0018));
  // The four transfers differ in what that migration looks at: sent with a date, sent without one,
  // still a draft, and sent but already registered. Each updated_at is different, so the result
  // shows which column a value was taken from.
  testing::exec_ok(*conn,
                   "INSERT INTO stock_transfers (id, store_id, to_store_id, status, created_by, sent_at, "
                   "cloud_status, created_at, updated_at) VALUES "
                   "('t-sent', 'S1', 'S2', 'sent', 'u', 500, 'local', 1, 600),"
                   "('t-undated', 'S1', 'S2', 'sent', 'u', NULL, 'local', 1, 700),"
                   "('t-draft', 'S1', 'S2', 'draft', 'u', NULL, 'local', 1, 800),"
                   "('t-registered', 'S1', 'S2', 'sent', 'u', 500, 'registered', 1, 900)");

  // With no count given, the remaining migrations run.
  ASSERT_TRUE(testing::migrate(*conn));
  // _migrations holds one row for each applied migration, so 63 shows that the stops on the way
  // neither skipped nor repeated one. A new migration raises this number here and in the two index
  // tests below that check it too.
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM _migrations"), 63);
  // The 0021 rebuild kept the row; the fiscal and later settings took their defaults.
  EXPECT_EQ(testing::rows(*conn, "SELECT id, address, printer_name, fiscal_authority, fiscal_go_live_at, "
                                 "fiscal_print_wait_s, fiscal_service_fee, use_shifts, theme, strip_first, "
                                 "round_totals, created_at, updated_at FROM store"),
            json::parse(R"([["S1","Mall Road","EPSON",null,null,3,0,1,"graphite",0,0,1,2]])"));
  // The 0014 rebuild copied the movements without running the balance trigger again.
  EXPECT_EQ(testing::rows(*conn, "SELECT id, qty_base FROM stock_movements ORDER BY id"),
            json::parse(R"([["m1",10],["m2",-3]])"));
  // 10 - 3 = 7. Had the copy fired the balance trigger a second time, the same movements would
  // have been added again and given 14.
  EXPECT_EQ(testing::rows(*conn, "SELECT batch_id, qty_on_hand FROM batch_balances"), json::parse(R"([["b1",7]])"));
  // The product's stock figure starts from the balances of its live, active batches.
  EXPECT_EQ(testing::rows(*conn, "SELECT store_id, product_id, qty_on_hand FROM product_stock"),
            json::parse(R"([["S1","p1",7]])"));
  // t-sent takes its sent_at of 500, and t-undated, which has none, falls back to its updated_at
  // of 700. The draft and the registered transfer stay null, although t-registered also has a
  // sent_at of 500.
  EXPECT_EQ(testing::rows(*conn, "SELECT id, register_attempted_at FROM stock_transfers ORDER BY id"),
            json::parse(R"([["t-draft",null],["t-registered",null],["t-sent",500],["t-undated",700]])"));
  // The queued copy of the audit row has been removed from the outbox, while the next check shows
  // that the audit row itself is kept.
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM outbox WHERE table_name = 'audit_log'"), 0);
  EXPECT_EQ(testing::rows(*conn, "SELECT id FROM audit_log"), json::parse(R"([["a1"]])"));

  // The last argument turns parse exceptions off. A missing or broken snapshot file then gives a
  // discarded value, which fails the comparison below instead of throwing out of the test.
  std::ifstream in(testing::snapshot_path());
  EXPECT_EQ(testing::schema_rows(*conn), ordered_json::parse(in, nullptr, false));
}

// A store made before the reorder levels were kept beside the stock figures: every live, active
// product with a level gets it in its own store's row, stock or none, and nothing else does;
// from then on the products' triggers keep it.
TEST(SchemaUpgrade, KeepsEachProductsReorderLevelBesideItsFigure) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db", kThrough0060);
  ASSERT_TRUE(conn);
  // Five products cover the cases: with stock, without stock, inactive, deleted, and without a
  // level. Products p-off and p-gone carry a level of 6, so a migration that ignored is_active or
  // deleted_at would show up. Product p-stocked belongs to S1 but also has a batch and a movement
  // in S2, which gives it a stock row in each store.
  testing::exec_ok(*conn,
                   "INSERT INTO products (id, store_id, name, reorder_level, is_active, deleted_at, created_at, updated_at) "
                   "VALUES ('p-stocked', 'S1', 'a', 10, 1, NULL, 1, 1), ('p-empty', 'S1', 'b', 4, 1, NULL, 1, 1), "
                   "('p-off', 'S1', 'c', 6, 0, NULL, 1, 1), ('p-gone', 'S1', 'd', 6, 1, 5, 1, 1), "
                   "('p-none', 'S1', 'e', 0, 1, NULL, 1, 1);"
                   "INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, "
                   "trade_price_per_pack, unit_cost_base, created_at, updated_at) "
                   "VALUES ('b1', 'S1', 'p-stocked', 'B1', 1, 'u1', 100, 90, 9, 1, 1), "
                   "('b2', 'S2', 'p-stocked', 'B2', 1, 'u1', 100, 90, 9, 1, 1);"
                   "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) "
                   "VALUES ('m1', 'S1', 'b1', 'p-stocked', 12, 'purchase', 1), ('m2', 'S2', 'b2', 'p-stocked', 3, 'purchase', 1);");

  ASSERT_TRUE(testing::migrate(*conn));
  // The same query reads the table before and after the trigger checks. Ordering by store and
  // product keeps the rows in a fixed order for the comparison.
  const char* kRows = "SELECT store_id, product_id, qty_on_hand, reorder_level FROM product_stock ORDER BY 1, 2";
  // p-empty never had a movement, so its row with quantity 0 comes from the level alone. The S2
  // row of p-stocked keeps level 0 because the product is S1's. The other three products get no
  // row.
  EXPECT_EQ(testing::rows(*conn, kRows),
            json::parse(R"([["S1","p-empty",0,4],["S1","p-stocked",12,10],["S2","p-stocked",3,0]])"));

  // Each statement takes a different way through the product triggers: switching on, changing the
  // level, switching off, inserting, deleting, and moving to another store. The order matters for
  // p-stocked, whose level becomes 20 before it moves, so it is the new level that must arrive in
  // S2.
  testing::exec_ok(*conn,
                   "UPDATE products SET is_active = 1 WHERE id = 'p-off';"
                   "UPDATE products SET reorder_level = 20 WHERE id = 'p-stocked';"
                   "UPDATE products SET is_active = 0 WHERE id = 'p-empty';"
                   "INSERT INTO products (id, store_id, name, reorder_level, created_at, updated_at) "
                   "VALUES ('p-new', 'S2', 'f', 2, 1, 1);"
                   "DELETE FROM products WHERE id = 'p-new';"
                   "UPDATE products SET store_id = 'S2' WHERE id = 'p-stocked';");
  // A level that no longer applies is set to 0 and its row stays, as for p-empty and the deleted
  // p-new. Switching p-off on created its row with level 6. The move cleared the S1 level of
  // p-stocked and put 20 beside the 3 in S2, while both stock figures stayed as they were.
  EXPECT_EQ(testing::rows(*conn, kRows), json::parse(R"([["S1","p-empty",0,0],["S1","p-off",0,6],)"
                                                     R"(["S1","p-stocked",12,0],["S2","p-new",0,0],["S2","p-stocked",3,20]])"));
  // The badge's index holds the products under their level, and only those.
  EXPECT_EQ(testing::rows(*conn, "SELECT product_id FROM product_stock INDEXED BY idx_product_stock_under_reorder "
                                 "WHERE store_id = 'S2' AND reorder_level > 0 AND qty_on_hand < reorder_level"),
            json::parse(R"([["p-stocked"]])"));
}

// The runner rebuilds a cash book made before it had ref_id from 0042_cash_book and the last
// sync-trigger migration: those texts must rebuild exactly the table, indexes and triggers.
TEST(SchemaUpgrade, CashBookRepairRestoresTheFreshSchema) {
  TempDir dir;
  // The store is fully migrated first, so the old-style table below is the one thing that differs
  // from a fresh schema.
  auto conn = testing::migrated_store(dir / "pharmacy.db");
  ASSERT_TRUE(conn);
  // Dropping a table in SQLite also drops its indexes and triggers, so the repair has to bring
  // those back as well as the column. The drop fires no delete triggers, so the append-only rule
  // does not stop it. Row c1 is there to show that the rebuild keeps the data.
  testing::exec_ok(*conn,
                   "DROP TABLE cash_entries;"
                   "CREATE TABLE cash_entries (id text PRIMARY KEY NOT NULL, store_id text NOT NULL, "
                   "account_id text NOT NULL, type text NOT NULL, amount integer NOT NULL, counted integer, "
                   "note text NOT NULL DEFAULT '', user_id text NOT NULL, device_id text, "
                   "created_at integer NOT NULL);"
                   "INSERT INTO cash_entries (id, store_id, account_id, type, amount, user_id, created_at) "
                   "VALUES ('c1', 'S1', 'acc', 'opening', 500, 'u', 1);");

  // The migrations are already recorded as applied at this point, so the rebuild has to come from
  // the runner's own check of the table and not from a pending migration.
  ASSERT_TRUE(testing::migrate(*conn));
  EXPECT_EQ(testing::rows(*conn, "SELECT id, amount, ref_id FROM cash_entries"), json::parse(R"([["c1",500,null]])"));
  std::ifstream in(testing::snapshot_path());
  EXPECT_EQ(testing::schema_rows(*conn), ordered_json::parse(in, nullptr, false));
  // A row trigger fires only when there is a row to delete, so this check depends on c1 having
  // survived. It shows that the restored trigger works, beyond its text matching the snapshot.
  EXPECT_EQ(testing::step_error(*conn, "DELETE FROM cash_entries"), testing::db_error("append-only table: cash_entries"));
}

// A store of the last schema before the read indexes gets them on its next open, built over the
// rows it already holds, and reads them through them.
TEST(SchemaUpgrade, AddsTheReadIndexesOverExistingRows) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db", kThrough0048);
  ASSERT_TRUE(conn);
  // The ledger amounts add up to 500 - 200 = 300, the sum read through the new index below. No
  // batches row is needed for b1: the movement alone gives it a balance of 10.
  testing::exec_ok(*conn,
                   "INSERT INTO customers (id, store_id, name, created_at, updated_at) VALUES ('c1', 'S1', 'Asad', 1, 1);"
                   "INSERT INTO customer_ledger (id, store_id, customer_id, amount, type, created_at) "
                   "VALUES ('l1', 'S1', 'c1', 500, 'sale_credit', 1), ('l2', 'S1', 'c1', -200, 'payment', 2);"
                   "INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, created_at) "
                   "VALUES ('m1', 'S1', 'b1', 'p1', 10, 'purchase', 1);");
  // Asking by name keeps indexes from other migrations out of the result. The query runs before
  // and after the upgrade.
  const char* const kNewIndexes =
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name IN ('idx_batch_balances_batch_qty', "
      "'idx_batches_store_product_deleted_expiry', 'idx_batches_store_deleted_expiry', "
      "'idx_customer_ledger_customer_store_amount', 'idx_supplier_ledger_supplier_store_amount', "
      "'idx_customers_store_deleted', 'idx_suppliers_store_deleted') ORDER BY name";
  // The empty answer shows that the names are new to this store, so finding them later proves that
  // the upgrade made them.
  EXPECT_EQ(testing::rows(*conn, kNewIndexes), json::array());

  ASSERT_TRUE(testing::migrate(*conn));
  // The order is by name and not that of the list above, which is why store_deleted_expiry comes
  // before store_product_deleted_expiry.
  EXPECT_EQ(testing::rows(*conn, kNewIndexes),
            json::parse(R"([["idx_batch_balances_batch_qty"],["idx_batches_store_deleted_expiry"],)"
                        R"(["idx_batches_store_product_deleted_expiry"],["idx_customer_ledger_customer_store_amount"],)"
                        R"(["idx_customers_store_deleted"],["idx_supplier_ledger_supplier_store_amount"],)"
                        R"(["idx_suppliers_store_deleted"]])"));
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM _migrations"), 63);
  // The indexes hold the rows that were there before them.
  EXPECT_EQ(testing::rows(*conn, "SELECT sum(amount) FROM customer_ledger INDEXED BY "
                                 "idx_customer_ledger_customer_store_amount WHERE customer_id = 'c1'"),
            json::parse("[[300]]"));
  // INDEXED BY makes SQLite refuse the statement if the named index is missing or cannot serve it,
  // so an answer shows that the index is usable and not that a table scan stepped in.
  EXPECT_EQ(testing::rows(*conn, "SELECT qty_on_hand FROM batch_balances INDEXED BY idx_batch_balances_batch_qty "
                                 "WHERE batch_id = 'b1'"),
            json::parse("[[10]]"));
  // The integrity check compares the indexes with their tables. It answers a single row, ok, when
  // it finds nothing wrong.
  EXPECT_EQ(testing::rows(*conn, "PRAGMA integrity_check"), json::parse(R"([["ok"]])"));
  std::ifstream in(testing::snapshot_path());
  EXPECT_EQ(testing::schema_rows(*conn), ordered_json::parse(in, nullptr, false));
}

// A store of the last landed schema gets the products' stock-filter index on its next open,
// built over the products it already holds.
TEST(SchemaUpgrade, AddsTheProductStockFilterIndexOverExistingRows) {
  TempDir dir;
  auto conn = testing::migrated_store(dir / "pharmacy.db", kThrough0050);
  ASSERT_TRUE(conn);
  // Product p1 has a level of 20 and p2 has 0, so the filter on reorder_level > 0 below has one
  // row to keep and one to leave out. is_active is not given, so finding p1 also relies on its
  // default being 1.
  testing::exec_ok(*conn,
                   "INSERT INTO products (id, store_id, name, reorder_level, created_at, updated_at) "
                   "VALUES ('p1', 'S1', 'Panadol', 20, 1, 1), ('p2', 'S1', 'Brufen', 0, 1, 1);");
  const char* const kIndex =
      "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_products_store_deleted_active_reorder'";
  EXPECT_EQ(testing::rows(*conn, kIndex), json::array());

  ASSERT_TRUE(testing::migrate(*conn));
  EXPECT_EQ(testing::rows(*conn, kIndex), json::parse(R"([["idx_products_store_deleted_active_reorder"]])"));
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM _migrations"), 63);
  // The conditions name the index's columns in the order of its name: store, deleted, active,
  // reorder. INDEXED BY turns an index that cannot serve them into an error.
  EXPECT_EQ(testing::rows(*conn, "SELECT id FROM products INDEXED BY idx_products_store_deleted_active_reorder "
                                 "WHERE store_id = 'S1' AND deleted_at IS NULL AND is_active = 1 AND reorder_level > 0"),
            json::parse(R"([["p1"]])"));
  EXPECT_EQ(testing::rows(*conn, "PRAGMA integrity_check"), json::parse(R"([["ok"]])"));
  std::ifstream in(testing::snapshot_path());
  EXPECT_EQ(testing::schema_rows(*conn), ordered_json::parse(in, nullptr, false));
}

// The shop's name and licence number, kept by earlier versions in app_meta, move onto the store
// row, and the row's next outbox copy carries them to the cloud. Without a store row to take
// them, the keys stay where they are.
TEST(SchemaUpgrade, MovesTheShopsNameAndLicenceOntoTheStoreRow) {
  // Both halves of the test start from the same three keys. store_id is the one that must not
  // move.
  const char* const kSettings =
      "INSERT INTO app_meta (key, value) VALUES ('store_id', 'S1'), ('store_name', 'Shifa Pharmacy'), "
      "('drug_license_no', 'DSL-0421-LHR');";
  {
    // Each half has its own directory and so its own database. conn is declared after dir, so it
    // is destroyed first, while the directory object still exists.
    TempDir dir;
    auto conn = testing::migrated_store(dir / "pharmacy.db", kThrough0053);
    ASSERT_TRUE(conn);
    // The store row is written without a name or licence number, so the values read back from it
    // can only have come from app_meta.
    testing::exec_ok(*conn, std::string(kSettings) +
                                "INSERT INTO store (id, store_id, address, created_at, updated_at) "
                                "VALUES ('S1', 'S1', 'Mall Road', 1, 2);");
    ASSERT_TRUE(testing::migrate(*conn));
    // updated_at is still 2: the move fills the two columns without marking the row as edited.
    EXPECT_EQ(testing::rows(*conn, "SELECT store_name, drug_license_no, address, updated_at FROM store"),
              json::parse(R"([["Shifa Pharmacy","DSL-0421-LHR","Mall Road",2]])"));
    EXPECT_EQ(testing::rows(*conn, "SELECT key FROM app_meta ORDER BY key"), json::parse(R"([["store_id"]])"));
    // The highest seq is the newest outbox entry for the row. Its op is update, so it comes from
    // the move and not from the INSERT above.
    EXPECT_EQ(testing::rows(*conn, "SELECT op, json_extract(payload, '$.store_name'), "
                                   "json_extract(payload, '$.drug_license_no') FROM outbox "
                                   "WHERE table_name = 'store' ORDER BY seq DESC LIMIT 1"),
              json::parse(R"([["update","Shifa Pharmacy","DSL-0421-LHR"]])"));
  }
  {
    TempDir dir;
    auto conn = testing::migrated_store(dir / "pharmacy.db", kThrough0053);
    ASSERT_TRUE(conn);
    // No store row is inserted this time, which leaves the two values with nowhere to go.
    testing::exec_ok(*conn, kSettings);
    ASSERT_TRUE(testing::migrate(*conn));
    EXPECT_EQ(testing::rows(*conn, "SELECT key, value FROM app_meta ORDER BY key"),
              json::parse(R"([["drug_license_no","DSL-0421-LHR"],["store_id","S1"],["store_name","Shifa Pharmacy"]])"));
    // With no store row to change, nothing is queued for the cloud either.
    EXPECT_EQ(testing::scalar(*conn, "SELECT count(*) FROM outbox WHERE table_name = 'store'"), 0);
  }
}

}  // namespace
}  // namespace qiv
