// Expired services.
#include <gtest/gtest.h>

#include "rules/calendar/expired_calendar.hpp"
#include "rules/rule_support.hpp"
#include "../rule_test_support.hpp"
#include "calendar_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Every expected notice of the rule has warning severity, the fixed message, and just two fields:
// the CSV row of the service and its id.
Expected expired(std::uint64_t row, const char* service) {
  return {"expired_calendar", kWarning, "service dates are expired",
          {{"csvRowNumber", row}, {"serviceId", service}}};
}

// The validation date of the tests is 2024-06-01, a Saturday.
TEST(RuleExpiredCalendar, LastActiveDayBeforeTheValidationDate) {
  // ACTIVE ends on the validation date itself, so it still runs and gives no notice. NEVER has no
  // active day and gives none either. The second ENDED row gives no second notice. REV keeps only
  // its start day, 2024-03-01. CUT loses its last two days to removals, so its last active day is
  // 2024-05-31. SAT has no weekly day, but an added date makes it active on 2024-06-01.
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) +
                           "ACTIVE,1,1,1,1,1,1,1,20240101,20240601\n"  // 2: ends on the date
                           "ENDED,1,1,1,1,1,1,1,20240101,20240531\n"   // 3: ended the day before
                           "NEVER,0,0,0,0,0,0,0,20200101,20201231\n"   // 4: no active day at all
                           "ENDED,1,1,1,1,1,1,1,20230101,20230131\n"   // 5: reported once, at row 3
                           "REV,0,0,0,0,1,0,0,20240301,20240101\n"     // 6: start day only, a Friday
                           "CUT,1,1,1,1,1,1,1,20240101,20240602\n"     // 7: last days removed
                           "SAT,0,0,0,0,0,0,0,20240101,20240101\n"},   // 8: added later date
      {"calendar_dates.txt", std::string(kDatesHeader) +
                                 "CUT,20240602,2\n"
                                 "CUT,20240601,2\n"
                                 "ONLY,20200101,1\n"    // no calendar row, calendar present: silent
                                 "SAT,20240601,1\n"}};
  // Notices come sorted by CSV row: 3, 6, 7.
  const NoticeContainer got = run_rule("expired_calendar", members);
  expect_notices(got, {expired(3, "ENDED"), expired(6, "REV"), expired(7, "CUT")});
  // Each notice must also match one of the notice kinds that are declared.
  for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// Without calendar rows, a service's last added date decides. Y's last date is 2024-01-02, since
// the removal on 2024-05-31 takes away a date it never had. X's last date is 2024-01-01. Each is
// reported at the first row where it appears.
TEST(RuleExpiredCalendar, CalendarLessFeedsReportOnlyWhenEveryServiceExpired) {
  const std::string dates = std::string(kDatesHeader) +
                            "Y,20240102,1\n"   // 2
                            "X,20231201,1\n"   // 3
                            "X,20240101,1\n"   // 4
                            "Y,20240531,2\n";  // 5: removes nothing
  // Both services ended before 2024-06-01, so both are reported.
  expect_notices(run_rule("expired_calendar", {{"calendar_dates.txt", dates}}),
                 {expired(2, "Y"), expired(3, "X")});
  // A header-only calendar.txt is calendar-less too.
  expect_notices(run_rule("expired_calendar",
                          {{"calendar.txt", kCalendarHeader}, {"calendar_dates.txt", dates}}),
                 {expired(2, "Y"), expired(3, "X")});
  // One service still running silences all.
  EXPECT_TRUE(run_rule("expired_calendar", {{"calendar_dates.txt", dates + "Z,20240601,1\n"}})
                  .notices.empty());
}

// The notice is checked against two inputs that have errors: a hyphenated date in calendar.txt,
// and a four-digit date in calendar_dates.txt.
TEST(RuleExpiredCalendar, SilentWhenACalendarFileHasErrors) {
  const std::string old_dates = std::string(kDatesHeader) + "X,20200101,1\n";
  // As a baseline, the same old date with no error gives exactly one notice.
  EXPECT_EQ(run_rule("expired_calendar", {{"calendar_dates.txt", old_dates}}).notices.size(), 1u);
  EXPECT_TRUE(run_rule("expired_calendar",
                       {{"calendar_dates.txt", old_dates},
                        {"calendar.txt", std::string(kCalendarHeader) +
                                             "A,1,1,1,1,1,1,1,2020-01-01,20201231\n"}})
                  .notices.empty());
  // Appending the malformed row to the same file is enough to make the rule return nothing.
  EXPECT_TRUE(run_rule("expired_calendar",
                       {{"calendar_dates.txt", old_dates + "X,2020,1\n"}})
                  .notices.empty());
}

// The records are built by hand with rows 7, 3 and 12, so the order of the notices can only come
// from sorting by row.
TEST(RuleExpiredCalendar, SortedByRowAndBuiltForAService) {
  // Row numbers out of file order (a state only a hand-built feed has).
  GtfsFeed feed = new_test_feed();
  auto& calendar = present(feed, feed.calendar, FeedFile::Calendar);
  // Each service runs on Mondays through 2020 only, so all three are expired.
  for (const auto& [id, row] : {std::pair{"A", 7u}, std::pair{"B", 3u}, std::pair{"C", 12u}}) {
    Calendar c;
    c.service_id = intern(feed, id);
    c.monday = BinaryFlag::One;
    c.start_date = GtfsDate{2020, 1, 1};
    c.end_date = GtfsDate{2020, 12, 31};
    add_record(calendar, c, row);
  }
  expect_notices(run_rule(rule_by_id("expired_calendar"), feed),
                 {expired(3, "B"), expired(7, "A"), expired(12, "C")});
  // The notice builder, called directly, produces the same shape as the helper above.
  expect_notice(expired_calendar_notice(9, "S1"), expired(9, "S1"));
}

// With no date set, the rule compares against the current UTC date. A service that ended yesterday
// is reported. One that ends today is not.
TEST(RuleExpiredCalendar, UnsetValidationDateIsTodayInUtc) {
  const GtfsDate today = today_utc();
  const std::string yesterday = rules::fmt_compact_date(*rules::add_days(today, -1));
  const std::string today_text = rules::fmt_compact_date(today);
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) + "OLD,1,1,1,1,1,1,1,20000101," + yesterday +
                           "\nNOW,1,1,1,1,1,1,1,20000101," + today_text + "\n"}};
  expect_notices(run_rule("expired_calendar", members, {.date = std::nullopt}),
                 {expired(2, "OLD")});
}

}  // namespace
}  // namespace orvel
