/*
 * Reads, writes and deletes single rows of app_meta over the connection in DbState, and parses
 * integers that were stored as text. Keys and values of a write are bound as parameters and do not
 * become part of the SQL.
 */
#include "libs/core/app_meta.h"

#include <array>
#include <charconv>

#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// One statement both creates and replaces, so no read is needed first.
constexpr std::string_view kUpsertSql =
    "INSERT INTO app_meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDeleteSql = "DELETE FROM app_meta WHERE key = ?1";

}  // namespace

std::optional<std::string> get_app_meta(DbState& db, std::string_view key) {
  if (!db.connection) return std::nullopt;
  auto row = query_app_meta_text(*db.connection, key);
  if (!row.ok() || !row.value().found()) return std::nullopt;
  return row.value().value();
}

Result<void, AppError> set_app_meta(DbState& db, std::string_view key, std::optional<std::string> value) {
  if (!db.connection) return err(AppError::database_locked());
  // The lambda lets two parameter arrays of different size end in one result. The number in a
  // success is not looked at.
  Result<std::int64_t, StoreDbError> done = [&] {
    if (value) {
      std::array<ServiceParam, 2> params{std::string(key), std::move(*value)};
      return execute_with_params(*db.connection, kUpsertSql, params);
    }
    std::array<ServiceParam, 1> params{std::string(key)};
    return execute_with_params(*db.connection, kDeleteSql, params);
  }();
  if (!done.ok()) return err(AppError::from(done.error()));
  return {};
}

std::optional<std::int64_t> app_meta_i64(std::string_view text) {
  // from_chars takes a minus but not a plus, and stops quietly at the first non-digit.
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // Without this, "+-5" would lose its plus and be read as -5.
    if (digits.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty text, a lone "+" and a number beyond 64 bits set ec; "12x" parses as 12 but leaves end
  // before the x.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace qiv
