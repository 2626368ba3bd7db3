// A main PC for the stock-transfer tests: a store database opened through open_database in a
// temporary folder, rows written with plain SQL as the page writes them, and readers of rows,
// outbox counts and the log. Test support only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "libs/core/store/db_state.h"
#include "libs/core/testing/recovery_pc.h"

namespace qiv::testing {

class TransferPc {
 public:
  // Opens the store; call under ASSERT_NO_FATAL_FAILURE. The log goes to this PC's folder.
  void open(const std::string& store_id);

  DbState& state() { return pc_.state(); }
  const std::string& store_id() const { return store_id_; }
  void exec(const std::string& sql) { pc_.exec(sql); }
  nlohmann::json rows(const std::string& sql);
  nlohmann::json row(const std::string& sql) { return rows(sql).at(0); }
  std::int64_t scalar(const std::string& sql);
  std::int64_t outbox_rows(const std::string& table = "stock_transfers");
  std::string log_text();

  // A sent transfer to `to_store` ('store-2' unless given) with `lines` live lines whose
  // snapshots are {"name":"line <n>"}; the number is "TRF-2026-<id>".
  void sent_transfer(const std::string& id, int lines = 1, std::int64_t sent_at = 1000,
                     const std::string& to_store = "store-2");
  void line(const std::string& transfer_id, const std::string& line_id,
            const std::optional<std::string>& snapshot_json, std::int64_t qty = 5, std::int64_t unit_cost = 20'000);
  // A live receipt of an incoming transfer.
  void receipt(const std::string& transfer_id, std::int64_t received, std::int64_t lost,
               std::int64_t created_at = 5000, const std::string& id = {});
  std::string cloud_status(const std::string& transfer_id);
  // An active user of this store who may work with transfers.
  void transfer_user(const std::string& user_id);

 private:
  RecoveryPc pc_;
  std::string store_id_;
};

}  // namespace qiv::testing
