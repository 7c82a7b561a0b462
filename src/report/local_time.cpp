/*
 * Turns seconds since the epoch into local date and time fields at one fixed UTC offset, and
 * formats them as text. `load_local_zone` is the only part that asks the C library, through
 * `tzset` and `localtime_r`, and it keeps just `tm_gmtoff`. `local_instant_at` then works by
 * integer arithmetic alone, and `read_local_clock` pairs it with a clock read. The date and RFC
 * 3339 formatters read the resulting fields.
 */
#include "report/local_time.hpp"

#include <fmt/format.h>

#include <time.h>

#include "util/civil_date.hpp"

namespace orvel {

LocalZone load_local_zone() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return load_local_zone(ts.tv_sec);
}

LocalZone load_local_zone(std::time_t at) {
  // localtime_r reads TZ only when no zone was loaded yet; tzset reads it
  // every time.
  ::tzset();
  struct tm tm {};
  // A failed conversion gives the default zone, offset zero, so later times come out as UTC.
  if (::localtime_r(&at, &tm) == nullptr) return LocalZone{};
  return LocalZone{tm.tm_gmtoff};
}

LocalInstant local_instant_at(std::time_t t, LocalZone zone) {
  constexpr std::int64_t kDay = 86400;
  // Both terms are far inside the 64-bit range: an offset is below a day.
  const std::int64_t local = static_cast<std::int64_t>(t) + zone.offset_seconds;
  std::int64_t days = local / kDay;
  std::int64_t seconds = local % kDay;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder; for
  // example, local = -1 gives days 0 and seconds -1, corrected here to day -1 (1969-12-31) at
  // 86399 s, 23:59:59.
  if (seconds < 0) {
    seconds += kDay;
    --days;
  }
  LocalInstant out;
  const std::optional<GtfsDate> date = date_of_day_number(days);
  if (!date) return out;
  out.year = date->year;
  out.month = date->month;
  out.day = date->day;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds % 3600 / 60);
  out.second = static_cast<int>(seconds % 60);
  out.offset_seconds = zone.offset_seconds;
  return out;
}

LocalInstant read_local_clock(LocalZone zone) {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return local_instant_at(ts.tv_sec, zone);
}

std::string fmt_local_date(const LocalInstant& t) {
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string fmt_rfc3339(const LocalInstant& t) {
  std::string out = fmt::format("{}T{:02}:{:02}:{:02}", fmt_local_date(t), t.hour, t.minute,
                                t.second);
  if (t.offset_seconds == 0) {
    out.push_back('Z');
    return out;
  }
  // For example, offset -12600 gives abs 12600, written as "-03:30"; any leftover seconds of the
  // offset are dropped.
  const long abs = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  out.append(fmt::format("{}{:02}:{:02}", t.offset_seconds < 0 ? '-' : '+', abs / 3600,
                         (abs % 3600) / 60));
  return out;
}

}  // namespace orvel
