// Pickup and drop-off windows of flexible service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/flex/pickup_drop_off_window.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

constexpr const char* kHeader =
    "trip_id,stop_sequence,location_id,arrival_time,departure_time,pickup_type,drop_off_type,"
    "start_pickup_drop_off_window,end_pickup_drop_off_window,pickup_booking_rule_id,"
    "drop_off_booking_rule_id\n";

// Runs the named rule on the members and checks that every notice matches a declared notice kind
// before returning it, so each test below also checks notice shapes against their declarations.
NoticeContainer run_checked(std::string_view rule, const Members& members) {
  NoticeContainer notices = run_rule(rule, members);
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// One stop time: arrival,departure,pickup,drop_off,start,end,pickup_booking,drop_off_booking.
Members stop_time(const std::string& fields) {
  // Fills trip_id T1, stop_sequence 1 and location Z1; the fields string must carry the remaining
  // eight values (seven commas). For example, ",,2,2,08:00:00,10:00:00,," gives empty arrival and
  // departure, pickup and drop-off type 2, a 08:00–10:00 window and no booking rule ids. The
  // single record is csvRowNumber 2, after the header.
  return {{"stop_times.txt", kHeader + ("T1,1,Z1," + fields) + "\n"}};
}

// ---- pickup_drop_off_type --------------------------------------------------------------

TEST(RulePickupDropOffType, TypesAWindowAllows) {
  // One stop time with the notice codes it should produce, in the order the rule emits them.
  struct Case {
    std::string fields;
    std::vector<std::string> codes;
  };
  const std::string pickup = "forbidden_pickup_type";
  const std::string drop_off = "forbidden_drop_off_type";
  // Types 1 and 2 allow a window, while 0 or an absent type forbids it. A window with only one end
  // still counts, as in the third and fourth cases. With no window at all, type 0 is not reported.
  const std::vector<Case> cases = {
      {",,2,2,08:00:00,10:00:00,,", {}},
      {",,1,1,08:00:00,10:00:00,,", {}},
      {",,,,08:00:00,,,", {pickup, drop_off}},
      {",,0,0,,10:00:00,,", {pickup, drop_off}},
      // Coordinating with the driver is forbidden for pickups only.
      {",,3,3,08:00:00,10:00:00,,", {pickup}},
      // An unrecognised type is never reported.
      {",,7,9,08:00:00,10:00:00,,", {}},
      {",,0,0,,,,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // codes() reduces the notices to their code strings, so both order and count are compared.
    EXPECT_EQ(codes(run_checked("pickup_drop_off_type", stop_time(c.fields))), c.codes);
  }
  // Only the start is set, and drop_off_type 1 allows windows, so only the pickup side is
  // reported. The missing end appears in the context as an empty string.
  expect_notices(run_checked("pickup_drop_off_type", stop_time(",,,1,25:00:00,,,")),
                 {{"forbidden_pickup_type", kError, "pickup_type forbids pickup/drop_off windows",
                   {{"csvRowNumber", 2u}, {"endPickupDropOffWindow", ""},
                    {"startPickupDropOffWindow", "25:00:00"}}}});
}

TEST(RulePickupDropOffType, WindowColumnTestIgnoresCase) {
  // Without either column nothing is judged; with a column in capitals the
  // rule runs, but the record reader finds no window.
  EXPECT_TRUE(run_checked("pickup_drop_off_type",
                          {{"stop_times.txt", "trip_id,stop_sequence,pickup_type\nT1,1,0\n"}})
                  .notices.empty());
  const Members capitals = {
      {"stop_times.txt",
       "trip_id,stop_sequence,pickup_type,START_PICKUP_DROP_OFF_WINDOW,end_pickup_drop_off_window\n"
       "T1,1,0,08:00:00,10:00:00\n"}};
  // The lowercase end column is found, so a window exists. Pickup type 0 and the absent drop-off
  // type each give one notice: two in all.
  EXPECT_EQ(run_checked("pickup_drop_off_type", capitals).notices.size(), 2u);
  // One notice, which agrees with the reader seeing the end value but no start value from the
  // capitalised column.
  EXPECT_EQ(run_checked("pickup_drop_off_window", capitals).notices.size(), 1u);
}

// ---- pickup_drop_off_window ------------------------------------------------------------

TEST(RulePickupDropOffWindow, CompleteOrderedWindowsWithoutFixedTimes) {
  struct Case {
    std::string fields;
    std::vector<std::string> codes;
  };
  // The end must be strictly later than the start, so equal times fail. A lone start is reported
  // as missing. Fixed arrival or departure times with a window are reported before the window's
  // own ordering fault. Fixed times without any window give nothing.
  const std::vector<Case> cases = {
      {",,2,2,10:00:00,10:00:01,,", {}},
      {",,2,2,10:00:00,10:00:00,,", {"invalid_pickup_drop_off_window"}},
      {",,2,2,11:00:00,10:00:00,,", {"invalid_pickup_drop_off_window"}},
      {",,2,2,10:00:00,,,", {"missing_pickup_or_drop_off_window"}},
      {"09:00:00,,2,2,11:00:00,10:00:00,,",
       {"forbidden_arrival_or_departure_time", "invalid_pickup_drop_off_window"}},
      {"09:00:00,09:00:00,2,2,,,,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(codes(run_checked("pickup_drop_off_window", stop_time(c.fields))), c.codes);
  }
}

TEST(RulePickupDropOffWindow, NoticeShapes) {
  // Only the end is set and an arrival time is given, so two notices are expected: forbidden times
  // and a missing window. No ordering notice appears while the start is absent.
  expect_notices(
      run_checked("pickup_drop_off_window", stop_time("09:00:00,,2,2,,08:00:00,,")),
      {{"forbidden_arrival_or_departure_time", kError,
        "arrival_time or departure_time must be empty when pickup/drop_off windows are set",
        {{"arrivalTime", "09:00:00"}, {"csvRowNumber", 2u}, {"departureTime", ""},
         {"endPickupDropOffWindow", "08:00:00"}, {"startPickupDropOffWindow", ""}}},
       {"missing_pickup_or_drop_off_window", kError,
        "start_pickup_drop_off_window and end_pickup_drop_off_window must both be set",
        {{"csvRowNumber", 2u}, {"endPickupDropOffWindow", "08:00:00"},
         {"startPickupDropOffWindow", ""}}}});
  // Times past 24:00:00 are compared as elapsed time, so a 26:00:00 start after a 25:00:00 end is
  // invalid.
  expect_notices(
      run_checked("pickup_drop_off_window", stop_time(",,2,2,26:00:00,25:00:00,,")),
      {{"invalid_pickup_drop_off_window", kError,
        "end_pickup_drop_off_window must be later than start_pickup_drop_off_window",
        {{"csvRowNumber", 2u}, {"endPickupDropOffWindow", "25:00:00"},
         {"startPickupDropOffWindow", "26:00:00"}}}});
}

// ---- pickup_booking_rule_id --------------------------------------------------------------

Members with_booking_rules(Members members) {
  // Only a header is given, so the rule sees the file present with no booking rules in it.
  members.emplace_back("booking_rules.txt", "booking_rule_id,booking_type\n");
  return members;
}

TEST(RulePickupBookingRuleId, OneNoticePerSideWithTheRecordsOtherType) {
  // Both windows are set and both booking ids are empty, giving one warning per side: start with
  // pickup first, then end with drop-off. Each warning carries both types as integers.
  expect_notices(
      run_checked("pickup_booking_rule_id",
                  with_booking_rules(stop_time(",,2,2,08:00:00,10:00:00,,"))),
      {{"missing_pickup_drop_off_booking_rule_id", kWarning,
        "trip uses start_pickup_drop_off_window but pickup_booking_rule_id is empty",
        {{"csvRowNumber", 2u}, {"dropOffType", 2}, {"pickupType", 2}}},
       {"missing_pickup_drop_off_booking_rule_id", kWarning,
        "trip uses end_pickup_drop_off_window but drop_off_booking_rule_id is empty",
        {{"csvRowNumber", 2u}, {"dropOffType", 2}, {"pickupType", 2}}}});
  // Absent and unrecognised types are null.
  expect_notices(
      run_checked("pickup_booking_rule_id",
                  with_booking_rules(stop_time(",,2,,08:00:00,10:00:00,,"))),
      {{"missing_pickup_drop_off_booking_rule_id", kWarning,
        "trip uses start_pickup_drop_off_window but pickup_booking_rule_id is empty",
        {{"csvRowNumber", 2u}, {"dropOffType", JsonValue()}, {"pickupType", 2}}}});
  // Pickup type 8 is unrecognised and becomes null. Only the end is set, so only the drop-off side
  // is reported.
  expect_notices(
      run_checked("pickup_booking_rule_id",
                  with_booking_rules(stop_time(",,8,2,,10:00:00,,"))),
      {{"missing_pickup_drop_off_booking_rule_id", kWarning,
        "trip uses end_pickup_drop_off_window but drop_off_booking_rule_id is empty",
        {{"csvRowNumber", 2u}, {"dropOffType", 2}, {"pickupType", JsonValue()}}}});
  // Both booking rule ids are filled, so neither side is reported.
  EXPECT_TRUE(run_checked("pickup_booking_rule_id",
                          with_booking_rules(stop_time(",,2,2,08:00:00,10:00:00,B1,B2")))
                  .notices.empty());
}

TEST(RulePickupBookingRuleId, NeedsTheBookingRulesFileAndATypeColumn) {
  // Without booking_rules.txt the same record gives no notice.
  EXPECT_TRUE(run_checked("pickup_booking_rule_id", stop_time(",,2,2,08:00:00,10:00:00,,"))
                  .notices.empty());
  // The file is present but stop_times has neither type column, so nothing is judged.
  EXPECT_TRUE(run_checked("pickup_booking_rule_id",
                          with_booking_rules({{"stop_times.txt",
                                               "trip_id,stop_sequence,start_pickup_drop_off_window\n"
                                               "T1,1,08:00:00\n"}}))
                  .notices.empty());
}

// ---- continuous_pickup_drop_off -----------------------------------------------------------

TEST(RuleContinuousPickupDropOff, WindowsOnRoutesWithContinuousStopping) {
  // Routes sit in CSV rows 2 to 5. R1 (1) has no continuous stopping; R2 appears at rows 3 and 4,
  // with drop-off 0 and then pickup 3; R3 has no trips. Stop times sit in rows 2 to 6, and row 6
  // has no window.
  const Members members = {
      {"routes.txt",
       "route_id,route_type,continuous_pickup,continuous_drop_off\n"
       "R1,3,1,\n"  // no continuous stopping
       "R2,3,,0\n"
       "R2,3,3,\n"  // a repeated route row reports the same stop times again
       "R3,3,2,\n"},  // no trips
      {"trips.txt", "route_id,service_id,trip_id\nR2,S,T2\nR1,S,T1\nR2,S,T3\n"},
      {"stop_times.txt", std::string(kHeader) +
                             "T2,2,Z1,,,2,2,08:00:00,10:00:00,,\n"
                             "T1,1,Z1,,,2,2,08:00:00,10:00:00,,\n"
                             "T3,1,Z1,,,2,2,,11:00:00,,\n"
                             "T2,1,Z1,,,2,2,07:00:00,,,\n"
                             "T2,3,Z1,09:00:00,09:00:00,,,,,,\n"},
  };
  const NoticeContainer notices = run_checked("continuous_pickup_drop_off", members);
  // Builds one expected notice from a route row, a stop-time row, a trip and the two window ends
  // as written.
  const auto expected = [](std::uint64_t route_row, std::uint64_t stop_time_row,
                           const char* trip, const char* start, const char* end) {
    return Expected{"forbidden_continuous_pickup_drop_off", kError,
                    "continuous pickup/drop-off forbids pickup/drop-off windows",
                    {{"endPickupDropOffWindow", end},
                     {"routeCsvRowNumber", route_row},
                     {"startPickupDropOffWindow", start},
                     {"stopTimeCsvRowNumber", stop_time_row},
                     {"tripId", trip}}};
  };
  // Trips in trips.txt order, their stop times in record order.
  expect_notices(notices, {expected(3, 2, "T2", "08:00:00", "10:00:00"),
                           expected(3, 5, "T2", "07:00:00", ""),
                           expected(3, 4, "T3", "", "11:00:00"),
                           expected(4, 2, "T2", "08:00:00", "10:00:00"),
                           expected(4, 5, "T2", "07:00:00", ""),
                           expected(4, 4, "T3", "", "11:00:00")});
}

TEST(RuleContinuousPickupDropOff, NeedsTheContinuousAndWindowColumns) {
  const Members without_continuous = {
      {"routes.txt", "route_id,route_type\nR1,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,S,T1\n"},
      {"stop_times.txt", std::string(kHeader) + "T1,1,Z1,,,2,2,08:00:00,10:00:00,,\n"}};
  // routes.txt has no continuous_pickup or continuous_drop_off column, so no route is judged.
  EXPECT_TRUE(run_checked("continuous_pickup_drop_off", without_continuous).notices.empty());
  const Members without_windows = {
      {"routes.txt", "route_id,route_type,continuous_pickup\nR1,3,0\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,S,T1\n"},
      {"stop_times.txt", "trip_id,stop_sequence,stop_id\nT1,1,S1\n"}};
  // stop_times.txt has no window columns, so continuous pickup 0 on R1 gives nothing.
  EXPECT_TRUE(run_checked("continuous_pickup_drop_off", without_windows).notices.empty());
}

}  // namespace
}  // namespace orvel
