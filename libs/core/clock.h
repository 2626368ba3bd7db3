// Wall-clock helpers shared by every service: epoch milliseconds and UTC civil dates.
#pragma once

#include <cstdint>

namespace qiv {

std::int64_t now_ms();

struct CivilDate {
  std::int32_t year;
  std::uint32_t month;  // 1..12
  std::uint32_t day;    // 1..31
};

// The UTC calendar date of an epoch-milliseconds instant (negative instants too).
CivilDate civil_date_from_ms(std::int64_t ms);

}  // namespace qiv
