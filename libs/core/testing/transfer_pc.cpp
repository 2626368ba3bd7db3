/*
 * Seeds and reads back a store database for transfer tests. open() must come first, because it
 * opens the database and keeps the store id that the insert helpers put into their rows. The
 * writers join their arguments into the SQL text as they are, so a single quote inside an id or a
 * snapshot has to arrive already doubled. The readers end in rows(), which gives an array of row
 * arrays; row(), and through it scalar(), outbox_rows() and cloud_status(), takes the first of
 * them.
 */
#include "libs/core/testing/transfer_pc.h"

#include <gtest/gtest.h>

#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/store_db/query_json.h"

namespace qiv::testing {

using Json = nlohmann::json;

void TransferPc::open(const std::string& store_id) {
  store_id_ = store_id;
  // A fatal failure inside the nested open returns from here, so the log is not redirected to the
  // folder of a PC that did not open.
  ASSERT_NO_FATAL_FAILURE(pc_.open(store_id));
  ASSERT_TRUE(redirect_logger_for_tests(pc_.root()));
}

// A failed query is recorded as a test failure and gives an empty array, on which the at(0) in
// row() then throws.
Json TransferPc::rows(const std::string& sql) {
  auto r = query_json_unguarded(*state().connection, sql, Json::array(), QueryMethod::All);
  EXPECT_TRUE(r.ok()) << sql << (r.ok() ? "" : ": " + r.error().message());
  // Writing the value out and parsing it again turns it into the plain json type that this method
  // returns.
  return r.ok() ? Json::parse(r.value().dump()) : Json::array();
}

std::int64_t TransferPc::scalar(const std::string& sql) { return row(sql).at(0).get<std::int64_t>(); }

std::int64_t TransferPc::outbox_rows(const std::string& table) {
  // count(*) without GROUP BY gives one row even when nothing matches, so an empty outbox reads as
  // 0.
  return scalar("SELECT count(*) FROM outbox WHERE table_name = '" + table + "'");
}

std::string TransferPc::log_text() {
  // Without the flush, lines the logger still holds could be missing from the file.
  flush_log();
  return read_file(logs_dir(pc_.root()) / "app.log");
}

void TransferPc::sent_transfer(const std::string& id, int lines, std::int64_t sent_at, const std::string& to_store) {
  exec("INSERT INTO stock_transfers (id, store_id, transfer_no, to_store_id, to_store_name, status, total_cost, "
       "created_by, sent_at, created_at, updated_at) VALUES ('" + id + "', '" + store_id_ + "', 'TRF-2026-" + id +
       "', '" + to_store + "', 'Branch " + to_store + "', 'sent', 100, 'u-1', " + std::to_string(sent_at) + ", 1, " +
       std::to_string(sent_at) + ")");
  // The recursive query starts from an unconditional SELECT 1, so running it for 0 lines would
  // still insert one.
  if (lines > 0) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(lines) +
         ") INSERT INTO stock_transfer_lines (id, store_id, transfer_id, product_id, batch_id, qty_base, "
         "unit_cost_base, snapshot_json, created_at, updated_at) SELECT printf('" + id + "-l%04d', i), '" + store_id_ +
         "', '" + id + "', 'p-1', 'b-1', 5, 20000, '{\"name\":\"line ' || i || '\"}', 1, 1 FROM n");
  }
}

void TransferPc::line(const std::string& transfer_id, const std::string& line_id,
                      const std::optional<std::string>& snapshot_json, std::int64_t qty, std::int64_t unit_cost) {
  exec("INSERT INTO stock_transfer_lines (id, store_id, transfer_id, product_id, batch_id, qty_base, unit_cost_base, "
       "snapshot_json, created_at, updated_at) VALUES ('" + line_id + "', '" + store_id_ + "', '" + transfer_id +
       "', 'p-1', 'b-1', " + std::to_string(qty) + ", " + std::to_string(unit_cost) + ", " +
       (snapshot_json ? "'" + *snapshot_json + "'" : std::string("NULL")) + ", 1, 1)");
}

void TransferPc::receipt(const std::string& transfer_id, std::int64_t received, std::int64_t lost,
                         std::int64_t created_at, const std::string& id) {
  // The default id depends on the transfer alone, so a second receipt of the same transfer needs
  // its own id to differ.
  const std::string receipt_id = id.empty() ? "r-" + transfer_id : id;
  exec("INSERT INTO stock_transfer_receipts (id, store_id, receipt_no, transfer_id, from_store_id, from_store_name, "
       "total_cost_received, total_cost_lost, received_by, created_at, updated_at) VALUES ('" + receipt_id + "', '" +
       store_id_ + "', 'TRR-" + receipt_id + "', '" + transfer_id + "', 'store-1', 'Main Branch', " +
       std::to_string(received) + ", " + std::to_string(lost) + ", 'u-1', " + std::to_string(created_at) + ", " +
       std::to_string(created_at) + ")");
}

std::string TransferPc::cloud_status(const std::string& transfer_id) {
  // The conversion to a string throws when the column is NULL, so the row must hold a status.
  return row("SELECT cloud_status FROM stock_transfers WHERE id = '" + transfer_id + "'").at(0).get<std::string>();
}

void TransferPc::transfer_user(const std::string& user_id) {
  exec("INSERT INTO users (id, store_id, name, username, password_hash, pin_hash, role, can_transfers, created_at, "
       "updated_at) VALUES ('" + user_id + "', '" + store_id_ + "', 'U', '" + user_id + "', 'x', 'x', 'cashier', 1, 1, 1)");
}

}  // namespace qiv::testing
