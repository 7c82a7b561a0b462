/*
 * Turns day numbers back into dates, adds days to a date with range checks, and writes dates as
 * compact or hyphenated text, with a signed year outside 0 to 9999.
 */
#include "util/civil_date.hpp"

#include <fmt/format.h>

namespace orvel {

std::optional<GtfsDate> date_of_day_number(std::int64_t day) noexcept {
  // Out-of-range days are refused first, so the year computed below always fits the 32-bit cast at
  // the end.
  if (day < kFirstDayNumber || day > kLastDayNumber) return std::nullopt;
  // H. Hinnant's civil_from_days.
  const std::int64_t z = day + 719468;
  // Subtracting 146096 first makes the division round down for a negative z: z = -1 gives era -1,
  // not 0.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
  // next civil year (the +1 below).
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return GtfsDate{static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m),
                  static_cast<std::uint8_t>(d)};
}

std::optional<GtfsDate> add_days(GtfsDate date, std::int64_t days) noexcept {
  // Beyond this span no result is in range; it also keeps the sum below
  // from overflowing.
  constexpr std::int64_t kSpan = kLastDayNumber - kFirstDayNumber;
  if (days > kSpan || days < -kSpan) return std::nullopt;
  return date_of_day_number(day_number(date) + days);
}

std::string fmt_compact_date(GtfsDate date) {
  if (date.year >= 0 && date.year <= 9999) {
    return fmt::format(FMT_STRING("{:04}{:02}{:02}"), date.year, date.month, date.day);
  }
  return fmt::format(FMT_STRING("{:+05}{:02}{:02}"), date.year, date.month, date.day);
}

std::string fmt_hyphenated_date(GtfsDate date) {
  if (date.year >= 0 && date.year <= 9999) {
    return fmt::format(FMT_STRING("{:04}-{:02}-{:02}"), date.year, date.month, date.day);
  }
  return fmt::format(FMT_STRING("{:+05}-{:02}-{:02}"), date.year, date.month, date.day);
}

}  // namespace orvel
