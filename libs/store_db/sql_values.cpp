#include "libs/store_db/sql_values.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "libs/store_db/utf8_lossy.h"

namespace qiv {

Result<std::vector<SqlValue>, StoreDbError> json_to_sql_params(const nlohmann::json& params) {
  auto compact = [](const nlohmann::json& v) {
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (!params.is_array()) return err(StoreDbError::bad_param(compact(params)));
  std::vector<SqlValue> values;
  values.reserve(params.size());
  for (const nlohmann::json& v : params) {
    switch (v.type()) {
      case nlohmann::json::value_t::null: values.emplace_back(std::monostate{}); break;
      case nlohmann::json::value_t::boolean: values.emplace_back(std::int64_t{v.get<bool>() ? 1 : 0}); break;
      case nlohmann::json::value_t::number_integer: values.emplace_back(v.get<std::int64_t>()); break;
      case nlohmann::json::value_t::number_unsigned: {
        std::uint64_t u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          values.emplace_back(static_cast<std::int64_t>(u));
        } else {
          values.emplace_back(static_cast<double>(u));
        }
        break;
      }
      case nlohmann::json::value_t::number_float: values.emplace_back(v.get<double>()); break;
      case nlohmann::json::value_t::string: values.emplace_back(v.get<std::string>()); break;
      default: return err(StoreDbError::bad_param(compact(v)));
    }
  }
  return values;
}

void bind_sql_values(sqlite3_stmt* stmt, const std::vector<SqlValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    int index = static_cast<int>(i + 1);
    const SqlValue& v = values[i];
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      sqlite3_bind_null(stmt, index);
    }
  }
}

nlohmann::ordered_json column_to_json(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(stmt, column);
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case SQLITE_TEXT: {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      std::string_view bytes(text != nullptr ? text : "",
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      if (is_valid_utf8(bytes)) return std::string(bytes);
      return utf8_lossy(bytes);
    }
    case SQLITE_BLOB: {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      std::string hex(size * 2, '\0');
      for (std::size_t i = 0; i < size; ++i) {
        hex[2 * i] = kHex[data[i] >> 4];
        hex[2 * i + 1] = kHex[data[i] & 0x0f];
      }
      return hex;
    }
    default: return nullptr;
  }
}

nlohmann::ordered_json row_to_json(sqlite3_stmt* stmt) {
  nlohmann::ordered_json row = nlohmann::ordered_json::array();
  int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) row.push_back(column_to_json(stmt, i));
  return row;
}

}  // namespace qiv
