// The raw side of the benchmarks: statements through the library's C API alone, prepared
// afresh, values bound and read natively, plans inside BEGIN IMMEDIATE … COMMIT. It is the
// baseline both the SQL-bridge benchmark and the replay of recorded page calls measure the
// command channel against. Only the benchmarks use it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace qiv::bench {

// "get" reads the first row; "all" (and "values") every row.
enum class ReadMethod { Get, All };

using RawValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct RawStatement {
  std::string sql;
  std::vector<RawValue> params;
  // In a plan, the exact number of rows the statement must change; none: any number.
  std::optional<std::int64_t> expect_changes;
};

// JSON parameters bound the way the SQL bridge binds them: null, true/false as 1/0, integers
// that fit 64 bits, any other number as REAL, strings. Nothing for an array or an object.
std::optional<std::vector<RawValue>> raw_values(const nlohmann::json& params);

// A read: rows read and a fold of every value (so nothing is optimised away); rows is -1
// when the statement failed.
struct RawReadResult {
  std::int64_t rows = 0;
  std::uint64_t fold = 0;
};
RawReadResult run_raw_read(sqlite3* db, ReadMethod method, const RawStatement& statement);

// Reads whose statements are prepared once, on first use, then reset, bound afresh and stepped
// again on every later call, as native code that keeps its statements does. Finalised with it.
class PreparedReads {
 public:
  explicit PreparedReads(sqlite3* db) : db_(db) {}
  ~PreparedReads();
  PreparedReads(const PreparedReads&) = delete;
  PreparedReads& operator=(const PreparedReads&) = delete;

  RawReadResult read(ReadMethod method, const RawStatement& statement);

 private:
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// A plan: the rows each statement changed (0 for one that wrote nothing, itself or through
// its triggers, as the bridge counts), or nothing when a statement failed or changed other
// than it expects (the transaction is then rolled back, as the bridge does). `why`, when given,
// then names the step and what went wrong with it: the rollback clears the library's message.
std::optional<std::vector<std::int64_t>> run_raw_plan(sqlite3* db, const std::vector<RawStatement>& plan,
                                                      std::string* why = nullptr);

}  // namespace qiv::bench
