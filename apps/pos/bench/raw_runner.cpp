/*
 * Runs SQL directly on SQLite's C API, with parameters converted from JSON by raw_values. Reads go
 * through step_read, which folds the values of each row it steps into a number; run_raw_read
 * prepares the statement for every call, while PreparedReads keeps one per SQL text. run_raw_plan
 * applies a list of writes as one transaction, all or nothing. The caller supplies the open
 * connection.
 */
#include "apps/pos/bench/raw_runner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace qiv::bench {
namespace {

// Reads the current row the way native code would: each value in its own storage class.
std::uint64_t fold_row(sqlite3_stmt* stmt) {
  // Unsigned, so a large sum wraps instead of overflowing. A row of 5, 'abc' and NULL folds to 5 +
  // (3 + 97) + 1 = 106.
  std::uint64_t fold = 0;
  const int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER: fold += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, i)); break;
      case SQLITE_FLOAT: {
        double d = sqlite3_column_double(stmt, i);
        std::uint64_t bits;
        // Adds the double's bit pattern, since converting a negative or huge value to unsigned
        // would be undefined.
        std::memcpy(&bits, &d, sizeof bits);
        fold += bits;
        break;
      }
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // Asked for after the text: sqlite3_column_text may convert the value, and the size must
        // be that of the converted form. Empty text adds 0 and its first byte is not read.
        const int size = sqlite3_column_bytes(stmt, i);
        fold += static_cast<std::uint64_t>(size) + (size > 0 ? text[0] : 0);
        break;
      }
      case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(stmt, i);
        // SQLite returns a null pointer for a zero-length blob, which then adds 0.
        fold += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, i)) + (blob != nullptr ? 1 : 0);
        break;
      }
      default: fold += 1; break;
    }
  }
  return fold;
}

void bind_raw(sqlite3_stmt* stmt, const std::vector<RawValue>& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1.
    const int index = static_cast<int>(i + 1);
    if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
      sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* s = std::get_if<std::string>(&params[i])) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, so `params` must stay alive
      // and unchanged until the statement is finalized or its bindings are replaced or cleared.
      sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
    } else if (const auto* d = std::get_if<double>(&params[i])) {
      sqlite3_bind_double(stmt, index, *d);
    } else {
      sqlite3_bind_null(stmt, index);
    }
  }
}

}  // namespace

// Keeps the array's order, which becomes the binding order. An empty array gives an empty list;
// anything but an array, or an element that is itself an array or object, gives none.
std::optional<std::vector<RawValue>> raw_values(const nlohmann::json& params) {
  if (!params.is_array()) return std::nullopt;
  std::vector<RawValue> values;
  values.reserve(params.size());
  for (const nlohmann::json& v : params) {
    switch (v.type()) {
      case nlohmann::json::value_t::null: values.emplace_back(nullptr); break;
      case nlohmann::json::value_t::boolean: values.emplace_back(std::int64_t{v.get<bool>() ? 1 : 0}); break;
      case nlohmann::json::value_t::number_integer: values.emplace_back(v.get<std::int64_t>()); break;
      // The JSON parser stores non-negative whole numbers as unsigned, so a plain 5 arrives here.
      // SQLite's integers are signed 64-bit: 9223372036854775807 stays an integer, and one more
      // becomes a double.
      case nlohmann::json::value_t::number_unsigned: {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          values.emplace_back(static_cast<std::int64_t>(u));
        } else {
          values.emplace_back(static_cast<double>(u));
        }
        break;
      }
      case nlohmann::json::value_t::number_float: values.emplace_back(v.get<double>()); break;
      case nlohmann::json::value_t::string: values.emplace_back(v.get<std::string>()); break;
      default: return std::nullopt;
    }
  }
  return values;
}

namespace {

// Binds and steps a prepared statement to its end (to its first row for a get).
RawReadResult step_read(sqlite3_stmt* stmt, ReadMethod method, const RawStatement& statement) {
  RawReadResult result;
  bind_raw(stmt, statement.params);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    result.fold += fold_row(stmt);
    ++result.rows;
    // Leaves rc at SQLITE_ROW, which is why the check after the loop accepts that code as well as
    // SQLITE_DONE. A get that finds nothing ends with 0 rows.
    if (method == ReadMethod::Get) break;
  }
  // A negative count marks failure, even if some rows were read before the error.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) result.rows = -1;
  return result;
}

}  // namespace

__attribute__((noinline)) RawReadResult run_raw_read(sqlite3* db, ReadMethod method,
                                                     const RawStatement& statement) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, statement.sql.data(), static_cast<int>(statement.sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return {-1, 0};
  }
  const RawReadResult result = step_read(stmt, method, statement);
  sqlite3_finalize(stmt);
  return result;
}

PreparedReads::~PreparedReads() {
  // SQLite refuses sqlite3_close while statements are unfinalized, so this object has to go before
  // the connection is closed.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
}

__attribute__((noinline)) RawReadResult PreparedReads::read(ReadMethod method, const RawStatement& statement) {
  auto found = statements_.find(statement.sql);
  if (found == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite the statement will be kept and reused. One that fails to
    // prepare is not stored, so the next call tries again.
    if (sqlite3_prepare_v3(db_, statement.sql.data(), static_cast<int>(statement.sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      return {-1, 0};
    }
    found = statements_.emplace(statement.sql, stmt).first;
  }
  sqlite3_stmt* stmt = found->second;
  const RawReadResult result = step_read(stmt, method, statement);
  // A get stops in mid-result; without the reset the statement would stay active and hold its read
  // transaction open.
  sqlite3_reset(stmt);
  // Drops the pointers into the caller's strings, which may be gone by the next call.
  sqlite3_clear_bindings(stmt);
  return result;
}

namespace {

// "step N (<the statement's start>): <what went wrong>", N counted from 1.
std::string failed_step(std::size_t index, const RawStatement& s, const std::string& what) {
  constexpr std::size_t kShown = 120;
  const std::string_view sql(s.sql.data(), std::min(s.sql.size(), kShown));
  return "step " + std::to_string(index + 1) + " (" + std::string(sql) + (s.sql.size() > kShown ? "…" : "") +
         "): " + what;
}

}  // namespace

__attribute__((noinline)) std::optional<std::vector<std::int64_t>> run_raw_plan(
    sqlite3* db, const std::vector<RawStatement>& plan, std::string* why) {
  // Takes the write lock at once, so a busy database fails here and not midway through the plan.
  // It also fails inside an open transaction, which this early return leaves untouched.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (why != nullptr) *why = std::string("BEGIN IMMEDIATE: ") + sqlite3_errmsg(db);
    return std::nullopt;
  }
  std::vector<std::int64_t> changes;
  changes.reserve(plan.size());
  bool ok = true;
  for (const RawStatement& s : plan) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, s.sql.data(), static_cast<int>(s.sql.size()), &stmt, nullptr) != SQLITE_OK) {
      // `changes` grows only on success, so its size is the index of the failing step.
      if (why != nullptr) *why = failed_step(changes.size(), s, sqlite3_errmsg(db));
      ok = false;
      break;
    }
    bind_raw(stmt, s.params);
    const sqlite3_int64 total_before = sqlite3_total_changes64(db);
    const int rc = sqlite3_step(stmt);
    // sqlite3_changes64 keeps the count of the last insert, update or delete, so a CREATE TABLE
    // after a 3-row update would still read 3; an unmoved total turns that into 0. The total alone
    // won't do, as it includes rows changed by triggers.
    const std::int64_t changed = sqlite3_total_changes64(db) == total_before ? 0 : sqlite3_changes64(db);
    // Each statement must finish in a single step, so one that returns a row fails the plan.
    // Without expect_changes, any count passes.
    if (rc != SQLITE_DONE || (s.expect_changes && changed != *s.expect_changes)) {
      if (why != nullptr) {
        *why = failed_step(changes.size(), s,
                           rc != SQLITE_DONE ? std::string(sqlite3_errmsg(db))
                                             : "changed " + std::to_string(changed) + " rows, expected " +
                                                   std::to_string(*s.expect_changes));
      }
      // Comes after the message is built, as `why` needs the connection's error text from this
      // step.
      sqlite3_finalize(stmt);
      ok = false;
      break;
    }
    sqlite3_finalize(stmt);
    changes.push_back(changed);
  }
  if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (why != nullptr) *why = std::string("COMMIT: ") + sqlite3_errmsg(db);
    ok = false;
  }
  if (!ok) {
    // Some errors, a full disk for example, make SQLite roll back by itself; autocommit is then on
    // again and there is nothing left to undo. A failed COMMIT can leave the transaction open, and
    // it ends here too.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::nullopt;
  }
  return changes;
}

}  // namespace qiv::bench
