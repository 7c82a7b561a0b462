// Trip rules: unused and unusable trips, unknown services, and headsigns that
// name a stop before the trip's last.
#include <gtest/gtest.h>

#include "rules/trips/trips.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests four trip rules: trip_usage and trip_usability on trips with too few stop times,
// trip_service_id_foreign_key on service ids absent from both calendar files, and
// trip_headsign_matches_intermediate_stop on headsigns naming a stop other than the last. Small
// helpers build each expected notice, and the feed builders return text tables whose header is row
// 1. Most cases load text feeds, whose load errors silence these rules; in-memory feeds reach
// cases that text loading would report as file errors.
Expected unused(std::uint64_t row, const char* trip_id) {
  return {"unused_trip", kWarning, "trip is not referenced in stop_times",
          {{"csvRowNumber", row}, {"tripId", trip_id}}};
}

Expected unusable(std::uint64_t row, const char* trip_id) {
  return {"unusable_trip", kWarning, "trip must have at least two stop_times entries to be usable",
          {{"csvRowNumber", row}, {"tripId", trip_id}}};
}

// T1 has two stop times, T2 (on two rows) none, T3 one.
Members usage_feed() {
  // T1's rows are split by T3's, so its count does not rely on adjacent rows; T2 sits on rows 3
  // and 4 and T3 on row 5.
  return {{"trips.txt",
           "route_id,service_id,trip_id\n"
           "R1,WK,T1\n"
           "R1,WK,T2\n"
           "R1,WK,T2\n"
           "R1,WK,T3\n"},
          {"stop_times.txt",
           "trip_id,stop_id,stop_sequence\n"
           "T1,S1,1\n"
           "T3,S1,1\n"
           "T1,S2,2\n"}};
}

TEST(RuleTripUsage, RepeatedTripIdIsJudgedOnItsFirstRow) {
  // T3 has one stop time and so is used; T2 has none and is reported once, for its first row 3.
  expect_notices(run_rule("trip_usage", usage_feed()), {unused(3, "T2")});
}

TEST(RuleTripUsability, EveryRowWithFewerThanTwoStopTimes) {
  // Unlike trip_usage, each trips row is judged, so T2 gives two notices; T1 with two stop times
  // passes.
  expect_notices(run_rule("trip_usability", usage_feed()),
                 {unusable(3, "T2"), unusable(4, "T2"), unusable(5, "T3")});
}

TEST(RuleTripUsageAndUsability, SilentWhenTripsOrStopTimesHaveErrors) {
  // A row without its required service_id or stop_sequence is an error of
  // its file.
  for (const auto& [file, row] : {std::pair{0, "R1,,T4\n"}, std::pair{1, "T1,S3,\n"}}) {
    Members members = usage_feed();
    members[file].second += row;
    SCOPED_TRACE(members[file].first);
    EXPECT_TRUE(run_rule("trip_usage", members).notices.empty());
    EXPECT_TRUE(run_rule("trip_usability", members).notices.empty());
  }
  // So does a missing required file.
  const Members no_stop_times = {usage_feed()[0]};
  EXPECT_TRUE(run_rule("trip_usage", no_stop_times).notices.empty());
  EXPECT_TRUE(run_rule("trip_usability", no_stop_times).notices.empty());
}

TEST(RuleTripUsageAndUsability, EmptyTripIdIsSkipped) {
  // Built in memory: a trips row without trip_id is an error of the loaded
  // file, which silences both rules.
  GtfsFeed feed = new_test_feed();
  // The default Trip has no trip_id and is row 2; only T1 on row 3 is reported, and since this
  // feed was not loaded, no file error silences the rules.
  add_record(feed.trips, Trip{});
  Trip t;
  t.trip_id = intern(feed, "T1");
  add_record(feed.trips, t);
  // codes checks only the notice code here, not its context.
  EXPECT_EQ(codes(run_rule(rule_by_id("trip_usage"), feed)), std::vector<std::string>{"unused_trip"});
  expect_notices(run_rule(rule_by_id("trip_usability"), feed), {unusable(3, "T1")});
}

// ---- trip_service_id_foreign_key ---------------------------------------------

Expected unknown_service(std::uint64_t row, const char* service_id) {
  return {"foreign_key_violation", kError,
          "missing referenced service_id in calendar.txt or calendar_dates.txt",
          {{"childFieldName", "service_id"},
           {"childFilename", "trips.txt"},
           {"csvRowNumber", row},
           {"fieldValue", service_id},
           {"parentFieldName", "service_id"},
           {"parentFilename", "calendar.txt or calendar_dates.txt"}}};
}

constexpr const char* kCalendarHeader =
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n";

TEST(RuleTripServiceIdForeignKey, ServicesOfEitherCalendarFile) {
  // XX appears on rows 4 and 5 and gets a notice for each; values are not deduplicated.
  const std::string trips = "route_id,service_id,trip_id\nR,WK,T1\nR,SA,T2\nR,XX,T3\nR,XX,T4\n";
  struct Case {
    const char* label;
    Members calendars;
    std::vector<Expected> expected;
  };
  // A service listed in either file is known: WK comes from calendar.txt and SA from
  // calendar_dates.txt, so dropping calendar_dates.txt adds SA on row 3.
  const std::vector<Case> cases = {
      {"both files",
       {{"calendar.txt", std::string(kCalendarHeader) + "WK,1,1,1,1,1,0,0,20240101,20241231\n"},
        {"calendar_dates.txt", "service_id,date,exception_type\nSA,20240106,1\n"}},
       {unknown_service(4, "XX"), unknown_service(5, "XX")}},
      {"calendar.txt alone",
       {{"calendar.txt", std::string(kCalendarHeader) + "WK,1,1,1,1,1,0,0,20240101,20241231\n"}},
       {unknown_service(3, "SA"), unknown_service(4, "XX"), unknown_service(5, "XX")}},
      {"neither file: every service is unknown",
       {},
       {unknown_service(2, "WK"), unknown_service(3, "SA"), unknown_service(4, "XX"),
        unknown_service(5, "XX")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Calendar tables first, then trips.txt appended, so each case carries the same trips.
    Members members = c.calendars;
    members.emplace_back("trips.txt", trips);
    const NoticeContainer notices = run_rule("trip_service_id_foreign_key", members);
    expect_notices(notices, c.expected);
    for (const ValidationNotice& n : notices.notices) {
      EXPECT_FALSE(n.csv_row_number().has_value());  // the row is context only
      EXPECT_TRUE(fits_a_declared_kind(n));
    }
  }
}

TEST(RuleTripServiceIdForeignKey, SilentWithoutTheColumnOrWithFileErrors) {
  // Built in memory: loaded without the column, trips.txt has an error.
  GtfsFeed feed = new_test_feed();
  Trip trip;
  trip.service_id = intern(feed, "XX");
  add_record(feed.trips, trip);
  // Headers decide whether the column exists, even though the record holds a service_id.
  feed.trips.headers = {"route_id", "trip_id"};
  EXPECT_TRUE(run_rule(rule_by_id("trip_service_id_foreign_key"), feed).notices.empty());
  feed.trips.headers = {"route_id", "Service_ID", "trip_id"};  // the test ignores case
  expect_notices(run_rule(rule_by_id("trip_service_id_foreign_key"), feed),
                 {unknown_service(2, "XX")});
  // An unparsable date is an error of calendar_dates.txt.
  EXPECT_TRUE(run_rule("trip_service_id_foreign_key",
                       {{"trips.txt", "route_id,service_id,trip_id\nR,XX,T1\n"},
                        {"calendar_dates.txt", "service_id,date,exception_type\nSA,2024-01-06,1\n"}})
                  .notices.empty());
}

// ---- trip_headsign_matches_intermediate_stop ---------------------------------

Expected headsign_match(std::uint64_t row, const char* trip_id, const char* headsign,
                        const char* stop_id1, std::uint32_t sequence, const char* stop_id2) {
  return {"trip_headsign_matches_intermediate_stop", kInfo,
          "trip_headsign matches an intermediate stop rather than the final stop",
          {{"csvRowNumber", row},
           {"tripId", trip_id},
           {"tripHeadsign", headsign},
           {"stopId1", stop_id1},
           {"stopSequence", sequence},
           {"stopId2", stop_id2}}};
}

Members headsign_feed(const std::string& trips) {
  // Stop A's name has spaces on both sides, B and E share the name Center, D's name starts with a
  // non-ASCII letter, and one stop has an empty stop_id. LOOP starts and ends at A, BEC passes two
  // stops named Center, ONE has a single stop time, NOSTOP's first stop time lacks stop_id, and no
  // stop time belongs to NONE.
  return {{"stops.txt",
           "stop_id,stop_name\n"
           "A,  Main St  \n"
           "B,Center\n"
           "C,End\n"
           "D,\xC3\x9C" "ber\n"  // Über
           "E,Center\n"
           ",Nowhere\n"},
          {"trips.txt", "route_id,service_id,trip_id,trip_headsign\n" + trips},
          {"stop_times.txt",
           "trip_id,stop_id,stop_sequence\n"
           "ABC,A,1\nABC,B,2\nABC,C,3\n"
           "LOOP,A,1\nLOOP,B,2\nLOOP,A,3\n"
           "DE,D,1\nDE,C,2\n"
           "BEC,B,1\nBEC,E,2\nBEC,C,3\n"
           "ONE,B,1\n"
           "NOSTOP,,1\nNOSTOP,C,2\n"}};
}

TEST(RuleTripHeadsignMatchesIntermediateStop, MatchesEveryStopButTheLast) {
  struct Case {
    const char* label;
    std::string trips;
    std::vector<Expected> expected;
  };
  // Only ASCII letters are folded, so "über" misses "Über"; headsign and stop name are both
  // trimmed, and the notice reports the trimmed headsign. The last stop, stopId2, is never a match
  // itself, so one stop time gives nothing; each match is its own notice in stop_sequence order,
  // and repeated trips rows are each checked.
  const std::vector<Case> cases = {
      {"the first stop counts; ASCII case folded; headsign trimmed",
       "R,S,ABC,  MAIN st \n", {headsign_match(2, "ABC", "MAIN st", "A", 1, "C")}},
      {"an intermediate stop", "R,S,ABC,center\n", {headsign_match(2, "ABC", "center", "B", 2, "C")}},
      {"the last stop is the right one", "R,S,ABC,End\n", {}},
      {"no headsign, blank headsign", "R,S,ABC,\nR,S,ABC,   \n", {}},
      {"non-ASCII letters are not folded", "R,S,DE,\xC3\xBC" "ber\n", {}},
      {"two matches, in stop_sequence order", "R,S,BEC,Center\n",
       {headsign_match(2, "BEC", "Center", "B", 1, "C"),
        headsign_match(2, "BEC", "Center", "E", 2, "C")}},
      {"a single stop time", "R,S,ONE,Center\n", {}},
      {"a trip without stop times", "R,S,NONE,Center\n", {}},
      {"a stop time without stop_id finds the stop without stop_id", "R,S,NOSTOP,Nowhere\n",
       {headsign_match(2, "NOSTOP", "Nowhere", "", 1, "C")}},
      {"each row of a repeated trip", "R,S,ABC,Center\nR,S,ABC,Center\n",
       {headsign_match(2, "ABC", "Center", "B", 2, "C"),
        headsign_match(3, "ABC", "Center", "B", 2, "C")}},
      {"trips in trips.txt order, whatever their stop_times order",
       "R,S,BEC,Center\nR,S,ONE,Center\nR,S,ABC,Center\nR,S,BEC,Center\n",
       {headsign_match(2, "BEC", "Center", "B", 1, "C"),
        headsign_match(2, "BEC", "Center", "E", 2, "C"),
        headsign_match(4, "ABC", "Center", "B", 2, "C"),
        headsign_match(5, "BEC", "Center", "B", 1, "C"),
        headsign_match(5, "BEC", "Center", "E", 2, "C")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case shares headsign_feed, so only the trips rows differ.
    expect_notices(run_rule("trip_headsign_matches_intermediate_stop", headsign_feed(c.trips)),
                   c.expected);
  }
}

TEST(RuleTripHeadsignMatchesIntermediateStop, ALoopTripIsSkippedAndLaterTripsStillChecked) {
  // LOOP on row 2 passes B, named Center, yet gives no notice, while ABC on row 3 still does, with
  // or without thorough.
  for (const bool thorough : {false, true}) {
    SCOPED_TRACE(thorough);
    expect_notices(run_rule("trip_headsign_matches_intermediate_stop",
                            headsign_feed("R,S,LOOP,Center\nR,S,ABC,Center\n"),
                            {.thorough = thorough}),
                   {headsign_match(3, "ABC", "Center", "B", 2, "C")});
  }
}

TEST(RuleTripHeadsignMatchesIntermediateStop, NothingWithoutStops) {
  Members members = headsign_feed("R,S,ABC,Center\n");
  // With stops.txt cut to its header, no stop has a name to match.
  members[0].second = "stop_id,stop_name\n";
  EXPECT_TRUE(run_rule("trip_headsign_matches_intermediate_stop", members).notices.empty());
}

}  // namespace
}  // namespace orvel
