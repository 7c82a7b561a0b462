// Calendar consistency rules: ranges out of order, repeated service dates,
// rows without weekdays.
#include <gtest/gtest.h>

#include "rules/calendar/calendar.hpp"
#include "../rule_test_support.hpp"
#include "calendar_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The expected notice for a calendar.txt row whose start_date is after its end_date. Row numbers
// count the header as row 1, so the first data row is 2.
Expected range_out_of_order(std::uint64_t row, const char* service, const char* start,
                            const char* end) {
  return {"start_and_end_range_out_of_order", kError, "calendar start_date must be <= end_date",
          {{"csvRowNumber", row}, {"endFieldName", "end_date"}, {"endValue", end},
           {"entityId", service}, {"filename", "calendar.txt"}, {"startFieldName", "start_date"},
           {"startValue", start}}};
}

// The expected notice for a repeated service_id/date pair: new_row is the repeat, old_row is the
// row that pair first appeared on.
Expected duplicate(const char* service, const char* date, std::uint64_t new_row,
                   std::uint64_t old_row) {
  return {"duplicate_key", kError, "duplicate service_id/date in calendar_dates",
          {{"fieldName1", "service_id"}, {"fieldName2", "date"}, {"fieldValue1", service},
           {"fieldValue2", date}, {"filename", "calendar_dates.txt"},
           {"newCsvRowNumber", new_row}, {"oldCsvRowNumber", old_row}}};
}

// Both range notices come before the duplicates. Row 2 starts WK/20240105; row 3 repeats it even
// though its exception_type differs, and row 5 also names row 2, not row 3. The empty ids on rows
// 6 and 7 are never flagged, and OTHER on the same date is a different key.
TEST(RuleCalendarBasic, RangesFirstThenDuplicatesAgainstTheFirstRow) {
  const NoticeContainer got = run_rule(
      "calendar_basic",
      {{"calendar.txt", std::string(kCalendarHeader) +
                            "SAME,1,1,1,1,1,0,0,20240301,20240301\n"   // equal dates: in order
                            "REV,1,1,1,1,1,0,0,20240302,20240301\n"    // one day backwards
                            ",1,1,1,1,1,0,0,20240310,20240101\n"},     // empty id still checked
       {"calendar_dates.txt", std::string(kDatesHeader) +
                                  "WK,20240105,1\n"
                                  "WK,20240105,2\n"    // added and removed: still a repeat
                                  "WK,20240106,1\n"
                                  "WK,20240105,1\n"    // names row 2 again
                                  ",20240107,1\n"
                                  ",20240107,1\n"      // empty ids are never compared
                                  "OTHER,20240105,1\n"}});
  expect_notices(got, {range_out_of_order(3, "REV", "20240302", "20240301"),
                       range_out_of_order(4, "", "20240310", "20240101"),
                       duplicate("WK", "20240105", 3, 2), duplicate("WK", "20240105", 5, 2)});
  // Each notice is also checked against its declared kind.
  for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// The duplicate check runs on calendar_dates.txt alone; exception_type 3 does not stop the repeat
// from being reported.
TEST(RuleCalendarBasic, DuplicatesWithoutCalendarFile) {
  expect_notices(run_rule("calendar_basic", {{"calendar_dates.txt", std::string(kDatesHeader) +
                                                                        "S,20240105,1\n"
                                                                        "S,20240105,3\n"}}),
                 {duplicate("S", "20240105", 3, 2)});
}

// Both rules read the same files. Only service_never_active accepts an added date as a rescue, so
// ADDED appears under the weekday rule alone. The empty-id row is reported only by
// service_never_active, the ODD row by neither, and the repeated NONE id is judged row by row.
TEST(RuleServiceWeekdays, AllClearRowsWithAndWithoutAddedDates) {
  const std::string calendar = std::string(kCalendarHeader) +
                               "NONE,0,0,0,0,0,0,0,20240101,20240131\n"        // no weekday, no date
                               "ADDED,0,0,0,0,0,0,0,20240101,20240131\n"       // rescued by an added date
                               "REMOVED,0,0,0,0,0,0,0,20240101,20240131\n"     // a removal rescues nothing
                               "ODD,0,0,0,0,0,0,x,20240101,20240131\n"         // one unrecognised flag
                               ",0,0,0,0,0,0,0,20240101,20240131\n"            // empty id
                               "NONE,0,0,0,0,0,0,0,20240201,20240228\n"        // repeated id
                               "RUNS,1,0,0,0,0,0,0,20240101,20240131\n";
  const std::string dates = std::string(kDatesHeader) +
                            "ADDED,20240110,1\n"
                            "REMOVED,20240110,2\n"
                            "ODD,20240110,3\n";
  const Members members = {{"calendar.txt", calendar}, {"calendar_dates.txt", dates}};
  const auto never_active = [](std::uint64_t row, const char* service) {
    return Expected{"service_never_active", kWarning,
                    "calendar row has no active weekdays and no added dates in calendar_dates.txt",
                    {{"csvRowNumber", row}, {"filename", "calendar.txt"}, {"serviceId", service}}};
  };
  const auto no_weekday = [](std::uint64_t row, const char* service) {
    return Expected{"service_has_no_active_day_of_the_week", kWarning,
                    "service is not active on any day of the week",
                    {{"csvRowNumber", row}, {"serviceId", service}}};
  };
  expect_notices(run_rule("service_never_active", members),
                 {never_active(2, "NONE"), never_active(4, "REMOVED"), never_active(6, ""),
                  never_active(7, "NONE")});
  expect_notices(run_rule("service_has_no_active_day_of_the_week", members),
                 {no_weekday(2, "NONE"), no_weekday(3, "ADDED"), no_weekday(4, "REMOVED"),
                  no_weekday(7, "NONE")});

  // An added row with an empty service_id rescues the empty-id row.
  const Members empty_added = {{"calendar.txt", std::string(kCalendarHeader) +
                                                    ",0,0,0,0,0,0,0,20240101,20240131\n"},
                               {"calendar_dates.txt", std::string(kDatesHeader) + ",20240110,1\n"}};
  // An empty id in calendar_dates.txt matches an empty id in calendar.txt.
  EXPECT_TRUE(run_rule("service_never_active", empty_added).notices.empty());
}

// Neither rule reports anything when calendar.txt is missing or has only its header.
TEST(RuleServiceWeekdays, NothingWithoutCalendarRows) {
  for (const Members& members :
       {Members{{"calendar_dates.txt", std::string(kDatesHeader) + "S,20240110,2\n"}},
        Members{{"calendar.txt", kCalendarHeader}}}) {
    EXPECT_TRUE(run_rule("service_never_active", members).notices.empty());
    EXPECT_TRUE(run_rule("service_has_no_active_day_of_the_week", members).notices.empty());
  }
}

}  // namespace
}  // namespace orvel
