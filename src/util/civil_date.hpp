// Calendar dates of the proleptic Gregorian calendar: the date type, day
// numbers and weekdays, checked day arithmetic, and the two date texts.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// A real date of the proleptic Gregorian calendar (year 0 is a leap year).
// Dates compare in calendar order.
struct GtfsDate {
  std::int32_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  friend constexpr auto operator<=>(const GtfsDate&, const GtfsDate&) = default;
};

constexpr bool is_leap_year(std::int64_t year) noexcept {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of `month` (1 to 12) in `year`.
constexpr int days_in_month(std::int64_t year, int month) noexcept {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// The day number of a valid date: days since 1970-01-01, negative before it.
constexpr std::int64_t day_number(GtfsDate date) noexcept {
  // H. Hinnant's days_from_civil, on years starting in March.
  const std::int64_t y = std::int64_t{date.year} - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned m = date.month;
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The day numbers of the first and the last date GtfsDate holds.
inline constexpr std::int64_t kFirstDayNumber = day_number(GtfsDate{INT32_MIN, 1, 1});
inline constexpr std::int64_t kLastDayNumber = day_number(GtfsDate{INT32_MAX, 12, 31});

// The date of a day number; none outside kFirstDayNumber..kLastDayNumber.
std::optional<GtfsDate> date_of_day_number(std::int64_t day) noexcept;

// The weekday of a day number: Monday 0, ..., Sunday 6.
constexpr int weekday_of_day_number(std::int64_t day) noexcept {
  // 1970-01-01 was a Thursday (3).
  const std::int64_t w = (day + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// The weekday of a valid date: Monday 0, ..., Sunday 6.
constexpr int weekday_of(GtfsDate date) noexcept { return weekday_of_day_number(day_number(date)); }

// The signed number of days from `from` to `to` (to - from).
constexpr std::int64_t days_between(GtfsDate from, GtfsDate to) noexcept {
  return day_number(to) - day_number(from);
}

// `date` plus `days` calendar days (negative goes back); none when the
// result leaves the range of GtfsDate (a signed 32-bit year).
std::optional<GtfsDate> add_days(GtfsDate date, std::int64_t days) noexcept;

// The date as YYYYMMDD. A year outside 0..9999 is written with an explicit
// sign and at least four digits ("+10000" then month and day).
std::string fmt_compact_date(GtfsDate date);

// The date as YYYY-MM-DD, with the year written as in fmt_compact_date
// ("+10000-01-01", "-0001-12-31").
std::string fmt_hyphenated_date(GtfsDate date);

}  // namespace orvel
