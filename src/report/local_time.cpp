#include "report/local_time.hpp"

#include <fmt/format.h>

#include <time.h>

namespace orvel {

void load_local_time_zone() { ::tzset(); }

LocalInstant local_instant_at(std::time_t t) {
  // localtime_r reads TZ only when no zone was loaded yet; tzset reads it
  // every time, and so is left to load_local_time_zone.
  struct tm tm {};
  LocalInstant out;
  if (::localtime_r(&t, &tm) == nullptr) {
    // Out of the C library's range; keep UTC fields from gmtime when possible.
    if (::gmtime_r(&t, &tm) == nullptr) return out;
    tm.tm_gmtoff = 0;
  }
  out.year = static_cast<std::int64_t>(tm.tm_year) + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.offset_seconds = tm.tm_gmtoff;
  return out;
}

LocalInstant read_local_clock() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return local_instant_at(ts.tv_sec);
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
  const long abs = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  out.append(fmt::format("{}{:02}:{:02}", t.offset_seconds < 0 ? '-' : '+', abs / 3600,
                         (abs % 3600) / 60));
  return out;
}

}  // namespace orvel
