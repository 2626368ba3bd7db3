// The hub tests' main PC: a temporary data folder with the store database opened the way
// start-up opens it (the embedded migrations, so the real triggers; the connection the real
// authorizer is installed on), a store id, one product and one batch with 10 in stock, and
// the LAN log's Warn lines. Test support only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/store/db_state.h"
#include "libs/store_db/connection.h"

namespace qiv::testing {

inline constexpr const char* kStoreId = "store-1";
inline constexpr const char* kProductId = "p1";
inline constexpr const char* kBatchId = "b1";
inline constexpr const char* kOpeningMovementId = "m0";

class HubStore {
 public:
  HubStore();  // the folder only; open() makes the database
  ~HubStore();
  HubStore(const HubStore&) = delete;
  HubStore& operator=(const HubStore&) = delete;

  // Call from SetUp under ASSERT_NO_FATAL_FAILURE.
  void open();

  const std::filesystem::path& root() const { return root_; }

  const std::shared_ptr<DbCell>& cell() const { return cell_; }
  StoreConnection& conn() { return *cell_->state.connection; }

  void exec(std::string_view sql);
  nlohmann::json rows(std::string_view sql);
  nlohmann::json scalar(std::string_view sql);  // first column of the first row, or null
  std::int64_t balance();                       // the batch's qty_on_hand
  // Every row of every table: equal before and after exactly when nothing was written.
  nlohmann::json snapshot();
  // The main PC "Front Desk" and the counter "Till A" (dev-a, machine M-A), paired before: the
  // sale plans are Till A's own, and its PC pairs again by its machine id.
  void register_front_desk_and_till_a();

 private:
  std::filesystem::path root_;
  std::shared_ptr<DbCell> cell_;
};

// The process log pointed at a test's folder, read back line by line.
class LanWarnings {
 public:
  // Reads the lines of `target` (a log target such as "qiv::fiscal").
  explicit LanWarnings(std::string_view target = "qiv::lan") : target_(target) {}

  // Points the logger at <folder>/logs; false when it cannot.
  bool start(const std::filesystem::path& folder);
  // The Warn lines of the target written since the last call, the part after "<target>: ".
  std::vector<std::string> take();
  // The same for the Info lines (the lines of other levels are passed over as seen).
  std::vector<std::string> take_info();

 private:
  std::vector<std::string> take_marked(std::string_view mark);

  std::string target_;
  std::filesystem::path folder_;
  std::size_t lines_seen_ = 0;
};

}  // namespace qiv::testing
