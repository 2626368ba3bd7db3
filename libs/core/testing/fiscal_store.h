// A reporting store for the fiscal tests: the hub tests' store (HubStore: a temporary folder,
// the real migrations and triggers, the store id in DbState) with reporting to "fbr" live from
// kGoLiveAt, the main PC "main-1" and the counter "dev-a" with their point-of-sale ids, the four
// payment accounts, and writers for products, sales, returns and their lines and payments in
// the columns the sale and return plans write. The creation triggers queue each document as
// they do in the shop. Test support only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/store/db_state.h"
#include "libs/core/testing/hub_store.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/service_param.h"

namespace qiv::testing {

inline constexpr std::int64_t kGoLiveAt = 1000;
inline constexpr const char* kMainDevice = "main-1";
inline constexpr const char* kCounterDevice = "dev-a";
// The payment accounts, one of each type.
inline constexpr const char* kCashAccount = "acc-cash";
inline constexpr const char* kCardAccount = "acc-card";
inline constexpr const char* kBankAccount = "acc-bank";
inline constexpr const char* kWalletAccount = "acc-wallet";

struct FiscalProduct {
  std::string id{};
  std::string name{};
  std::string strength{};
  std::optional<std::string> master_id{};
  std::vector<std::string> generics{};  // live generics of the product, made as needed
  std::int64_t tax_bps = 0;
  std::string pct_code{};
  std::string store_id = kStoreId;
};

struct FiscalSale {
  std::string id{};
  std::string invoice_no{};
  std::int64_t created_at = kGoLiveAt;
  std::int64_t total = 0;  // subtotal = total + discount, as the sale plan writes it
  std::int64_t tax = 0;
  std::int64_t discount = 0;
  std::optional<std::string> device_id = std::string(kCounterDevice);
};

struct FiscalSaleLine {
  std::string id{};
  std::string product_id{};
  std::int64_t qty_base = 1;
  std::int64_t line_total = 100;
  std::int64_t tax = 0;
  std::int64_t discount = 0;
  std::optional<std::int64_t> tax_bps{};
  std::int64_t line_group = 0;
  bool deleted = false;
};

struct FiscalReturn {
  std::string id{};
  std::string return_no{};
  std::string sale_id{};
  std::int64_t created_at = kGoLiveAt + 1;
  std::int64_t amount = 0;
  std::optional<std::string> refund_account_id{};
  std::optional<std::string> device_id = std::string(kCounterDevice);
};

class FiscalStore {
 public:
  // Call from SetUp under ASSERT_NO_FATAL_FAILURE.
  void open();

  DbState& state() { return hub_.cell()->state; }
  StoreConnection& conn() { return hub_.conn(); }

  void exec(std::string_view sql) { hub_.exec(sql); }
  // One statement with bound values (names with any bytes go in as they are).
  void run(std::string_view sql, std::vector<ServiceParam> params);
  nlohmann::json rows(std::string_view sql) { return hub_.rows(sql); }
  nlohmann::json scalar(std::string_view sql) { return hub_.scalar(sql); }
  nlohmann::json snapshot() { return hub_.snapshot(); }
  std::int64_t outbox_rows();

  void add_product(const FiscalProduct& product);
  void add_sale(const FiscalSale& sale);
  void add_sale_line(std::string_view sale_id, const FiscalSaleLine& line);
  void add_payment(std::string_view sale_id, std::optional<std::string> account_id, bool deleted = false);
  void add_return(const FiscalReturn& sale_return);
  void add_return_line(std::string_view return_id, std::string_view id, std::string_view sale_line_id,
                       std::int64_t qty_base, std::int64_t amount);
  // Moves a submission row straight to `status`, as recording an answer would.
  void set_status(std::string_view submission_id, std::string_view status);

 private:
  HubStore hub_;
  int next_id_ = 0;
};

}  // namespace qiv::testing
