// The schema a fresh store database gets from the embedded migrations: against the reviewed
// snapshot, and independently against the fixed lists of tables, indexes and triggers and
// against the typed schema's declaration of every column, index and CHECK.
//
// QIV_WRITE_SCHEMA_SNAPSHOT=1 rewrites migrations/meta/schema-snapshot.json from the fresh
// database first (`make schema-snapshot`).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libs/store_db/tests/support/schema_store.h"
#include "libs/store_db/tests/support/store_fixture.h"

namespace qiv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::TempDir;

// Compared as an ordered array with a query sorted by name, so a new table goes in at its sorted
// place; the underscore sorts before lower-case letters, which puts purchase_lines ahead of
// purchases. The list includes the tables SQLite creates for itself: sqlite_sequence and the
// config, data, docsize and idx tables behind each full-text index.
const std::vector<std::string> kTables = {
    "_migrations", "app_meta", "audit_log", "batch_balances", "batches", "cash_entries", "categories",
    "customer_ledger", "customer_payments", "customers", "device_credentials", "devices",
    "expense_categories", "expenses", "fiscal_submissions", "generics", "held_carts",
    "incoming_transfers", "lan_applied_requests", "manufacturers", "missed_sales", "name_search",
    "name_search_config", "name_search_data", "name_search_docsize", "name_search_idx", "name_search_rows", "outbox",
    "outbox_counts",
    "payment_accounts", "product_barcodes", "product_generics", "product_search",
    "product_search_config", "product_search_data", "product_search_docsize", "product_search_idx",
    "product_search_rows", "product_stock", "product_units", "products",
    "purchase_lines", "purchase_return_lines", "purchase_returns", "purchases",
    "sale_lines",
    "sale_payments", "sale_return_lines", "sale_returns", "sales", "sequences", "shifts",
    "sqlite_sequence", "stock_movements", "stock_transfer_lines", "stock_transfer_receipt_lines",
    "stock_transfer_receipts", "stock_transfers", "store", "supplier_ledger", "supplier_payments",
    "suppliers", "users"};

// The synced tables in capture order; the append-only ones carry guards instead of update capture.
const std::vector<std::string> kSynced = {
    "store", "users", "payment_accounts", "manufacturers", "categories", "generics", "products",
    "product_units", "product_barcodes", "product_generics", "batches", "stock_movements", "suppliers",
    "purchases", "purchase_lines", "purchase_returns", "purchase_return_lines", "supplier_ledger",
    "supplier_payments", "customers", "customer_ledger", "customer_payments", "shifts", "sales",
    "sale_lines", "sale_payments", "sale_returns", "sale_return_lines", "fiscal_submissions", "devices",
    "stock_transfers", "stock_transfer_lines", "stock_transfer_receipts", "stock_transfer_receipt_lines",
    "expense_categories", "expenses", "missed_sales", "cash_entries"};
// Looked up while walking kSynced, so a name has an effect here only if it also stands in that
// list. audit_log is guarded against changes too but is not synced, so its triggers are listed by
// hand instead.
const std::set<std::string> kAppendOnly = {"stock_movements", "supplier_ledger", "customer_ledger",
                                           "cash_entries"};

// The hand-written triggers: {name, table}.
const std::vector<std::pair<std::string, std::string>> kHandTriggers = {
    {"app_meta_store_id_no_delete", "app_meta"},
    {"app_meta_store_id_no_update", "app_meta"},
    {"trg_audit_log_no_delete", "audit_log"},
    {"trg_audit_log_no_update", "audit_log"},
    {"trg_audit_log_no_replace", "audit_log"},
    {"trg_outbox_counts_insert", "outbox"},
    {"trg_outbox_counts_update", "outbox"},
    {"trg_outbox_counts_delete", "outbox"},
    {"trg_batch_balances_upsert", "stock_movements"},
    {"trg_stock_movements_qty_bound", "stock_movements"},
    {"trg_stock_movements_balance_guard", "stock_movements"},
    {"trg_batch_balances_qty_bound_insert", "batch_balances"},
    {"trg_batch_balances_qty_bound_update", "batch_balances"},
    {"trg_product_stock_balance_insert", "batch_balances"},
    {"trg_product_stock_balance_update", "batch_balances"},
    {"trg_product_stock_balance_delete", "batch_balances"},
    {"trg_product_stock_batch_insert", "batches"},
    {"trg_product_stock_batch_update", "batches"},
    {"trg_product_stock_batch_delete", "batches"},
    {"trg_product_stock_product_insert", "products"},
    {"trg_product_stock_product_update", "products"},
    {"trg_product_stock_product_delete", "products"},
    {"trg_supplier_payments_amount_bound", "supplier_payments"},
    {"trg_supplier_ledger_amount_bound", "supplier_ledger"},
    {"trg_purchase_return_lines_qty_bound", "purchase_return_lines"},
    {"trg_purchase_return_lines_amount_bound", "purchase_return_lines"},
    {"trg_stock_transfers_cloud_status_guard", "stock_transfers"},
    {"trg_fiscal_sale_insert", "sales"},
    {"trg_fiscal_return_insert", "sale_returns"},
    {"trg_fiscal_accepted_final", "fiscal_submissions"},
    {"trg_fiscal_number_once", "fiscal_submissions"},
    {"trg_fiscal_identity_fixed", "fiscal_submissions"},
    {"trg_fiscal_no_delete", "fiscal_submissions"},
    {"trg_expenses_no_delete", "expenses"},
    {"trg_expenses_cancel_only", "expenses"},
    {"trg_products_search_insert", "products"},
    {"trg_products_search_update", "products"},
    {"trg_products_search_delete", "products"},
    {"trg_manufacturers_name_search_insert", "manufacturers"},
    {"trg_manufacturers_name_search_update", "manufacturers"},
    {"trg_manufacturers_name_search_delete", "manufacturers"},
    {"trg_generics_name_search_insert", "generics"},
    {"trg_generics_name_search_update", "generics"},
    {"trg_generics_name_search_delete", "generics"},
    {"trg_products_name_search_insert", "products"},
    {"trg_products_name_search_update", "products"},
    {"trg_products_name_search_delete", "products"},
};

// The performance indexes exist only in the migrations: {name, table, columns}.
const std::vector<std::vector<std::string>> kPerfIndexes = {
    {"idx_audit_log_action", "audit_log", "action"},
    {"idx_audit_log_store_created", "audit_log", "store_id, created_at"},
    {"idx_products_store_name", "products", "store_id, name"},
    {"idx_product_units_store", "product_units", "store_id"},
    {"idx_product_units_store_product", "product_units", "store_id, product_id"},
    {"idx_batches_store_expiry", "batches", "store_id, expiry"},
    {"idx_batches_store_product", "batches", "store_id, product_id, expiry"},
    {"idx_stock_movements_store_product", "stock_movements", "store_id, product_id, created_at"},
    {"idx_stock_movements_store_type_created", "stock_movements", "store_id, type, created_at, batch_id, qty_base, ref_type"},
    {"idx_sales_store_customer_created", "sales", "store_id, customer_id, created_at"},
    {"idx_sale_lines_store_product", "sale_lines", "store_id, product_id"},
    {"idx_customers_store_name", "customers", "store_id, name"},
    {"idx_customer_ledger_store_created", "customer_ledger", "store_id, created_at"},
    {"idx_customer_payments_account_created", "customer_payments", "payment_account_id, created_at"},
    {"idx_customer_payments_store_created", "customer_payments", "store_id, created_at"},
    {"idx_suppliers_store_name", "suppliers", "store_id, name"},
    {"idx_purchases_store_created", "purchases", "store_id, created_at, id"},
    {"idx_purchases_store_invoice_date", "purchases", "store_id, invoice_date"},
    {"idx_purchase_lines_store_product", "purchase_lines", "store_id, product_id"},
    {"idx_purchase_returns_store_created", "purchase_returns", "store_id, created_at"},
    {"idx_purchase_return_lines_return", "purchase_return_lines", "purchase_return_id"},
    {"idx_supplier_ledger_store_created", "supplier_ledger", "store_id, created_at"},
    {"idx_stock_transfer_receipts_store_created", "stock_transfer_receipts", "store_id, created_at"},
    {"idx_products_manufacturer_id", "products", "manufacturer_id"},
    {"idx_products_master_id", "products", "master_id"},
    {"idx_products_lower_name", "products", "lower(name)"},
    {"idx_batch_balances_batch_qty", "batch_balances", "batch_id, qty_on_hand"},
    {"idx_batches_store_product_deleted_expiry", "batches", "store_id, product_id, deleted_at, expiry, id, status"},
    {"idx_batches_store_deleted_expiry", "batches", "store_id, deleted_at, expiry, id, product_id, status"},
    {"idx_customer_ledger_customer_store_amount", "customer_ledger", "customer_id, store_id, amount"},
    {"idx_supplier_ledger_supplier_store_amount", "supplier_ledger", "supplier_id, store_id, amount"},
    {"idx_customers_store_deleted", "customers", "store_id, deleted_at, id"},
    {"idx_suppliers_store_deleted", "suppliers", "store_id, deleted_at, id"},
    {"idx_products_store_deleted_active_reorder", "products", "store_id, deleted_at, is_active, reorder_level, id"},
    {"idx_sale_lines_product_sale_deleted", "sale_lines", "product_id, sale_id, deleted_at", "deleted_at IS NULL"},
    {"idx_sales_id_created_deleted", "sales", "id, created_at, deleted_at", "deleted_at IS NULL"},
    {"idx_sales_store_created_deleted", "sales", "store_id, created_at, deleted_at, id, subtotal, discount, total, cashier_id"},
    {"idx_sale_lines_sale_deleted", "sale_lines",
     "sale_id, deleted_at, product_id, tax_bps, qty_base, line_total, unit_cost_base, tax"},
    {"idx_sale_payments_sale_deleted", "sale_payments", "sale_id, deleted_at, payment_account_id, amount"},
    {"idx_product_stock_under_reorder", "product_stock", "store_id, qty_on_hand, reorder_level",
     "reorder_level > 0 AND qty_on_hand < reorder_level"},
    {"idx_products_id_store_deleted_name", "products", "id, store_id, deleted_at, name"},
};

// The product search index's own: {name, table, columns, where}.
const std::vector<std::vector<std::string>> kSearchIndexes = {
    {"idx_product_search_rows_wide", "product_search_rows", "product_id", "wide = 1"},
};

// The text between the parenthesis at `open` and its partner.
std::string parenthesised(const std::string& text, std::size_t open) {
  // Counts nesting so that inner calls stay whole: from the first parenthesis of "(lower(name))"
  // it returns "lower(name)". A text whose parenthesis is never closed gives an empty string.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    // The depth drops only on a closing parenthesis, because && skips the decrement otherwise. In
    // "(a(b)c)" index 4 brings it from 2 to 1 and the scan goes on; index 6 brings it to 0 and
    // five characters from index 1 are returned, without the outer pair.
    if (text[i] == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return {};
}

// Both the expected and the parsed indexes take this form. The expected ones are built with braces
// in field order, so moving a field would put values in the wrong place. The texts are compared
// literally, spacing included.
struct ParsedIndex {
  std::string table;
  bool unique = false;
  std::string columns;  // as written, "a, b"
  std::string where;
};

ParsedIndex parse_index(const std::string& sql) {
  ParsedIndex p;
  // SQLite stores the opening keywords of an index in a normalised form, so a fixed prefix is
  // enough to recognise a unique one.
  p.unique = sql.starts_with("CREATE UNIQUE INDEX ");
  std::size_t on = sql.find(" ON ");
  std::size_t open = sql.find('(', on);
  // In "CREATE INDEX i ON t (a, b)" the " ON " starts at 14 and the parenthesis is at 20, so two
  // characters from 18 are taken, "t ". The loop below trims the space, which lets the parenthesis
  // follow the table name directly or after a gap.
  p.table = sql.substr(on + 4, open - on - 4);
  while (!p.table.empty() && p.table.back() == ' ') p.table.pop_back();
  p.columns = parenthesised(sql, open);
  // The search starts at the end of the column list, so only a condition after it can match.
  // Adding 7 skips " WHERE " itself: "(product_id) WHERE wide = 1" leaves "wide = 1". A full index
  // keeps the empty string.
  std::size_t where = sql.find(" WHERE ", open + p.columns.size());
  if (where != std::string::npos) p.where = sql.substr(where + 7);
  return p;
}

// {name: expression} of the named CHECKs of a CREATE TABLE text.
std::map<std::string, std::string> parse_checks(const std::string& sql) {
  std::map<std::string, std::string> checks;
  // The 11 added below is the length of "CONSTRAINT ", and the name runs from there to the next
  // space. Each named constraint is taken to be a CHECK, and a CHECK without a name does not
  // appear in the result.
  for (std::size_t at = sql.find("CONSTRAINT "); at != std::string::npos; at = sql.find("CONSTRAINT ", at + 1)) {
    std::size_t name_end = sql.find(' ', at + 11);
    std::string name = sql.substr(at + 11, name_end - at - 11);
    std::size_t open = sql.find("CHECK (", name_end);
    // The parenthesis is the seventh character of "CHECK (", hence the 6. Matching from there
    // keeps parentheses inside the expression.
    checks[name] = parenthesised(sql, open + 6);
  }
  return checks;
}

// The declared schema is ordered_json while query results are json, two different types. Going
// through text gives a value that can sit in the same arrays as the rows and be compared with
// them.
json plain(const ordered_json& value) { return json::parse(value.dump()); }

// Produces the spelling used for the columns of an index: store_id and name become "store_id,
// name". An empty list gives an empty string, and an element that is not a string throws.
std::string joined(const ordered_json& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ", ") + v.get<std::string>();
  return out;
}

class SchemaFresh : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::migrated_store(dir_ / "pharmacy.db");
    ASSERT_TRUE(conn_);
    // Checked once here because the tests index straight into the declared schema, which needs a
    // parsed document.
    ASSERT_FALSE(testing::declared_schema().is_discarded()) << "declared-schema.json is not JSON";
  }
  json rows(std::string_view sql, const json& params = json::array()) {
    return testing::rows(*conn_, sql, params);
  }

  TempDir dir_;
  std::unique_ptr<StoreConnection> conn_;
};

TEST_F(SchemaFresh, RecordsEveryMigrationInOneRun) {
  json names = json::array();
  for (const auto& m : testing::declared_schema()["migrations"]) names.push_back(plain(m));
  // Pinned so that a list that has shrunk or come back empty cannot satisfy the comparisons below.
  // A new migration has to raise the number.
  ASSERT_EQ(names.size(), 63u);
  json embedded = json::array();
  for (const Migration& m : embedded_migrations()) embedded.push_back(std::string(m.name));
  EXPECT_EQ(embedded, names);

  json recorded = json::array();
  // The rows come back sorted by name and are compared with the declared order, so the migrations
  // must be declared in name order too.
  for (const auto& row : rows("SELECT name FROM _migrations ORDER BY name")) recorded.push_back(row[0]);
  EXPECT_EQ(recorded, names);
  // One shared timestamp for all rows is the evidence that they were applied together and not in
  // several runs.
  EXPECT_EQ(testing::scalar(*conn_, "SELECT count(DISTINCT applied_at) FROM _migrations"), 1);
}

TEST_F(SchemaFresh, MatchesTheSnapshot) {
  const ordered_json actual = testing::schema_rows(*conn_);
  // Setting the variable to any value is enough, even an empty one. The comparison still runs
  // afterwards, now against the file just written.
  if (std::getenv("QIV_WRITE_SCHEMA_SNAPSHOT") != nullptr) {
    // The stream must stay inside this block: leaving it closes and flushes the file before it is
    // opened for reading below.
    std::ofstream out(testing::snapshot_path(), std::ios::binary | std::ios::trunc);
    out << actual.dump(2) << "\n";
  }
  std::ifstream in(testing::snapshot_path());
  // With exceptions turned off, a missing or malformed file yields a discarded value, so the
  // assertion can report the path instead of the parser throwing.
  const ordered_json snapshot = ordered_json::parse(in, nullptr, false);
  ASSERT_FALSE(snapshot.is_discarded()) << testing::snapshot_path();
  EXPECT_EQ(actual, snapshot) << "the migrations changed the schema: review it and run `make schema-snapshot`";
}

TEST_F(SchemaFresh, HasExactlyTheTablesIndexesAndTriggers) {
  json tables = json::array();
  for (const auto& row : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    tables.push_back(row[0]);
  }
  EXPECT_EQ(tables, json(kTables));
  // The kinds in sqlite_master are table, index, trigger and view, so this demands that the schema
  // has no view.
  EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type NOT IN ('table', 'index', 'trigger')"), json::array());

  // Named indexes: the declared ones plus the performance indexes, nothing else.
  std::map<std::string, ParsedIndex> expected;
  for (const auto& table : testing::declared_schema()["tables"]) {
    for (const auto& index : table["indexes"]) {
      // Keyed by name, so an index listed twice would replace its earlier entry and show up in the
      // counts below. A null condition becomes the empty string that parse_index gives for a full
      // index.
      expected[index["name"]] = {table["name"], index["unique"], joined(index["columns"]),
                                 index["where"].is_null() ? "" : index["where"].get<std::string>()};
    }
  }
  // These are never unique, and the fourth element, the condition of a partial index, is present
  // only where there is one.
  for (const auto& p : kPerfIndexes) expected[p[0]] = {p[1], false, p[2], p.size() > 3 ? p[3] : ""};
  for (const auto& p : kSearchIndexes) expected[p[0]] = {p[1], false, p[2], p[3]};
  // The name has to agree with the kind: a _uq index that is not unique, or an _idx index that is,
  // falls into no group and leaves a count short.
  int unique = 0, perf = 0, other = 0;
  for (const auto& [name, index] : expected) {
    if (name.starts_with("idx_")) ++perf;
    else if (name.ends_with("_uq") && index.unique) ++unique;
    else if (name.ends_with("_idx") && !index.unique) ++other;
  }
  EXPECT_EQ(unique, 15);
  // The 41 entries of kPerfIndexes plus the single one of kSearchIndexes. A declared index named
  // with the idx_ prefix would push it higher.
  EXPECT_EQ(perf, 42);
  EXPECT_EQ(other, 43);

  std::set<std::string> seen;
  for (const auto& row : rows("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name")) {
    const std::string name = row[0];
    // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE constraints have no SQL text.
    // They are checked by name only and kept out of seen, since nothing declares them.
    if (row[2].is_null()) {
      EXPECT_TRUE(name.starts_with("sqlite_autoindex_")) << name;
      continue;
    }
    // Recorded before the lookup, so unexpected names are counted as well; each of those has
    // already failed by itself.
    seen.insert(name);
    auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << "unexpected index " << name;
      continue;
    }
    const ParsedIndex actual = parse_index(row[2]);
    EXPECT_EQ(row[1], it->second.table) << name;
    // The table is checked twice, in the catalogue column and in the parsed text, so a slip in
    // parse_index shows up here and does not pass as a match.
    EXPECT_EQ(actual.table, it->second.table) << name;
    EXPECT_EQ(actual.unique, it->second.unique) << name;
    EXPECT_EQ(actual.columns, it->second.columns) << name;
    EXPECT_EQ(actual.where, it->second.where) << name;
  }
  // The loop finds indexes that should not exist; this finds expected ones that are absent.
  // Without it a dropped index would go unnoticed, as the loop walks only what the database has.
  EXPECT_EQ(seen.size(), expected.size());

  // Triggers: capture and guards of each synced table, the hand-written ones, nothing else.
  std::map<std::string, std::string> triggers(kHandTriggers.begin(), kHandTriggers.end());
  for (const std::string& t : kSynced) {
    triggers["trg_" + t + "_outbox_insert"] = t;
    // An append-only row never changes, so it gets two refusing triggers where other synced tables
    // get one that captures updates.
    if (kAppendOnly.contains(t)) {
      triggers["trg_" + t + "_no_update"] = t;
      triggers["trg_" + t + "_no_delete"] = t;
    } else {
      triggers["trg_" + t + "_outbox_update"] = t;
    }
  }
  // Of the 38 synced tables, 34 have two triggers each and the 4 append-only ones three, which
  // makes 80; the 47 written by hand bring it to 127. A name used twice would collapse in the map
  // and lower the sum.
  EXPECT_EQ(triggers.size(), 127u);
  json expected_triggers = json::array();
  // The map walks its keys in byte order, the same order as SQLite's default text collation, so
  // the two lists line up without sorting.
  for (const auto& [name, table] : triggers) expected_triggers.push_back({name, table});
  EXPECT_EQ(rows("SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"), expected_triggers);

  // The typed schema's synced list is the same list, with the same append-only flags.
  json declared_synced = json::array(), fixed_synced = json::array();
  for (const auto& e : testing::declared_schema()["synced"]) {
    // Entries with leftBy set are passed over. The rest are compared in sequence, so kSynced has
    // to follow the declared order as well as the declared membership.
    if (e["leftBy"].is_null()) declared_synced.push_back({plain(e["table"]), plain(e["appendOnly"])});
  }
  for (const std::string& t : kSynced) fixed_synced.push_back({t, kAppendOnly.contains(t)});
  EXPECT_EQ(declared_synced, fixed_synced);
}

// Physical order: the declared columns present when the table was created (or last rebuilt),
// in declared order, then the later additions in migration order.
json expected_physical_columns(const ordered_json& table) {
  // Migration names are compared as text, so they must sort in the order they run. A rebuild
  // starts the table afresh and therefore takes the place of its creation as the dividing point.
  const std::string base = table["rebuiltBy"].is_null() ? table["createdBy"] : table["rebuiltBy"];
  std::vector<ordered_json> first, later;
  for (const auto& c : table["columns"]) {
    // A column with no addedBy came with the table. For a table created in "01" and rebuilt in
    // "05", a column added by "03" is among the first, because the rebuild wrote it in declared
    // order, while one added by "07" comes later.
    const std::string added = c["addedBy"].is_null() ? table["createdBy"] : c["addedBy"];
    (added <= base ? first : later).push_back(c);
  }
  // The sort must be stable: columns added by the same migration compare as equal and have to keep
  // their declared order.
  std::stable_sort(later.begin(), later.end(), [](const ordered_json& a, const ordered_json& b) {
    return a["addedBy"].get<std::string>() < b["addedBy"].get<std::string>();
  });
  first.insert(first.end(), later.begin(), later.end());
  json out = json::array();
  for (const auto& c : first) {
    out.push_back({plain(c["name"]), plain(c["type"]), c["notNull"].get<bool>() ? 1 : 0, plain(c["default"]),
                   plain(c["primaryKey"])});
  }
  return out;
}

TEST_F(SchemaFresh, TablesMatchTheTypedSchema) {
  const auto& tables = testing::declared_schema()["tables"];
  // Fewer than the 63 names in kTables; the tables beyond these have no typed declaration to
  // compare with.
  ASSERT_EQ(tables.size(), 47u);
  for (const auto& table : tables) {
    const std::string name = table["name"];
    SCOPED_TRACE(name);
    // Unlike table_info, table_xinfo also reports hidden and generated columns, so none can slip
    // in. The type is lowered to match the declared spelling, and no ORDER BY is given because the
    // physical column order is what is being tested.
    EXPECT_EQ(rows("SELECT name, lower(type), \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1)", json::array({name})),
              expected_physical_columns(table));

    std::map<std::string, std::string> declared_checks;
    for (const auto& c : table["checks"]) declared_checks[c["name"]] = c["sql"];
    const json sql = testing::scalar(*conn_, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + name + "'");
    ASSERT_TRUE(sql.is_string());
    // Whole maps are compared, so a missing, an extra or a reworded CHECK fails. The expressions
    // must match character for character.
    EXPECT_EQ(parse_checks(sql), declared_checks);
  }
}

}  // namespace
}  // namespace qiv
