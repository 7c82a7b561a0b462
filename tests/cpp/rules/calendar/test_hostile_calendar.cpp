// Calendars from year 0 to year 9999 through the date rules: exact notices,
// whatever the length of the ranges.
#include <gtest/gtest.h>

#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

Members hostile_feed() {
  return {
      {"calendar.txt",
       "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
       "H1,1,0,0,0,0,0,0,00000101,99991231\n"    // every Monday of ten thousand years
       "H2,0,0,0,0,0,1,1,00000101,99991231\n"    // every weekend
       "H3,1,1,1,1,1,1,1,00000101,00001231\n"},  // every day of year 0
      {"calendar_dates.txt",
       "service_id,date,exception_type\n"
       "H1,20240603,2\nH1,20240610,2\n"
       "H2,20240601,2\nH2,20240602,2\nH2,20240608,2\nH2,20240609,2\nH2,20240615,2\nH2,20240616,2\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR,H1,T1\nR,H2,T2\nR,H3,T3\n"},
      // T3 stands for 5 trips.
      {"frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT3,06:00:00,06:50:00,600\n"},
  };
}

// The validation date of the tests is 2024-06-01.
TEST(HostileCalendar, DateRulesGiveTheirExactNotices) {
  const TextFeed loaded = load_text_feed(hostile_feed());
  const auto run = [&](const char* rule, const Settings& settings = {}) {
    return run_rule(rule_by_id(rule), loaded.feed, settings);
  };
  expect_notices(run("expired_calendar"),
                 {{"expired_calendar", kWarning, "service dates are expired",
                   {{"csvRowNumber", 4u}, {"serviceId", "H3"}}}});
  // Year 0 carries 5 or 6 trips a day, every later day 1: the 30th largest
  // count is 6, the threshold 4, and the window is year 0.
  expect_notices(run("date_trips"),
                 {{"trip_coverage_not_active_for_next7_days", kWarning,
                   "trip coverage is not active for the next 7 days",
                   {{"currentDate", "20240601"}, {"serviceWindowStartDate", "00000101"},
                    {"serviceWindowEndDate", "00001231"}}}});
  const auto gap = [](const char* service, const char* start, const char* end, std::int64_t days) {
    return Expected{"big_gap_in_service", kInfo,
                    "service has a gap of more than 13 days between active dates",
                    {{"serviceId", service}, {"gapStartDate", start}, {"gapEndDate", end},
                     {"gapDurationDays", days}}};
  };
  const auto far = [](const char* service, const char* end) {
    return Expected{"service_extends_far_in_the_future", kInfo,
                    "service end date is more than two years in the future",
                    {{"serviceId", service}, {"serviceWindowEndDate", end}}};
  };
  expect_notices(run("service_windows_v8"),
                 {gap("H1", "2024-05-27", "2024-06-17", 20), far("H1", "9999-12-27"),
                  gap("H2", "2024-05-26", "2024-06-22", 26), far("H2", "9999-12-26")});
  expect_notices(run("google_service_gap", {.google = true}),
                 {{"too_many_days_without_service", kWarning,
                   "Reference: https://developers.google.com/transit/gtfs/guides/"
                   "static-errors-warnings#too_many_days_without_service_1",
                   {{"firstDate", "2024-05-27"}, {"nextDate", "2024-06-17"}}}});
}

}  // namespace
}  // namespace orvel
