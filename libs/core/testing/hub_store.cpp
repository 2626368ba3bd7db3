/*
 * Gives each hub test its own folder and a real store database in it, then reads that database and
 * the log back for checks. The constructor makes the folder, open() creates and fills the
 * database, and the destructor drops the cell before deleting the files. Queries pass through
 * rows(), on which scalar(), balance() and snapshot() rest. LanWarnings works apart from the
 * store, remembering how far into the log file it has read.
 */
#include "libs/core/testing/hub_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/query_json.h"
#include "libs/store_db/service_queries.h"
#include "libs/store_db/sql_exec.h"

namespace qiv::testing {

namespace fs = std::filesystem;

HubStore::HubStore() {
  // gtest returns null outside a running test, so a HubStore has to be made inside one, for
  // example as a fixture member.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Process id and test name keep parallel runs apart; two stores alive in one test would share
  // this folder.
  root_ = fs::temp_directory_path() /
          ("qiv-hub-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
  fs::remove_all(root_);
  fs::create_directories(root_);
}

HubStore::~HubStore() {
  // Releases this owner's hold on the connection before its files go; a test that kept a copy of
  // cell() still holds it open.
  cell_.reset();
  // The error_code form keeps a failed delete from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void HubStore::open() {
  cell_ = std::make_shared<DbCell>();
  cell_->state = new_service_state(root_ / "data", {}, MachineId{});
  cell_->state.vault.sealer = MachineSealer(root_ / "machine.key");
  DbState& state = cell_->state;
  auto made = open_database(state, std::nullopt);
  ASSERT_TRUE(made.ok()) << made.error().message;
  // The store id the database is opened for comes from app_meta, as at every start.
  exec("INSERT INTO app_meta (key, value) VALUES ('store_id', '" + std::string(kStoreId) + "')");
  // The first open was needed to make the app_meta table; closing it lets the second open start
  // from a file that already holds the store id.
  state.connection.reset();
  auto opened = open_database(state, std::nullopt);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  ASSERT_TRUE(database_open(state));

  exec("INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('store-1', 'store-1', 1, 1)");
  exec("INSERT INTO products (id, store_id, name, created_at, updated_at) VALUES ('p1', 'store-1', 'Panadol', 1, 1)");
  exec("INSERT INTO product_units (id, store_id, product_id, name, factor, is_base, created_at, updated_at) "
       "VALUES ('u1', 'store-1', 'p1', 'tablet', 1, 1, 1, 1)");
  exec("INSERT INTO batches (id, store_id, product_id, batch_no, expiry, pack_unit_id, mrp_per_pack, "
       "trade_price_per_pack, unit_cost_base, created_at, updated_at) "
       "VALUES ('b1', 'store-1', 'p1', 'LOT1', 1900000000000, 'u1', 1000, 850, 85, 1, 1)");
  exec("INSERT INTO stock_movements (id, store_id, batch_id, product_id, qty_base, type, ref_type, ref_id, "
       "created_at) VALUES ('m0', 'store-1', 'b1', 'p1', 10, 'opening', 'batch', 'b1', 1)");
  // No insert above writes batch_balances, so 10 here shows that the database itself turned
  // movement m0 into stock.
  ASSERT_EQ(balance(), 10);
}

void HubStore::register_front_desk_and_till_a() {
  exec("INSERT INTO devices (id, store_id, name, kind, machine_id, created_at, updated_at) VALUES "
       "('main-1', 'store-1', 'Front Desk', 'main', 'M-MAIN', 1, 1), "
       "('dev-a', 'store-1', 'Till A', 'counter', 'M-A', 1, 1)");
}

void HubStore::exec(std::string_view sql) {
  auto r = exec_batch(conn().handle(), sql);
  ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << sql;
}

nlohmann::json HubStore::rows(std::string_view sql) {
  auto r = query_json_unguarded(conn(), sql, nlohmann::json::array(), QueryMethod::All);
  // EXPECT, because a gtest ASSERT can stand only in a function returning void; a failed query
  // yields null JSON.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message()) << "\n" << sql;
  return r.ok() ? nlohmann::json::parse(r.value().dump()) : nlohmann::json();
}

nlohmann::json HubStore::scalar(std::string_view sql) {
  nlohmann::json all = rows(sql);
  // Null can mean a failed query, no rows or a stored NULL.
  return all.is_array() && !all.empty() ? all[0][0] : nlohmann::json();
}

std::int64_t HubStore::balance() {
  nlohmann::json qty = scalar("SELECT qty_on_hand FROM batch_balances WHERE batch_id = 'b1'");
  return qty.is_number_integer() ? qty.get<std::int64_t>() : -1;
}

nlohmann::json HubStore::snapshot() {
  nlohmann::json all = nlohmann::json::object();
  for (const auto& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name")) {
    const std::string name = table[0];
    // SQLite promises no row order without ORDER BY, and two snapshots of equal data could then
    // differ. The table name is quoted into the text because a name cannot be bound.
    all[name] = rows("SELECT * FROM " + quote_sql_identifier(name) + " ORDER BY 1");
  }
  return all;
}

bool LanWarnings::start(const std::filesystem::path& folder) {
  folder_ = folder;
  lines_seen_ = 0;
  return redirect_logger_for_tests(folder);
}

// The colon closes the target, so "qiv::lan" does not also match a longer target that begins with
// it.
std::vector<std::string> LanWarnings::take() { return take_marked(" WARN  " + target_ + ": "); }

std::vector<std::string> LanWarnings::take_info() { return take_marked(" INFO  " + target_ + ": "); }

std::vector<std::string> LanWarnings::take_marked(std::string_view mark) {
  // Lines still buffered in the logger would otherwise be missing from the file read next.
  flush_log();
  std::ifstream in(logs_dir(folder_) / "app.log");
  std::vector<std::string> lines;
  std::size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    // With 5 lines seen and 8 in the file, indexes 5 to 7 are searched and 8 is remembered. take()
    // and take_info() share this mark, so Info lines passed over by take() are not returned by a
    // later take_info().
    if (n < lines_seen_) continue;
    if (auto at = line.find(mark); at != std::string::npos) lines.push_back(line.substr(at + mark.size()));
  }
  lines_seen_ = n;
  return lines;
}

}  // namespace qiv::testing
