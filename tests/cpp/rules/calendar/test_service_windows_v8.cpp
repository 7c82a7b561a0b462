// Service windows: gaps, far ends, future services and the feed validity
// period.
#include <gtest/gtest.h>

#include "rules/calendar/service_windows_v8.hpp"
#include "../rule_test_support.hpp"
#include "calendar_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The helper sets gapDurationDays to the count of days strictly between the two active dates.
Expected big_gap(const char* service, const char* start, const char* end, std::int64_t days) {
  return {"big_gap_in_service", kInfo, "service has a gap of more than 13 days between active dates",
          {{"serviceId", service}, {"gapStartDate", start}, {"gapEndDate", end},
           {"gapDurationDays", days}}};
}

// The helper takes the end date in hyphenated form.
Expected far_future(const char* service, const char* end) {
  return {"service_extends_far_in_the_future", kInfo,
          "service end date is more than two years in the future",
          {{"serviceId", service}, {"serviceWindowEndDate", end}}};
}

Expected future_calendar(const char* start, const char* today) {
  return {"future_calendar", kInfo, "all services in the feed start in the future",
          {{"minServiceStartDate", start}, {"currentDate", today}}};
}

Expected outside_feed_period(const char* service, const char* start, const char* end,
                             std::int64_t before, std::int64_t after) {
  return {"service_window_outside_feed_period", kInfo,
          "service window is not covered by the feed validity period",
          {{"serviceId", service}, {"serviceWindowStartDate", start}, {"serviceWindowEndDate", end},
           {"daysBeforeFeedStart", before}, {"daysAfterFeedEnd", after}}};
}

Expected beyond_window(const char* feed_start, const char* feed_end, const char* start,
                       const char* end) {
  return {"feed_valid_beyond_total_service_window", kInfo,
          "feed validity extends more than 14 days beyond its service window",
          {{"feedStartDate", feed_start}, {"feedEndDate", feed_end},
           {"serviceWindowStartDate", start}, {"serviceWindowEndDate", end}}};
}

// Unlike the other helpers, this one takes both dates in compact YYYYMMDD form.
Expected future_feed(const char* start, const char* today) {
  return {"future_feed", kInfo, "feed_info indicates that the feed covers the future only",
          {{"feedStartDate", start}, {"currentDate", today}}};
}

// Fails the test for any notice that matches none of the declared notice kinds.
void expect_declared(const NoticeContainer& c) {
  for (const ValidationNotice& n : c.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// The validation date of the tests is 2024-06-01.
TEST(RuleServiceWindows, GapsThenFarEndPerCalendarService) {
  // A, B and C have no weekly days, so only their added dates count. A's dates are 14 days apart,
  // which is 13 days between, so no gap. B's 03-01 to 03-16 gives 14 days between. C ends exactly
  // 730 days ahead and is not reported. B ends 731 days ahead and is. MON's removals leave
  // 2024-01-08 and 02-05, which gives 27 days between.
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) +
                           "A,0,0,0,0,0,0,0,20240101,20240101\n"
                           "B,0,0,0,0,0,0,0,20240101,20240101\n"
                           "C,0,0,0,0,0,0,0,20240101,20240101\n"
                           "MON,1,0,0,0,0,0,0,20240101,20240331\n"
                           "REV,1,1,1,1,1,1,1,20240302,20240301\n"},  // adds nothing
      {"calendar_dates.txt", std::string(kDatesHeader) +
                                 "A,20240301,1\nA,20240315,1\n"  // 14 days apart: no gap
                                 "B,20240301,1\nB,20240316,1\nB,20240401,1\nB,20260602,1\n"
                                 "C,20260601,1\n"                // exactly 730 days ahead
                                 "MON,20240115,2\nMON,20240122,2\nMON,20240129,2\n"
                                 "ONLY,20240101,1\nONLY,20240301,1\n"}};  // not a calendar service
  const NoticeContainer got = run_rule("service_windows_v8", members);
  // For each service, its gaps come first and then its far-end notice.
  expect_notices(got, {big_gap("B", "2024-03-01", "2024-03-16", 14),
                       big_gap("B", "2024-03-16", "2024-04-01", 15),
                       big_gap("B", "2024-04-01", "2026-06-02", 791),
                       far_future("B", "2026-06-02"),
                       big_gap("MON", "2024-01-08", "2024-02-05", 27)});
  expect_declared(got);
}

// The trips name T2, NONE, T1, T2 and DATES in that order. NONE has no service, so it gets no
// window. UNUSED has no trips and gets no window either. The feed period runs from 2024-06-10 to
// 2024-06-30.
TEST(RuleServiceWindows, TripWindowsAgainstTodayAndTheFeedPeriod) {
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) +
                           "T1,1,1,1,1,1,1,1,20240705,20240710\n"
                           "T2,1,1,1,1,1,1,1,20240609,20240630\n"
                           "UNUSED,1,1,1,1,1,1,1,20240101,20240102\n"},
      {"calendar_dates.txt", std::string(kDatesHeader) + "DATES,20240605,1\n"},
      {"trips.txt", std::string(kTripsHeader) +
                        "R,T2,a\nR,NONE,b\nR,T1,c\nR,T2,d\nR,DATES,e\n"},
      {"feed_info.txt", std::string(kFeedInfoHeader) + "P,https://p.example,en,20240610,20240630\n"}};
  // future_calendar takes the earliest window start, which is DATES's 2024-06-05. T2 starts 1 day
  // before the feed period starts. T1 ends 10 days after the feed period ends. DATES lies 5 days
  // before the feed period starts.
  const NoticeContainer got = run_rule("service_windows_v8", members);
  // Windows in the order of the services' first trips; a service known only
  // from calendar_dates.txt has one too.
  expect_notices(got, {future_calendar("2024-06-05", "2024-06-01"),
                       outside_feed_period("T2", "2024-06-09", "2024-06-30", 1, 0),
                       outside_feed_period("T1", "2024-07-05", "2024-07-10", 0, 10),
                       outside_feed_period("DATES", "2024-06-05", "2024-06-05", 5, 0),
                       future_feed("20240610", "20240601")});
  expect_declared(got);
}

// A feed start 14 days before the window (04-17), or a feed end 14 days after it (06-14), is still
// within bounds. 04-16 and 06-15 are 15 days out and give the notice.
TEST(RuleServiceWindows, FeedPeriodBeyondTheTotalWindow) {
  struct Case {
    const char* feed_start;
    const char* feed_end;
    bool beyond;
  };
  // The window is 2024-05-01 to 2024-05-31.
  const std::vector<Case> cases = {{"20240501", "20240531", false},
                                   {"20240417", "20240614", false},  // 14 days on both sides
                                   {"20240416", "20240531", true},
                                   {"20240501", "20240615", true},
                                   {"20240416", "20240615", true}};  // both sides: one notice
  // SCOPED_TRACE labels any failure with the feed period of the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feed_start) + "-" + c.feed_end);
    const Members members = {
        {"calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,20240501,20240531\n"},
        {"trips.txt", std::string(kTripsHeader) + "R,S,a\n"},
        {"feed_info.txt", std::string(kFeedInfoHeader) + "P,https://p.example,en," + c.feed_start +
                              "," + c.feed_end + "\n"}};
    const NoticeContainer got = run_rule("service_windows_v8", members);
    std::vector<Expected> want;
    if (c.beyond) {
      // Turns a compact date such as 20240416 into 2024-04-16, the form the notice uses for the
      // feed dates.
      const auto hyphen = [](std::string d) { return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6); };
      const std::string start = hyphen(c.feed_start);
      const std::string end = hyphen(c.feed_end);
      want.push_back(beyond_window(start.c_str(), end.c_str(), "2024-05-01", "2024-05-31"));
    }
    expect_notices(got, want);
  }
}

TEST(RuleServiceWindows, FeedInfoReadings) {
  // Coverage uses only the first feed_info row, and only with both dates;
  // the future-feed test takes the earliest start of all rows.
  const Members base = {
      {"calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,20240501,20240531\n"},
      {"trips.txt", std::string(kTripsHeader) + "R,S,a\n"}};
  // The first row has no end date, so no coverage check runs, even though the second row's 2020
  // period would miss the window. The earliest start, 2020-01-01, is in the past, so there is no
  // future-feed notice either.
  Members first_without_end = base;
  first_without_end.emplace_back("feed_info.txt", std::string(kFeedInfoHeader) +
                                                      "P,https://p.example,en,20300101,\n"
                                                      "P,https://p.example,en,20200101,20200102\n");
  EXPECT_TRUE(run_rule("service_windows_v8", first_without_end).notices.empty());
  // The first row's empty start is skipped. 2024-06-02 is the earliest start and it lies after
  // 2024-06-01.
  Members future = base;
  future.emplace_back("feed_info.txt", std::string(kFeedInfoHeader) +
                                           "P,https://p.example,en,,\n"
                                           "P,https://p.example,en,20240602,\n");
  expect_notices(run_rule("service_windows_v8", future), {future_feed("20240602", "20240601")});
  // Without a trip window the future-feed test still runs.
  Members no_trips = {{"feed_info.txt", std::string(kFeedInfoHeader) +
                                            "P,https://p.example,en,20240602,20240603\n"}};
  expect_notices(run_rule("service_windows_v8", no_trips), {future_feed("20240602", "20240601")});
}

}  // namespace
}  // namespace orvel
