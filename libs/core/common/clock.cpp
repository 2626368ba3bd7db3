/*
 * Turns the system clock into epoch milliseconds and those into UTC dates, times and file-name
 * stamps, by integer arithmetic without the C library's time zone state. The stamp builds on the
 * civil time, which builds on the civil date.
 */
#include "libs/core/common/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace qiv {

std::int64_t now_ms() {
  using namespace std::chrono;
  std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return std::max<std::int64_t>(ms, 0);
}

CivilDate civil_date_from_ms(std::int64_t ms) {
  // Days from civil, inverted (proleptic Gregorian), with floor division for negative times.
  std::int64_t days = ms / 86400000;
  // Division truncates toward zero, so -1 ms would land on day 0; the step back gives day -1,
  // 1969-12-31.
  if (ms % 86400000 < 0) --days;
  // Counts days from 0000-03-01. With years starting in March the leap day comes last; day 0 gives
  // z 719468, era 4, yoe 369, mp 10 and so 1970-01-01.
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  return CivilDate{static_cast<std::int32_t>(y + (m <= 2)), static_cast<std::uint32_t>(m),
                   static_cast<std::uint32_t>(d)};
}

CivilTime civil_time_from_ms(std::int64_t ms) {
  std::int64_t of_day = ms % 86400000;
  if (of_day < 0) of_day += 86400000;
  std::int64_t seconds = of_day / 1000;
  return CivilTime{civil_date_from_ms(ms), static_cast<std::uint32_t>(seconds / 3600),
                   static_cast<std::uint32_t>(seconds / 60 % 60), static_cast<std::uint32_t>(seconds % 60)};
}

std::string utc_compact_stamp(std::int64_t ms) {
  CivilTime t = civil_time_from_ms(ms);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02u%02u%02u", static_cast<int>(t.date.year), t.date.month,
                t.date.day, t.hour, t.minute, t.second);
  return text;
}

}  // namespace qiv
