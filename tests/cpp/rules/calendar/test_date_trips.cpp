// Trip coverage of the validation date and the seven days after it.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "engine/validate.hpp"
#include "rules/calendar/date_trips.hpp"
#include "../../load/test_load_support.hpp"
#include "../rule_test_support.hpp"
#include "calendar_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using orvel::testing_support::TempDir;


Expected not_covered(const char* today, const char* start, const char* end) {
  return {"trip_coverage_not_active_for_next7_days", kWarning,
          "trip coverage is not active for the next 7 days",
          {{"currentDate", today}, {"serviceWindowStartDate", start},
           {"serviceWindowEndDate", end}}};
}

Members every_day(const char* start, const char* end, const std::string& trips = "R,S,T1\n") {
  return {{"calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1," + start + "," + end + "\n"},
          {"trips.txt", kTripsHeader + trips}};
}

// The validation date of the tests is 2024-06-01.
TEST(RuleDateTrips, WindowAgainstTodayAndTheNextSevenDays) {
  struct Case {
    const char* start;
    const char* end;
    bool notice;
  };
  const std::vector<Case> cases = {
      {"20240522", "20240701", false},
      {"20240522", "20240607", true},   // ends six days after today
      {"20240522", "20240608", false},  // ends seven days after today
      {"20240601", "20240608", false},  // starts today
      {"20240602", "20300101", true},   // starts tomorrow
      {"20240601", "20240601", true},   // a single day never reaches today + 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end);
    const NoticeContainer got = run_rule("date_trips", every_day(c.start, c.end));
    if (!c.notice) {
      EXPECT_TRUE(got.notices.empty());
      continue;
    }
    expect_notices(got, {not_covered("20240601", c.start, c.end)});
    for (const ValidationNotice& n : got.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

TEST(RuleDateTrips, ReferenceThresholdAndWindow) {
  // June 2024: weekdays carry 8 + 2 = 10 trips, weekend days 2. Of n = 30
  // days the one at index 27 of the sorted counts is 10, so the threshold is
  // 7: the window runs from the first to the last weekday, and the weekends
  // inside it do not cut it.
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) +
                           "WD,1,1,1,1,1,0,0,20240601,20240630\n"
                           "ALL,1,1,1,1,1,1,1,20240601,20240630\n"},
      {"trips.txt", std::string(kTripsHeader) + "R,WD,T1\nR,ALL,T2\nR,ALL,T3\n"},
      {"frequencies.txt", std::string(kFrequenciesHeader) + "T1,06:00:00,07:00:00,600\n"
                                                            "T1,07:00:00,08:00:00,1800\n"}};
  expect_notices(run_rule("date_trips", members), {not_covered("20240601", "20240603", "20240628")});
}

TEST(RuleDateTrips, WhichTripsAndDatesCount) {
  // Trips count with or without stop times and once per record. A removed
  // date carries none of the service's trips; an added one gives a service
  // dates.
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,20240520,20240630\n"},
      {"calendar_dates.txt", std::string(kDatesHeader) + "S,20240630,2\nEXTRA,20240601,1\n"},
      {"trips.txt", std::string(kTripsHeader) + "R,S,T1\nR,S,T1\nR,EXTRA,T3\n"}};
  // Counts: 2 on every S day, 3 on 2024-06-01; n = 41, reference index 36:
  // 2; threshold 1: the window is 05-20 to 06-29.
  EXPECT_TRUE(run_rule("date_trips", members).notices.empty());
  Members ending = members;
  ending[0].second = std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,20240520,20240607\n";
  ending[1].second = std::string(kDatesHeader) + "S,20240607,2\n";
  expect_notices(run_rule("date_trips", ending), {not_covered("20240601", "20240520", "20240606")});
}

TEST(RuleDateTrips, TripsWithoutTripIdOrServiceIdDoNotCount) {
  // A loaded trips.txt with an empty id has an ERROR, which stops the rule:
  // only a hand-built feed reaches this. Counted, the three trips of Z would
  // make May the window and give a notice.
  GtfsFeed feed = new_test_feed();
  auto& calendar = present(feed, feed.calendar, FeedFile::Calendar);
  for (const auto& [id, start, end] : {std::tuple{"S", GtfsDate{2024, 6, 1}, GtfsDate{2024, 6, 30}},
                                       std::tuple{"Z", GtfsDate{2024, 5, 1}, GtfsDate{2024, 5, 31}}}) {
    Calendar row;
    row.service_id = intern(feed, id);
    row.monday = row.tuesday = row.wednesday = row.thursday = row.friday = row.saturday =
        row.sunday = BinaryFlag::One;
    row.start_date = start;
    row.end_date = end;
    add_record(calendar, row);
  }
  const auto add_trip = [&](const char* service, const char* trip_id) {
    Trip trip;
    trip.route_id = intern(feed, "R");
    trip.service_id = intern(feed, service);
    trip.trip_id = intern(feed, trip_id);
    add_record(feed.trips, trip);
  };
  add_trip("S", "T1");
  for (int i = 0; i < 3; ++i) add_trip("Z", "");
  add_trip("", "T2");
  EXPECT_TRUE(run_rule(rule_by_id("date_trips"), feed).notices.empty());
  for (const char* trip_id : {"T3", "T4", "T5"}) add_trip("Z", trip_id);
  expect_notices(run_rule(rule_by_id("date_trips"), feed),
                 {not_covered("20240601", "20240501", "20240531")});
}

TEST(RuleDateTrips, NegativeCountsFallBackToAllDays) {
  // A frequencies row ending before it starts subtracts trips: -5 here, so
  // no day reaches the threshold and the window spans every day.
  const Members members = {
      {"calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,20240610,20240620\n"},
      {"trips.txt", std::string(kTripsHeader) + "R,S,T1\n"},
      {"frequencies.txt", std::string(kFrequenciesHeader) + "T1,05:00:00,04:00:00,600\n"}};
  expect_notices(run_rule("date_trips", members), {not_covered("20240601", "20240610", "20240620")});
}

TEST(RuleDateTrips, SilentWithoutDatesTripsOrCleanFiles) {
  const Members old = every_day("20200101", "20200131");
  ASSERT_EQ(run_rule("date_trips", old).notices.size(), 1u);
  struct Case {
    const char* label;
    Members members;
  };
  std::vector<Case> cases;
  cases.push_back({"no trips.txt", {old[0]}});
  cases.push_back({"trips.txt without records", {old[0], {"trips.txt", kTripsHeader}}});
  cases.push_back({"no calendar file", {old[1]}});
  cases.push_back({"trips whose services have no date",
                   {{"calendar.txt", std::string(kCalendarHeader) + "S,0,0,0,0,0,0,0,20200101,20200131\n"},
                    old[1]}});
  cases.push_back({"trips.txt with errors", {old[0], {"trips.txt", std::string(kTripsHeader) + "R,S\n"}}});
  cases.push_back({"calendar.txt with errors",
                   {{"calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,2020-01-01,20200131\n"},
                    old[1]}});
  cases.push_back({"calendar_dates.txt with errors",
                   {old[0], old[1], {"calendar_dates.txt", std::string(kDatesHeader) + "S,2020,1\n"}}});
  cases.push_back({"frequencies.txt with errors",
                   {old[0], old[1], {"frequencies.txt", std::string(kFrequenciesHeader) + "T1,6am,07:00:00,600\n"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(run_rule("date_trips", c.members).notices.empty());
  }
}

TEST(RuleDateTrips, TripWeights) {
  GtfsFeed feed = new_test_feed();
  auto& table = present(feed, feed.frequencies, FeedFile::Frequencies);
  const auto add = [&](std::int32_t start, std::int32_t end, std::uint32_t headway) {
    add_record(table, Frequency{0, GtfsTime{start}, GtfsTime{end}, headway, std::nullopt});
    return row_index(table.records.size() - 1);
  };
  const RowIndex six = add(6 * 3600, 7 * 3600, 600);
  const RowIndex three = add(7 * 3600, 8 * 3600, 1200);
  const RowIndex no_headway = add(7 * 3600, 8 * 3600, 0);
  const RowIndex equal = add(7 * 3600, 7 * 3600, 600);
  const RowIndex equal_by_one = add(7 * 3600, 7 * 3600, 1);
  const RowIndex backwards = add(5 * 3600, 4 * 3600, 600);
  const RowIndex minus_one = add(0, 10, 4294967295u);  // headway -1: 1 + 9 / -1
  const TableView<Frequency> view(feed.frequencies);
  const auto weight = [&](std::initializer_list<RowIndex> rows) {
    const std::vector<RowIndex> list(rows);
    return trip_weight(view, list);
  };
  EXPECT_EQ(weight({}), 1);
  EXPECT_EQ(weight({six, three}), 9);
  EXPECT_EQ(weight({no_headway}), 1);
  EXPECT_EQ(weight({equal}), 1);
  EXPECT_EQ(weight({equal_by_one}), 0);
  EXPECT_EQ(weight({backwards}), -5);
  EXPECT_EQ(weight({minus_one}), -8);
  // -2147483648 / -1 has no 32-bit value.
  const RowIndex trap = add(2147483647, 0, 4294967295u);
  EXPECT_THROW(weight({trap}), std::overflow_error);
}

TEST(RuleDateTrips, QuotientWithoutA32BitValueFailsTheRuleThroughTheEngine) {
  TempDir dir;
  dir.write("calendar.txt", std::string(kCalendarHeader) + "S,1,1,1,1,1,1,1,20240101,20241231\n");
  dir.write("trips.txt", std::string(kTripsHeader) + "R,S,T1\n");
  dir.write("frequencies.txt",
            std::string(kFrequenciesHeader) + "T1,596523:14:07,00:00:00,4294967295\n");
  ValidatorRegistry registry;
  registry.validators.push_back(std::make_unique<DateTripsValidator>());
  const ValidationContextSnapshot settings = Settings{}.snapshot();
  ValidationContextScope scope(settings);
  const ValidationOutcome outcome = validate_feed(InputLocation{dir.path().string(), 1}, registry);
  std::vector<const ValidationNotice*> failures;
  for (const ValidationNotice& n : outcome.notices.notices) {
    if (n.code() == "runtime_exception_in_validator_error") failures.push_back(&n);
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]->context().at("validator"), JsonValue("date_trips"));
}

}  // namespace
}  // namespace orvel
