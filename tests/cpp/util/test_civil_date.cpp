// Calendar dates: day numbers and weekdays against the standard library's
// calendar, the edges of the date type's range, and the two date texts.
#include "util/civil_date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace orvel {
namespace {

// kFirst and kLast are the earliest and latest dates a GtfsDate can hold, with the year spanning
// the whole int32 range; the range tests expect date_of_day_number to map kFirstDayNumber and
// kLastDayNumber onto exactly these two.
constexpr GtfsDate kFirst{std::numeric_limits<std::int32_t>::min(), 1, 1};
constexpr GtfsDate kLast{std::numeric_limits<std::int32_t>::max(), 12, 31};

// Each day is checked four ways: day_number must equal chrono's count of days since 1970-01-01,
// date_of_day_number must invert it, the weekday must agree, and on the first of each month
// days_in_month must equal chrono's last day of that month.
TEST(CivilDate, AgreesWithTheStandardCalendar) {
  // Every day of the years -400 to 2400: whole 400-year cycles on both
  // sides of year 0 and of 1970.
  namespace chr = std::chrono;
  const chr::sys_days begin{chr::year{-400} / chr::January / 1};
  const chr::sys_days end{chr::year{2400} / chr::December / 31};
  for (chr::sys_days d = begin; d <= end; d += chr::days{1}) {
    const chr::year_month_day ymd{d};
    const GtfsDate date{static_cast<int>(ymd.year()),
                        static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                        static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
    const std::int64_t n = day_number(date);
    ASSERT_EQ(n, d.time_since_epoch().count()) << fmt_hyphenated_date(date);
    ASSERT_EQ(date_of_day_number(n), date) << n;
    // iso_encoding gives Monday 1 through Sunday 7, so subtracting 1 gives the Monday-0 numbering
    // used here; for example 1970-01-01, a Thursday, is ISO 4 and expected as 3.
    ASSERT_EQ(weekday_of_day_number(n), static_cast<int>(chr::weekday{d}.iso_encoding()) - 1) << n;
    // Testing only on day 1 checks each month's length once instead of on every one of its days.
    if (date.day == 1) {
      const chr::year_month_day_last last{ymd.year() / ymd.month() / chr::last};
      ASSERT_EQ(days_in_month(date.year, date.month), static_cast<int>(unsigned(last.day())))
          << fmt_hyphenated_date(date);
    }
  }
}

TEST(CivilDate, KnownDays) {
  EXPECT_EQ(day_number({1970, 1, 1}), 0);
  EXPECT_EQ(day_number({1969, 12, 31}), -1);
  EXPECT_EQ(weekday_of({1970, 1, 1}), 3);   // Thursday
  EXPECT_EQ(weekday_of({2024, 2, 26}), 0);  // Monday
  EXPECT_EQ(weekday_of({2024, 3, 3}), 6);   // Sunday
  // Day -1 is a Wednesday (2) and day -7, a whole week before day 0, is a Thursday (3) again, so
  // weekdays must wrap correctly below zero rather than going negative.
  EXPECT_EQ(weekday_of_day_number(-1), 2);  // Wednesday
  EXPECT_EQ(weekday_of_day_number(-7), 3);
  // 2024 is a leap year, so the span is 366 days; swapping the arguments negates the result, and
  // equal dates give 0.
  EXPECT_EQ(days_between({2024, 1, 1}, {2025, 1, 1}), 366);
  EXPECT_EQ(days_between({2025, 1, 1}, {2024, 1, 1}), -366);
  EXPECT_EQ(days_between({2024, 3, 1}, {2024, 3, 1}), 0);
  // Gregorian rule, applied to negative years too: years divisible by 400 are leap years, other
  // centuries are not, so 0 and -400 are leap years while 1900 and -100 are not.
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(0));
  EXPECT_FALSE(is_leap_year(-100));
  EXPECT_TRUE(is_leap_year(-400));
  EXPECT_EQ(days_in_month(2023, 2), 28);
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2024, 12), 31);
}

TEST(CivilDate, RangeOfTheDateType) {
  EXPECT_EQ(date_of_day_number(kFirstDayNumber), kFirst);
  EXPECT_EQ(date_of_day_number(kLastDayNumber), kLast);
  // A day number one past either end has no date and yields nullopt instead of wrapping; the int64
  // extremes must also be refused.
  EXPECT_EQ(date_of_day_number(kFirstDayNumber - 1), std::nullopt);
  EXPECT_EQ(date_of_day_number(kLastDayNumber + 1), std::nullopt);
  EXPECT_EQ(date_of_day_number(std::numeric_limits<std::int64_t>::min()), std::nullopt);
  EXPECT_EQ(date_of_day_number(std::numeric_limits<std::int64_t>::max()), std::nullopt);
  EXPECT_EQ(days_between(kFirst, kLast), kLastDayNumber - kFirstDayNumber);
}

// add_days returns nullopt whenever the result would leave the type's range, even for int64 day
// counts; for example, 20 December of kLast's year plus 7 is 27 December, but plus 30 would reach
// a year past INT32_MAX.
TEST(CivilDate, AddDaysIsChecked) {
  const struct {
    GtfsDate date;
    std::int64_t days;
    std::optional<GtfsDate> result;
  } cases[] = {
      {{2024, 2, 28}, 1, GtfsDate{2024, 2, 29}},
      {{2023, 2, 28}, 1, GtfsDate{2023, 3, 1}},
      {{2024, 12, 31}, 1, GtfsDate{2025, 1, 1}},
      {{-1, 12, 31}, 1, GtfsDate{0, 1, 1}},
      {{2024, 3, 1}, -1, GtfsDate{2024, 2, 29}},
      {{2024, 1, 31}, 0, GtfsDate{2024, 1, 31}},
      {{9999, 12, 31}, 1, GtfsDate{10000, 1, 1}},
      {kLast, 0, kLast},
      {kLast, 1, std::nullopt},
      {{kLast.year, 12, 20}, 7, GtfsDate{kLast.year, 12, 27}},
      {{kLast.year, 12, 20}, 30, std::nullopt},
      {kFirst, -1, std::nullopt},
      {kFirst, kLastDayNumber - kFirstDayNumber, kLast},
      {kLast, kFirstDayNumber - kLastDayNumber, kFirst},
      {kFirst, kLastDayNumber - kFirstDayNumber + 1, std::nullopt},
      {{2024, 1, 1}, std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {{2024, 1, 1}, std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(add_days(c.date, c.days), c.result)
        << fmt_hyphenated_date(c.date) << " + " << c.days;
  }
}

// Years 0 to 9999 are zero-padded to four digits with no sign, so year 12 becomes "0012"; outside
// that span a sign is added and the year has at least four digits, so -5 becomes "-0005" and 10000
// becomes "+10000".
TEST(CivilDate, Texts) {
  const struct {
    GtfsDate date;
    std::string compact;
    std::string hyphenated;
  } cases[] = {
      {{2024, 1, 5}, "20240105", "2024-01-05"},
      {{12, 10, 30}, "00121030", "0012-10-30"},
      {{0, 1, 1}, "00000101", "0000-01-01"},
      {{9999, 12, 31}, "99991231", "9999-12-31"},
      // Outside 0..9999: an explicit sign and at least four digits.
      {{10000, 1, 6}, "+100000106", "+10000-01-06"},
      {{-1, 12, 31}, "-00011231", "-0001-12-31"},
      {{-5, 1, 2}, "-00050102", "-0005-01-02"},
      {kLast, "+21474836471231", "+2147483647-12-31"},
      {kFirst, "-21474836480101", "-2147483648-01-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_compact_date(c.date), c.compact);
    EXPECT_EQ(fmt_hyphenated_date(c.date), c.hyphenated);
  }
}

}  // namespace
}  // namespace orvel
