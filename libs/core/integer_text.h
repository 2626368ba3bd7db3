// Integers as decimal text, the form app_meta keeps numbers in (epoch milliseconds among
// them). Any code above libs/platform may call it.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

// Decimal digits with a leading "-" for negative values: no "+", no leading zeros.
std::string i64_to_string(std::int64_t value);

}  // namespace qiv
