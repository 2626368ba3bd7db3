// Integers as decimal text, the form in which a number is kept in a text setting (an app_meta
// timestamp, say). Any code above libs/platform may call it.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

// Decimal digits with a leading "-" for negative values: no "+", no leading zeros.
std::string i64_to_string(std::int64_t value);

}  // namespace qiv
