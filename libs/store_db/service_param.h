// ServiceParam: one value that native services bind to a statement parameter, and what the
// conversion of a JSON value into an SQL value answers (sql_values.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qiv {

// Absent (NULL), a 64-bit INTEGER, a REAL or a TEXT.
using ServiceParam = std::variant<std::monostate, std::int64_t, double, std::string>;

}  // namespace qiv
