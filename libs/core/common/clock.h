// Wall-clock helpers shared by every service: epoch milliseconds and UTC civil dates and times,
// and the UTC stamp that dated file names (backups, diagnostics archives) carry.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

// The system clock as Unix epoch milliseconds; 0 while the clock reads before 1970, so no
// stored time or dated file name is ever negative.
std::int64_t now_ms();

struct CivilDate {
  std::int32_t year;
  std::uint32_t month;  // 1..12
  std::uint32_t day;    // 1..31
};

// The UTC calendar date of an epoch-milliseconds instant (negative instants too).
CivilDate civil_date_from_ms(std::int64_t ms);

struct CivilTime {
  CivilDate date;
  std::uint32_t hour;    // 0..23
  std::uint32_t minute;  // 0..59
  std::uint32_t second;  // 0..59
};

// The UTC date and time of day of an instant; the milliseconds are dropped, never rounded.
CivilTime civil_time_from_ms(std::int64_t ms);

// "YYYYMMDD-HHMMSS" in UTC (four-digit year, two-digit fields), milliseconds dropped.
std::string utc_compact_stamp(std::int64_t ms);

}  // namespace qiv
