// The store database the SQL-bridge benchmark runs on, made once per run in a temporary
// folder: an encrypted database migrated with the embedded set, the catalogue attached, and
// 20,000 products with one base unit, one batch and its opening stock each. It is held twice:
// by an application state (the command side goes through that connection) and by a second
// connection opened with the library's C API alone (the raw baseline), set up with the same
// pragmas. Only the benchmark uses it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "apps/pos/app_state.h"

namespace qiv::bench {

inline constexpr int kProductCount = 20000;
inline constexpr const char* kStoreId = "store-bench-0001";

// "p" + five digits, for 0 <= n < kProductCount; the batch and unit ids follow the same form.
std::string product_id(int n);
std::string batch_id(int n);
std::string unit_id(int n);

class BenchStore {
 public:
  // Builds everything; on any failure prints the reason and ends the process (a benchmark
  // with a half-made fixture would report meaningless figures).
  BenchStore();
  ~BenchStore();
  BenchStore(const BenchStore&) = delete;
  BenchStore& operator=(const BenchStore&) = delete;

  const std::shared_ptr<AppState>& state() const { return state_; }
  sqlite3* raw() const { return raw_; }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<AppState> state_;
  sqlite3* raw_ = nullptr;
};

}  // namespace qiv::bench
