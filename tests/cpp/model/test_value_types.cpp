/*
 * Tests the parsers and formatters for dates, times and colors. Each parser trims the input, then
 * returns a result whose ok() tells success. On failure, fmt_gtfs_value_error gives "invalid
 * <kind> format: <text>" when the text has the wrong shape, or "invalid <kind> value: <text>" when
 * it reads but is out of range. The text in the message is the input as passed in, untrimmed.
 */
#include "model/value_types.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace orvel;

TEST(ParseGtfsDate, AcceptsRealDatesAfterTrimming) {
  struct Case {
    std::string in;
    GtfsDate out;
  };
  // Year 0 is divisible by 400, so February 29 is valid in it, as in 2000.
  const Case cases[] = {
      {"20240229", {2024, 2, 29}},
      {"20000229", {2000, 2, 29}},
      {"00000229", {0, 2, 29}},  // year 0 is a leap year
      {"00000101", {0, 1, 1}},
      {"99991231", {9999, 12, 31}},
      {" 20240131\t", {2024, 1, 31}},
      {"\xC2\xA0" "20241130" "\xE3\x80\x80", {2024, 11, 30}},
  };
  for (const auto& c : cases) {
    auto r = parse_gtfs_date(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
}

TEST(ParseGtfsDate, RejectsWithFormatOrValueErrorCarryingTheUntrimmedText) {
  struct Case {
    std::string in;
    std::string message;
  };
  // 1900 is divisible by 100 but not by 400, so it has no February 29. The spaces around "
  // 2024-01-01 " stay in the message. U+FEFF is not whitespace, so it survives trimming and makes
  // the text non-numeric.
  const Case cases[] = {
      {"20230229", "invalid date value: 20230229"},
      {"19000229", "invalid date value: 19000229"},
      {"20241301", "invalid date value: 20241301"},
      {"20240001", "invalid date value: 20240001"},
      {"20240100", "invalid date value: 20240100"},
      {"20240431", "invalid date value: 20240431"},
      {" 2024-01-01 ", "invalid date format:  2024-01-01 "},
      {"2024011", "invalid date format: 2024011"},
      {"202401011", "invalid date format: 202401011"},
      {"2024O101", "invalid date format: 2024O101"},
      {"2024010\xEF\xBC\x91", "invalid date format: 2024010\xEF\xBC\x91"},  // full-width 1
      {"+2024010", "invalid date format: +2024010"},
      {"", "invalid date format: "},
      {"\xEF\xBB\xBF" "20240101", "invalid date format: \xEF\xBB\xBF" "20240101"},
  };
  for (const auto& c : cases) {
    auto r = parse_gtfs_date(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(fmt_gtfs_value_error(r.error()), c.message);
  }
}

TEST(ParseGtfsDate, OrdersByYearThenMonthThenDay) {
  EXPECT_LT((GtfsDate{2023, 12, 31}), (GtfsDate{2024, 1, 1}));
  EXPECT_LT((GtfsDate{2024, 1, 31}), (GtfsDate{2024, 2, 1}));
  EXPECT_LT((GtfsDate{2024, 2, 1}), (GtfsDate{2024, 2, 2}));
}

TEST(ParseGtfsTime, AcceptsTimesPastMidnightAndSignedParts) {
  struct Case {
    std::string in;
    std::int32_t seconds;
  };
  // The total is hours*3600 + minutes*60 + seconds with no upper bound on hours: "+1:+2:+3" gives
  // 3600 + 120 + 3 = 3723. "596523:14:07" gives 2147482800 + 840 + 7 = 2147483647, the largest
  // signed 32-bit total.
  const Case cases[] = {
      {"25:00:00", 90000},       {"0:00:00", 0},          {"23:59:59", 86399},
      {"+1:+2:+3", 3723},        {"7:5:3", 25503},        {"-0:00:00", 0},
      {"00:-0:-0", 0},           {" 25:10:00\n", 90600},  {"0010:0001:0002", 36062},
      {"596523:14:07", 2147483647}, {"9:59:59", 35999},     {"99:59:59", 359999},
      {"00:00:00", 0},
  };
  for (const auto& c : cases) {
    auto r = parse_gtfs_time(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r->seconds, c.seconds) << c.in;
  }
}

TEST(ParseGtfsTime, RejectsWithFormatOrValueError) {
  struct Case {
    std::string in;
    std::string message;
  };
  // Minutes and seconds must stay below 60, and a negative part other than -0 is a value error
  // even when the total stays positive, as in 10:-5:00. 2147483648 does not fit one part, so it is
  // a format error. 2147483647 hours parses, and only its total is rejected.
  const Case cases[] = {
      {"24:60:00", "invalid time value: 24:60:00"},
      {"10:00:60", "invalid time value: 10:00:60"},
      {"9:60:00", "invalid time value: 9:60:00"},
      {"9:00:60", "invalid time value: 9:00:60"},
      {"1a:00:00", "invalid time format: 1a:00:00"},
      {"a:00:00", "invalid time format: a:00:00"},
      {"12:0a:00", "invalid time format: 12:0a:00"},
      {"12:00:0\xC3", "invalid time format: 12:00:0\xC3"},
      {"1::00:00", "invalid time format: 1::00:00"},
      {"-1:00:00", "invalid time value: -1:00:00"},
      {"10:-5:00", "invalid time value: 10:-5:00"},
      {"10:00:-1", "invalid time value: 10:00:-1"},
      // The 64-bit total passes the signed 32-bit range.
      {"596523:14:08", "invalid time value: 596523:14:08"},
      {"2147483647:00:00", "invalid time value: 2147483647:00:00"},
      {"10:00", "invalid time format: 10:00"},
      {"10:00:00:00", "invalid time format: 10:00:00:00"},
      {"10:00:00:", "invalid time format: 10:00:00:"},
      {"10:0a:00", "invalid time format: 10:0a:00"},
      {"10: 00:00", "invalid time format: 10: 00:00"},
      {":00:00", "invalid time format: :00:00"},
      {"+:00:00", "invalid time format: +:00:00"},
      {"--1:00:00", "invalid time format: --1:00:00"},
      {"2147483648:00:00", "invalid time format: 2147483648:00:00"},  // part overflows
      {"1_0:00:00", "invalid time format: 1_0:00:00"},
      {"", "invalid time format: "},
      {"  ", "invalid time format:   "},
  };
  for (const auto& c : cases) {
    auto r = parse_gtfs_time(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(fmt_gtfs_value_error(r.error()), c.message);
  }
}

TEST(ParseGtfsColor, AcceptsSixHexDigitsOfEitherCase) {
  struct Case {
    std::string in;
    std::uint32_t rgb;
  };
  const Case cases[] = {
      {"ff00aa", 0xFF00AA}, {"FF00AA", 0xFF00AA}, {" 00FF0a ", 0x00FF0A}, {"000000", 0},
  };
  for (const auto& c : cases) {
    auto r = parse_gtfs_color(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(r->rgb, c.rgb);
  }
  // A "#" prefix, five or seven digits, non-hex letters, an empty text or an inner space are all
  // format errors.
  for (std::string bad : {"#FF00AA", "FF00A", "FF00AA0", "GG0000", "", "FF 0AA"}) {
    auto r = parse_gtfs_color(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(fmt_gtfs_value_error(r.error()), "invalid color format: " + bad);
  }
}

TEST(FormatGtfsValues, TimeAndColorTexts) {
  struct Case {
    std::int32_t seconds;
    const char* text;
  };
  // -3661 is -1*3600 - 1*60 - 1, so every field reads -1. -5 has zero hours and minutes, so only
  // the seconds field is negative.
  const Case cases[] = {
      {0, "00:00:00"},       {25503, "07:05:03"},  {90600, "25:10:00"},
      {360000, "100:00:00"}, {2147483647, "596523:14:07"},
      // Negative totals: truncating signed division per field.
      {-3600, "-1:00:00"},   {-5, "00:00:-5"},     {-3661, "-1:-1:-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_gtfs_time(GtfsTime{c.seconds}), c.text);

  // Output is always six upper-case hex digits with leading zeros kept, whatever case the input
  // had.
  EXPECT_EQ(fmt_gtfs_color(parse_gtfs_color("ff00aa").value()), "FF00AA");
  EXPECT_EQ(fmt_gtfs_color(GtfsColor{0x00FF0A}), "00FF0A");
  EXPECT_EQ(fmt_gtfs_color(GtfsColor{0}), "000000");
}

}  // namespace
