#include "libs/store_db/sql_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "libs/platform/hex_text.h"
#include "libs/platform/json_escape.h"
#include "libs/platform/utf8_prefix.h"
#include "libs/platform/utf8_lossy.h"

namespace qiv {
namespace {

// The one rule from a JSON element to an SQL value: `sink` receives std::monostate (NULL), an
// int64 (true/false as 1/0, and every integer that fits 64 signed bits), a double (any other
// number) or a string_view (a string); an array or object is handed over as it is.
template <class Sink>
void with_sql_value(const nlohmann::json& v, Sink&& sink) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: sink(std::monostate{}); break;
    case nlohmann::json::value_t::boolean: sink(std::int64_t{v.get<bool>() ? 1 : 0}); break;
    case nlohmann::json::value_t::number_integer: sink(v.get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: {
      std::uint64_t u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        sink(static_cast<std::int64_t>(u));
      } else {
        sink(static_cast<double>(u));
      }
      break;
    }
    case nlohmann::json::value_t::number_float: sink(v.get<double>()); break;
    case nlohmann::json::value_t::string: sink(std::string_view(v.get_ref<const std::string&>())); break;
    default: sink(v); break;
  }
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

Result<void, StoreDbError> check_sql_params(const nlohmann::json& params) {
  // The refused value as compact JSON, cut short: it may be a list of millions.
  auto compact = [](const nlohmann::json& v) {
    return utf8_prefix(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  if (!params.is_array()) return err(StoreDbError::bad_param(compact(params)));
  for (const nlohmann::json& v : params) {
    if (!(v.is_null() || v.is_boolean() || v.is_number() || v.is_string())) return err(StoreDbError::bad_param(compact(v)));
  }
  return {};
}

void bind_json_params(sqlite3_stmt* stmt, const nlohmann::json& params) {
  int index = 0;
  for (const nlohmann::json& v : params) {
    ++index;
    with_sql_value(v, Overloaded{
        [&](std::monostate) { sqlite3_bind_null(stmt, index); },
        [&](std::int64_t i) { sqlite3_bind_int64(stmt, index, i); },
        [&](double d) { sqlite3_bind_double(stmt, index, d); },
        [&](std::string_view s) { sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8); },
        // check_sql_params has refused arrays and objects before anything is bound.
        [&](const nlohmann::json&) { sqlite3_bind_null(stmt, index); },
    });
  }
}

ServiceParam sql_value_from_json(const nlohmann::json& value) {
  ServiceParam out;
  with_sql_value(value, Overloaded{
      [&](std::monostate) { out = std::monostate{}; },
      [&](std::int64_t i) { out = i; },
      [&](double d) { out = d; },
      [&](std::string_view s) { out = std::string(s); },
      // nlohmann::json keeps object members sorted by key, so dumping writes them ascending.
      [&](const nlohmann::json& nested) {
        out = nested.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      },
  });
  return out;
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
      if (is_ascii(bytes) || is_valid_utf8(bytes)) return std::string(bytes);
      return utf8_lossy(bytes);
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      return hex_lower(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    default: return nullptr;
  }
}

nlohmann::ordered_json row_to_json(sqlite3_stmt* stmt) {
  nlohmann::ordered_json row = nlohmann::ordered_json::array();
  int columns = sqlite3_column_count(stmt);
  // Sized once: the page's list queries read hundreds of rows, each would otherwise regrow.
  auto& values = row.get_ref<nlohmann::ordered_json::array_t&>();
  values.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) values.push_back(column_to_json(stmt, i));
  return row;
}

void append_row_json_text(sqlite3_stmt* stmt, std::string& out) {
  out.push_back('[');
  int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) {
    if (i > 0) out.push_back(',');
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(stmt, i));
        out.append(buf, r.ptr);
        break;
      }
      case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        std::string_view bytes(text != nullptr ? text : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        if (is_ascii(bytes) || is_valid_utf8(bytes)) {
          append_json_quoted(out, bytes);
        } else {
          append_json_quoted(out, utf8_lossy(bytes));
        }
        break;
      }
      default:
        // Numbers keep the writer's own shortest form; NULL, BLOB and the rest are rare.
        out.append(column_to_json(stmt, i).dump());
    }
  }
  out.push_back(']');
}

}  // namespace qiv
