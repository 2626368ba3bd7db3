/*
 * Turns a 64-bit integer into decimal text through std::to_string: -5 gives "-5".
 */
#include "libs/core/common/integer_text.h"

namespace qiv {

std::string i64_to_string(std::int64_t value) { return std::to_string(value); }

}  // namespace qiv
