// Days without any service (Google rules).
#include <gtest/gtest.h>

#include "rules/calendar/google_service_gap.hpp"
#include "../rule_test_support.hpp"
#include "calendar_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The message is a fixed reference string. firstDate and nextDate use the hyphenated form.
Expected gap(const char* first, const char* next) {
  return {"too_many_days_without_service", kWarning,
          "Reference: https://developers.google.com/transit/gtfs/guides/"
          "static-errors-warnings#too_many_days_without_service_1",
          {{"firstDate", first}, {"nextDate", next}}};
}

NoticeContainer run_google(const Members& members) {
  return run_rule("google_service_gap", members, {.google = true});
}

// Dates from all services are merged and each date is counted once. A notice is given for each
// pair of neighbouring dates 14 or more days apart. 2024-03-01 to 03-14 is 13 days, so it gives
// none. 03-14 to 03-28 is 14 days, so it gives one.
TEST(RuleGoogleServiceGap, FourteenDaysApartOrMore) {
  const Members members = {{"calendar_dates.txt", std::string(kDatesHeader) +
                                                      "A,20240301,1\n"
                                                      "B,20240314,1\n"   // 13 days: no notice
                                                      "A,20240328,1\n"   // 14 days
                                                      "B,20240417,1\n"   // 20 days
                                                      "B,20240517,1\n"   // 30 days
                                                      "A,20240517,1\n"}};  // counted once
  const NoticeContainer got = run_google(members);
  expect_notices(got, {gap("2024-03-14", "2024-03-28"), gap("2024-03-28", "2024-04-17"),
                       gap("2024-04-17", "2024-05-17")});
  for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  EXPECT_TRUE(run_rule("google_service_gap", members, {.google = false}).notices.empty());
}

// Only S's July row is used, so T's 2024-01-10 is followed next by 2024-07-01.
TEST(RuleGoogleServiceGap, LastCalendarRowOfAServiceReplacesTheEarlierOnes) {
  // S keeps only July to September; T's date in January then stands alone.
  expect_notices(run_google({{"calendar.txt", std::string(kCalendarHeader) +
                                                  "S,1,1,1,1,1,1,1,20240101,20240331\n"
                                                  "S,1,1,1,1,1,1,1,20240701,20240930\n"},
                             {"calendar_dates.txt", std::string(kDatesHeader) + "T,20240110,1\n"}}),
                 {gap("2024-01-10", "2024-07-01")});
  // A reversed last row leaves S without calendar days.
  expect_notices(run_google({{"calendar.txt", std::string(kCalendarHeader) +
                                                  "S,1,1,1,1,1,1,1,20240101,20240131\n"
                                                  "S,1,1,1,1,1,1,1,20240102,20240101\n"},
                             {"calendar_dates.txt", std::string(kDatesHeader) +
                                                        "T,20240101,1\nT,20240301,1\n"}}),
                 {gap("2024-01-01", "2024-03-01")});
}

// The empty service_id runs on Mondays in January 2024: the 1st, 8th, 15th, 22nd and 29th.
// Removing the 8th and 15th opens a 21-day gap. The 22nd to the 29th is only 7 days. The 29th to
// Y's 2024-03-01 is another gap.
TEST(RuleGoogleServiceGap, ExceptionsAndTheEmptyServiceId) {
  // A removal for a service without dates does nothing; dates of the empty
  // service_id count; removed weekly days open a gap.
  expect_notices(
      run_google({{"calendar.txt", std::string(kCalendarHeader) +
                                       ",1,0,0,0,0,0,0,20240101,20240131\n"},  // Mondays
                  {"calendar_dates.txt", std::string(kDatesHeader) +
                                             "X,20240110,2\n"
                                             ",20240108,2\n,20240115,2\n"
                                             "Y,20240301,1\n"}}),
      {gap("2024-01-01", "2024-01-22"), gap("2024-01-29", "2024-03-01")});
  // A single date has no neighbour, so there is no pair to report.
  EXPECT_TRUE(run_google({{"calendar_dates.txt", std::string(kDatesHeader) + "A,20240101,1\n"}})
                  .notices.empty());
  // An empty feed gives nothing.
  EXPECT_TRUE(run_google({}).notices.empty());
}

}  // namespace
}  // namespace orvel
