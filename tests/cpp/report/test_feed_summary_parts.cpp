// The pieces of the feed summary that take plain values: language names and
// the service dates of one service.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "report/feed_summary.hpp"

namespace orvel {
namespace {

TEST(ReportLanguageName, TwoLetterPrefixOrTheTrimmedTag) {
  struct Case {
    std::string tag;
    const char* name;
  };
  const Case cases[] = {
      {"en", "English"},
      {"en-US", "English"},
      {"EN", "English"},
      {"pt_BR", "Portuguese"},
      {"zh-Hant-TW", "Chinese"},
      {"lb", "Luxembourgish"},
      {"zu", "Zulu"},
      {"yo", "Yoruba"},
      {"no", "Norwegian"},
      {"  fr-CA\xe2\x80\x83", "French"},      // Unicode white space trimmed (EM SPACE)
      {"yue", "yue"},                        // three letters: never looked up
      {"xx-YY", "xx-YY"},                    // unknown prefix: the tag unchanged
      {"Xx_yy", "Xx_yy"},
      {" \t\xc2\xa0 ", ""},                  // blank
      {"", ""},
      {"-en", "-en"},                        // empty prefix
      {"e", "e"},
      {"\xc3\xa9n", "\xc3\xa9n"},            // three bytes: not looked up
      {"nb", "nb"},                          // not in the table
      {"\xe2\x80\x8b" "en", "\xe2\x80\x8b" "en"},  // ZERO WIDTH SPACE is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(language_name(c.tag), c.name) << c.tag;
}

TEST(ReportLanguageName, EveryTableEntry) {
  const char* const table[][2] = {
      {"en", "English"},     {"fr", "French"},     {"es", "Spanish"},    {"de", "German"},
      {"it", "Italian"},     {"pt", "Portuguese"}, {"ru", "Russian"},    {"zh", "Chinese"},
      {"ja", "Japanese"},    {"ko", "Korean"},     {"ar", "Arabic"},     {"nl", "Dutch"},
      {"sv", "Swedish"},     {"no", "Norwegian"},  {"da", "Danish"},     {"fi", "Finnish"},
      {"pl", "Polish"},      {"cs", "Czech"},      {"el", "Greek"},      {"tr", "Turkish"},
      {"he", "Hebrew"},      {"hi", "Hindi"},      {"vi", "Vietnamese"}, {"th", "Thai"},
      {"id", "Indonesian"},  {"ms", "Malay"},      {"uk", "Ukrainian"},  {"ro", "Romanian"},
      {"hu", "Hungarian"},   {"bg", "Bulgarian"},  {"hr", "Croatian"},   {"sk", "Slovak"},
      {"sl", "Slovenian"},   {"sr", "Serbian"},    {"ca", "Catalan"},    {"et", "Estonian"},
      {"lt", "Lithuanian"},  {"lv", "Latvian"},    {"ga", "Irish"},      {"is", "Icelandic"},
      {"mk", "Macedonian"},  {"sq", "Albanian"},   {"sw", "Swahili"},    {"fa", "Persian"},
      {"ur", "Urdu"},        {"bn", "Bengali"},    {"ta", "Tamil"},      {"te", "Telugu"},
      {"ml", "Malayalam"},   {"mr", "Marathi"},    {"gu", "Gujarati"},   {"pa", "Punjabi"},
      {"ne", "Nepali"},      {"si", "Sinhala"},    {"km", "Khmer"},      {"lo", "Lao"},
      {"my", "Burmese"},     {"mn", "Mongolian"},  {"uz", "Uzbek"},      {"kk", "Kazakh"},
      {"az", "Azerbaijani"}, {"ka", "Georgian"},   {"hy", "Armenian"},   {"af", "Afrikaans"},
      {"am", "Amharic"},     {"eu", "Basque"},     {"be", "Belarusian"}, {"bs", "Bosnian"},
      {"cy", "Welsh"},       {"gl", "Galician"},   {"ky", "Kyrgyz"},     {"lb", "Luxembourgish"},
      {"mi", "Maori"},       {"ps", "Pashto"},     {"sm", "Samoan"},     {"so", "Somali"},
      {"tg", "Tajik"},       {"tk", "Turkmen"},    {"tt", "Tatar"},      {"xh", "Xhosa"},
      {"yo", "Yoruba"},      {"zu", "Zulu"},
  };
  static_assert(std::size(table) == 82);
  for (const auto& row : table) {
    EXPECT_EQ(language_name(row[0]), row[1]) << row[0];
    EXPECT_EQ(language_name(std::string(row[0]) + "-X"), row[1]) << row[0];
  }
}

// ---- service dates --------------------------------------------------------

using std::chrono::days;
using std::chrono::sys_days;

GtfsDate date_of(sys_days d) {
  const std::chrono::year_month_day ymd(d);
  return GtfsDate{int(ymd.year()), static_cast<std::uint8_t>(unsigned(ymd.month())),
                  static_cast<std::uint8_t>(unsigned(ymd.day()))};
}

sys_days days_of(const GtfsDate& d) {
  return sys_days(std::chrono::year_month_day(std::chrono::year(d.year), std::chrono::month(d.month),
                                              std::chrono::day(d.day)));
}

GtfsDate ymd(int y, int m, int d) {
  return GtfsDate{y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

// Day by day, as the dates are defined: every weekly date into a set, then
// the exceptions in order.
std::optional<ServiceDateRange> reference_service_dates(const Calendar* c,
                                                        const std::vector<CalendarDate>& ex) {
  const GtfsDate sentinel = ymd(1970, 1, 1);
  std::set<GtfsDate> dates;
  if (c != nullptr && c->start_date != sentinel && c->end_date != sentinel) {
    const BinaryFlag flags[7] = {c->sunday,   c->monday, c->tuesday, c->wednesday,
                                 c->thursday, c->friday, c->saturday};
    const sys_days end = std::max(days_of(c->start_date), days_of(c->end_date));
    for (sys_days d = days_of(c->start_date); d <= end; d += days(1)) {
      if (flags[std::chrono::weekday(d).c_encoding()] == BinaryFlag::One) dates.insert(date_of(d));
    }
  }
  for (const CalendarDate& cd : ex) {
    if (cd.date == sentinel) continue;
    if (cd.exception_type == ExceptionType::Added) dates.insert(cd.date);
    if (cd.exception_type == ExceptionType::Removed) dates.erase(cd.date);
  }
  if (dates.empty()) return std::nullopt;
  return ServiceDateRange{*dates.begin(), *dates.rbegin()};
}

std::optional<ServiceDateRange> service_dates(const Calendar* c,
                                              const std::vector<CalendarDate>& ex) {
  std::vector<const CalendarDate*> refs;
  for (const CalendarDate& cd : ex) refs.push_back(&cd);
  return compute_service_dates(c, refs);
}

Calendar calendar(GtfsDate start, GtfsDate end, unsigned mask_mon_to_sun) {
  Calendar c;
  BinaryFlag* flags[7] = {&c.monday, &c.tuesday,  &c.wednesday, &c.thursday,
                          &c.friday, &c.saturday, &c.sunday};
  for (unsigned i = 0; i < 7; ++i) {
    *flags[i] = (mask_mon_to_sun >> i) & 1u ? BinaryFlag::One : BinaryFlag::Zero;
  }
  c.start_date = start;
  c.end_date = end;
  return c;
}

CalendarDate exception(GtfsDate d, ExceptionType t) {
  CalendarDate cd;
  cd.date = d;
  cd.exception_type = t;
  return cd;
}

TEST(ReportServiceDates, FixedCases) {
  const auto added = ExceptionType::Added;
  const auto removed = ExceptionType::Removed;
  // Mondays of January 2024 and an added 2024-02-10.
  Calendar mondays = calendar(ymd(2024, 1, 1), ymd(2024, 1, 31), 1);
  EXPECT_EQ(service_dates(&mondays, {exception(ymd(2024, 2, 10), added)}),
            (ServiceDateRange{ymd(2024, 1, 1), ymd(2024, 2, 10)}));
  EXPECT_EQ(service_dates(&mondays, {}), (ServiceDateRange{ymd(2024, 1, 1), ymd(2024, 1, 29)}));
  // Removing the first and the last Monday narrows the range.
  EXPECT_EQ(service_dates(&mondays, {exception(ymd(2024, 1, 1), removed),
                                     exception(ymd(2024, 1, 29), removed)}),
            (ServiceDateRange{ymd(2024, 1, 8), ymd(2024, 1, 22)}));
  // "1" then "2" leaves the date absent; "2" then "1" leaves it present.
  EXPECT_EQ(service_dates(nullptr, {exception(ymd(2024, 3, 3), added),
                                    exception(ymd(2024, 3, 3), removed)}),
            std::nullopt);
  EXPECT_EQ(service_dates(nullptr, {exception(ymd(2024, 3, 3), removed),
                                    exception(ymd(2024, 3, 3), added)}),
            (ServiceDateRange{ymd(2024, 3, 3), ymd(2024, 3, 3)}));
  // Another exception value changes nothing.
  EXPECT_EQ(service_dates(nullptr, {exception(ymd(2024, 3, 3), added),
                                    exception(ymd(2024, 3, 3), ExceptionType::Other)}),
            (ServiceDateRange{ymd(2024, 3, 3), ymd(2024, 3, 3)}));
  // End before start: only the start date, when its weekday runs.
  Calendar backwards = calendar(ymd(2024, 1, 1), ymd(2023, 6, 1), 0x7F);
  EXPECT_EQ(service_dates(&backwards, {}), (ServiceDateRange{ymd(2024, 1, 1), ymd(2024, 1, 1)}));
  Calendar backwards_tue = calendar(ymd(2024, 1, 1), ymd(2023, 6, 1), 2);
  EXPECT_EQ(service_dates(&backwards_tue, {}), std::nullopt);
  // 1970-01-01 as start or end: no weekly date; as an exception: ignored.
  Calendar from_sentinel = calendar(ymd(1970, 1, 1), ymd(2024, 1, 1), 0x7F);
  EXPECT_EQ(service_dates(&from_sentinel, {}), std::nullopt);
  Calendar to_sentinel = calendar(ymd(1960, 1, 1), ymd(1970, 1, 1), 0x7F);
  EXPECT_EQ(service_dates(&to_sentinel, {exception(ymd(1970, 1, 1), added)}), std::nullopt);
  // The widest range is cheap and exact.
  Calendar widest = calendar(ymd(1, 1, 1), ymd(9999, 12, 31), 1u << 6);  // Sundays
  EXPECT_EQ(service_dates(&widest, {}), (ServiceDateRange{ymd(1, 1, 7), ymd(9999, 12, 26)}));
}

TEST(ReportServiceDates, MatchesTheDayByDayReferenceOnRandomCalendars) {
  std::mt19937 rng(20240501);
  const sys_days base = days_of(ymd(2024, 1, 1));
  auto random_date = [&](int span) { return date_of(base + days(int(rng() % span))); };
  for (int round = 0; round < 4000; ++round) {
    std::optional<Calendar> cal;
    if (rng() % 5 != 0) {
      GtfsDate start = random_date(60);
      GtfsDate end = random_date(60);
      if (rng() % 15 == 0) start = ymd(1970, 1, 1);
      if (rng() % 15 == 0) end = ymd(1970, 1, 1);
      cal = calendar(start, end, rng() % 128);
    }
    std::vector<CalendarDate> ex;
    const int n = int(rng() % 8);
    for (int i = 0; i < n; ++i) {
      const unsigned t = rng() % 5;
      const ExceptionType type = t < 2 ? ExceptionType::Added
                                 : t < 4 ? ExceptionType::Removed
                                         : ExceptionType::Other;
      ex.push_back(exception(rng() % 20 == 0 ? ymd(1970, 1, 1) : random_date(70), type));
    }
    const Calendar* c = cal ? &*cal : nullptr;
    ASSERT_EQ(service_dates(c, ex), reference_service_dates(c, ex)) << "round " << round;
  }
}

}  // namespace
}  // namespace orvel
