// Travel speed: the simulated hash-table order that decides the order of its
// notices, and the rule itself.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "rules/stop_times/travel_speed.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(TravelSpeedHashes, TripIdTextsOverUtf16UnitsAndIdTextsWithTheirEndByte) {
  // h = 31 * h + u, wrapping; U+1F68C is the surrogate pair D83D DE8C.
  EXPECT_EQ(travel_speed::trip_id_hash(""), 0u);
  // Each unit is folded in as h = 31 * h + u, starting from zero, so a single unit hashes to
  // itself: "A" gives 0x41.
  EXPECT_EQ(travel_speed::trip_id_hash("A"), 0x41u);
  // Worked: 31 * 0x61 + 0x62 = 3007 + 98 = 3105 = 0xC21.
  EXPECT_EQ(travel_speed::trip_id_hash("ab"), 0xC21u);
  EXPECT_EQ(travel_speed::trip_id_hash("trip-12345"), 0xC76A188Bu);
  // Two UTF-8 bytes here give a value smaller than one multiply-add step over two units could, so
  // the text is walked by UTF-16 unit and not by byte.
  EXPECT_EQ(travel_speed::trip_id_hash("\xC3\x9C"), 0xDCu);
  // The four-byte sequence counts as two units, so the space and "bus" follow two steps of the
  // multiply-add, not four.
  EXPECT_EQ(travel_speed::trip_id_hash("\xF0\x9F\x9A\x8C bus"), 0x3F0488CFu);
  // SipHash-1-3 of the UTF-8 text and a byte 0xFF, as Python 3.11 hashes
  // those bytes with PYTHONHASHSEED=0.
  EXPECT_EQ(travel_speed::id_text_hash(""), 0x30406EA523C53DEFu);
  EXPECT_EQ(travel_speed::id_text_hash("S1"), 0xB7D51CA5E4E0982Eu);
  EXPECT_EQ(travel_speed::id_text_hash("trip-12345"), 0x6A15C4CF3C2A1619u);
  EXPECT_EQ(travel_speed::id_text_hash("\xC3\x9C"), 0xC4A9B7D413530652u);
  // pattern_key_hash folds a 64-bit key to its high 32 bits XOR its low 32 bits; the expected
  // value is written as that expression rather than as a constant.
  EXPECT_EQ(travel_speed::pattern_key_hash(0x0123456789ABCDEFu), 0x0123456789ABCDEFu >> 32 ^ 0x89ABCDEFu);
}

// A chained hash table as plainly as it can be written: a list per bucket,
// and on every resize each key re-inserted, old buckets in index order.
std::vector<std::uint32_t> simulated_table_order(const std::vector<std::uint32_t>& hashes) {
  // The table starts with 16 buckets and a resize threshold of 12, which is 16 * 0.75.
  std::vector<std::vector<std::uint32_t>> buckets(16);
  std::uint32_t threshold = 12;
  // The lambda reads buckets.size() on every call, so after a resize it masks with the new,
  // doubled size. The XOR folds bits 16 to 31 into the low bits that the mask keeps.
  const auto bucket = [&](std::uint32_t h) { return (h ^ (h >> 16)) & (buckets.size() - 1); };
  // Keys are the indices into hashes, so the returned order names positions and not hash values.
  for (std::uint32_t k = 0; k < hashes.size(); ++k) {
    buckets[bucket(hashes[k])].push_back(k);
    // The resize test runs after the insert. With threshold 12, the 13th key (k = 12) triggers the
    // first doubling to 32 buckets, and threshold 24 then makes k = 24 trigger the next one.
    if (k >= threshold) {
      std::vector<std::vector<std::uint32_t>> old = std::move(buckets);
      // The moved-from vector is left in an unspecified state, so assign rebuilds it as twice the
      // old count of empty lists.
      buckets.assign(old.size() * 2, {});
      // 32 * 0.75 gives 24 and 64 * 0.75 gives 48; the float product is exact for these powers of
      // two.
      threshold = static_cast<std::uint32_t>(static_cast<float>(buckets.size()) * 0.75f);
      // Walking the old buckets in index order and appending at each list's tail keeps keys that
      // land together in their previous relative order.
      for (const auto& list : old) {
        for (const std::uint32_t key : list) buckets[bucket(hashes[key])].push_back(key);
      }
    }
  }
  std::vector<std::uint32_t> order;
  // The final order runs bucket by bucket, with each list in insertion order.
  for (const auto& list : buckets) order.insert(order.end(), list.begin(), list.end());
  return order;
}

TEST(TravelSpeedBucketOrder, MatchesAPlainTableAcrossResizes) {
  // A fixed seed makes every run draw the same hashes, so a failure can be replayed.
  std::mt19937 random(20240601);
  // The sizes sit on either side of the resize points: 12/13, 24/25 and 48/49 bracket the first
  // three doublings. 0 and 1 are the trivial tables, and 1000 and 5000 go through many resizes.
  for (const std::size_t n : {0, 1, 11, 12, 13, 14, 23, 24, 25, 26, 47, 48, 49, 50, 97, 1000, 5000}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint32_t> hashes(n);
      // Small hash ranges force collisions within buckets; full-width ones
      // exercise the high half folded in by h ^ (h >> 16).
      const std::uint32_t range = round % 2 == 0 ? 64u : UINT32_MAX;
      // The distribution's upper bound is inclusive, so the odd rounds can draw UINT32_MAX itself.
      for (auto& h : hashes) h = std::uniform_int_distribution<std::uint32_t>(0, range)(random);
      SCOPED_TRACE(std::to_string(n) + " keys, round " + std::to_string(round));
      // ASSERT stops at the first mismatch rather than piling up failures, and SCOPED_TRACE names
      // the size and round that broke.
      ASSERT_EQ(travel_speed::bucket_order(hashes), simulated_table_order(hashes));
    }
  }
}

TEST(TravelSpeedBucketOrder, HighHalfDecidesTheBucketToo) {
  // 0x10000 lands in bucket 1 of 16, after bucket 0's key 0x20 (0x20 & 15 = 0).
  EXPECT_EQ(travel_speed::bucket_order(std::vector<std::uint32_t>{0x10000u, 0x20u, 3u}),
            (std::vector<std::uint32_t>{1, 0, 2}));
}

// ---- the rule ------------------------------------------------------------------

// Stops on one meridian, so that distances do not depend on how the cosine
// term of the haversine formula is grouped.
constexpr const char* kSpeedStops =
    "stop_id,stop_name,stop_lat,stop_lon,parent_station\n"
    "A,Alpha,52.0,13.4,\n"
    "B,Beta,52.081,13.4,\n"       // 9.0068 km from A
    "C,Gamma,52.27,13.4,\n"       // 30.0227 km from A
    "D,Delta,52.3,13.4,\n"        // 33.3585 km from A
    "NOLOC,No location,,,\n"
    "ST,Station,52.27,13.4,\n"
    "MID,,,,ST\n"
    "CHILD,Child,,,ST\n"
    "GRAND,Grandchild,,,MID\n"
    "L1,,,,MID\n"
    "GREAT,Great-grandchild,,,L1\n";

// Distances in kilometres between stops. Because the stops share a meridian they add up: kAB + kBC
// equals kAC to the last digit.
constexpr double kAB = 9.006803195376063;
constexpr double kBC = 21.015874122544854;
constexpr double kAC = 30.022677317920916;
constexpr double kAD = 33.35853035324452;

// Route R takes the given type, and trips T and U run on it, while V names route X, which
// routes.txt lacks. Stop times start at CSV row 2, after the header.
Members speed_feed(int route_type, const std::string& stop_times) {
  return {{"stops.txt", kSpeedStops},
          {"routes.txt", "route_id,route_short_name,route_type\nR,1," + std::to_string(route_type) + "\n"},
          {"trips.txt", "route_id,service_id,trip_id\nR,S,T\nR,S,U\nX,S,V\n"},
          {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n" + stop_times}};
}

// One end of a leg as a notice reports it: the stop time's CSV row and sequence, the stop's id and
// name, and its time. The start of a leg shows its departure and the end shows its arrival.
struct SpeedStop {
  std::uint64_t row;
  std::uint32_t sequence;
  const char* stop_id;
  const char* name;
  const char* time;
};

// Builds the expected notice for one leg. far chooses between the consecutive-stops and far-stops
// codes, which share every field, so a far notice repeats the speed and distance of its pair.
Expected fast(bool far, std::uint64_t trip_row, const char* trip_id, double speed,
              double distance, SpeedStop from, SpeedStop to) {
  return {far ? "fast_travel_between_far_stops" : "fast_travel_between_consecutive_stops",
          kWarning,
          far ? "fast travel between far stops" : "fast travel between consecutive stops",
          {{"tripCsvRowNumber", trip_row},
           {"tripId", trip_id},
           {"routeId", "R"},
           {"speedKph", speed},
           {"distanceKm", distance},
           {"csvRowNumber1", from.row},
           {"stopSequence1", from.sequence},
           {"stopId1", from.stop_id},
           {"stopName1", from.name},
           {"departureTime1", from.time},
           {"csvRowNumber2", to.row},
           {"stopSequence2", to.sequence},
           {"stopId2", to.stop_id},
           {"stopName2", to.name},
           {"arrivalTime2", to.time}}};
}

TEST(RuleStopTimeTravelSpeed, SpeedsAgainstTheLimitOfTheRouteType) {
  struct Case {
    const char* label;
    // The route type sets the limit: rail (2) passes 180.14 km/h but not 1801.36 km/h, and type
    // 715 passes 180.14 km/h but not 200.15 km/h.
    int route_type;
    // Each leg runs from one row's departure to the next row's arrival; an empty arrival or
    // departure at an end of the trip is simply left out.
    std::string stop_times;
    std::vector<Expected> expected;
  };
  // Worked speeds: 9.0068 km in 180 s is 9.0068 * 3600 / 180 = 180.14 km/h, while 240 s gives
  // 135.1 km/h and no notice. An empty gap counts as 60 s, so 9.0068 km becomes 540.41 km/h. In
  // the NOLOC case the time runs from NOLOC's departure at 08:01:00, but the distance runs from A,
  // the last located stop: 9.0068 km in 150 s is 216.16 km/h. GREAT sits three parents below ST,
  // so it gets no location.
  const std::vector<Case> cases = {
      {"9 km in 180 s by bus", 3, "T,08:00:30,08:00:30,A,1\nT,08:03:30,08:03:30,B,2\n",
       {fast(false, 2, "T", 180.13606390752128, kAB, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "B", "Beta", "08:03:30"})}},
      {"whole minutes count a minute more: 240 s", 3,
       "T,08:00:00,08:00:00,A,1\nT,08:03:00,08:03:00,B,2\n", {}},
      {"30 km in 600 s: consecutive, then far for the same pair", 3,
       "T,,08:00:30,A,1\nT,08:10:30,,C,2\n",
       {fast(false, 2, "T", 180.1360639075255, kAC, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "C", "Gamma", "08:10:30"}),
        fast(true, 2, "T", 180.1360639075255, kAC, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "C", "Gamma", "08:10:30"})}},
      {"30 km in whole minutes: 660 s, still too fast", 3,
       "T,,08:00:00,A,1\nT,08:10:00,,C,2\n",
       {fast(false, 2, "T", 163.76005809775046, kAC, {2, 1, "A", "Alpha", "08:00:00"},
             {3, 2, "C", "Gamma", "08:10:00"}),
        fast(true, 2, "T", 163.76005809775046, kAC, {2, 1, "A", "Alpha", "08:00:00"},
             {3, 2, "C", "Gamma", "08:10:00"})}},
      {"no time between departure and arrival counts as a minute", 3,
       "T,,08:00:00,A,1\nT,08:00:00,,B,2\n",
       {fast(false, 2, "T", 540.4081917225637, kAB, {2, 1, "A", "Alpha", "08:00:00"},
             {3, 2, "B", "Beta", "08:00:00"})}},
      {"a stop without location: a zero leg, the next leg from the last located stop", 3,
       "T,,08:00:30,A,1\nT,08:01:00,08:01:00,NOLOC,2\nT,08:03:30,,B,3\n",
       {fast(false, 2, "T", 216.1632766890255, kAB, {3, 2, "NOLOC", "No location", "08:01:00"},
             {4, 3, "B", "Beta", "08:03:30"})}},
      {"a stop takes its station's location", 3, "T,,08:00:30,A,1\nT,08:10:30,,CHILD,2\n",
       {fast(false, 2, "T", 180.1360639075255, kAC, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "CHILD", "Child", "08:10:30"}),
        fast(true, 2, "T", 180.1360639075255, kAC, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "CHILD", "Child", "08:10:30"})}},
      {"two levels up", 3, "T,,08:00:30,A,1\nT,08:10:30,,GRAND,2\n",
       {fast(false, 2, "T", 180.1360639075255, kAC, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "GRAND", "Grandchild", "08:10:30"}),
        fast(true, 2, "T", 180.1360639075255, kAC, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "GRAND", "Grandchild", "08:10:30"})}},
      {"but not three", 3, "T,,08:00:30,A,1\nT,08:10:30,,GREAT,2\n", {}},
      {"rail allows 500 km/h", 2, "T,,08:00:30,A,1\nT,08:10:30,,C,2\n", {}},
      {"rail above 500 km/h", 2, "T,,08:00:00,A,1\nT,08:00:00,,C,2\n",
       {fast(false, 2, "T", 1801.360639075255, kAC, {2, 1, "A", "Alpha", "08:00:00"},
             {3, 2, "C", "Gamma", "08:00:00"}),
        fast(true, 2, "T", 1801.360639075255, kAC, {2, 1, "A", "Alpha", "08:00:00"},
             {3, 2, "C", "Gamma", "08:00:00"})}},
      {"an extended type allows 200 km/h", 715, "T,,08:00:30,A,1\nT,08:10:30,,C,2\n", {}},
      {"an extended type above 200 km/h", 715, "T,,08:00:30,A,1\nT,08:10:30,,D,2\n",
       {fast(false, 2, "T", 200.1511821194671, kAD, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "D", "Delta", "08:10:30"}),
        fast(true, 2, "T", 200.1511821194671, kAD, {2, 1, "A", "Alpha", "08:00:30"},
             {3, 2, "D", "Delta", "08:10:30"})}},
      // B-C is too fast, and the far search stops there: A-D would be too.
      {"the far search ends at its first finding", 3,
       "T,,08:00:30,A,1\nT,08:05:30,08:05:30,B,2\nT,08:10:30,08:10:30,C,3\nT,08:12:30,,D,4\n",
       {fast(false, 2, "T", 252.19048947053827, kBC, {3, 2, "B", "Beta", "08:05:30"},
             {4, 3, "C", "Gamma", "08:10:30"}),
        fast(true, 2, "T", 252.19048947053827, kBC, {3, 2, "B", "Beta", "08:05:30"},
             {4, 3, "C", "Gamma", "08:10:30"})}},
      {"a trip whose route is unknown is not judged", 3,
       "V,,08:00:30,A,1\nV,08:03:30,,B,2\n", {}},
  };
  // In the far-search case A-B is 9.0068 km in 300 s (108.08 km/h) and is not reported. B-C is
  // 21.0159 km in 300 s (252.19 km/h) and gets both notices. A-D, 33.3585 km in 720 s, gets no far
  // notice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NoticeContainer notices =
        run_rule("stop_time_travel_speed", speed_feed(c.route_type, c.stop_times));
    expect_notices(notices, c.expected);
    // Beyond matching the expected codes, every notice must also fit a kind declared for the rule.
    for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

TEST(RuleStopTimeTravelSpeed, IdenticalTripsAreJudgedOnceAndReportedEachInTripIdOrder) {
  // U's stop times come first in the file, but the trip id table puts T
  // (bucket 4) before U (bucket 5); each trip is reported with its own rows.
  const NoticeContainer notices = run_rule(
      "stop_time_travel_speed",
      speed_feed(3, "U,,08:00:30,A,1\nU,08:03:30,,B,2\nT,,08:00:30,A,1\nT,08:03:30,,B,2\n"));
  // Each notice carries its own trip's rows even though the speed is the same. T is trips row 2
  // with stop times in rows 4 and 5, and U is trips row 3 with rows 2 and 3.
  expect_notices(notices, {fast(false, 2, "T", 180.13606390752128, kAB,
                                {4, 1, "A", "Alpha", "08:00:30"}, {5, 2, "B", "Beta", "08:03:30"}),
                           fast(false, 3, "U", 180.13606390752128, kAB,
                                {2, 1, "A", "Alpha", "08:00:30"}, {3, 2, "B", "Beta", "08:03:30"})});
}

TEST(RuleStopTimeTravelSpeed, NothingWhenStopsHaveErrors) {
  Members members = speed_feed(3, "T,,08:00:30,A,1\nT,08:03:30,,B,2\n");
  // members[0] is stops.txt, the first member speed_feed lists. The appended latitude "north" is
  // not a number, which is an error of stops.txt, and with it the A-B leg goes unreported although
  // it is too fast.
  members[0].second += "E,Error,north,13.4,\n";
  EXPECT_TRUE(run_rule("stop_time_travel_speed", members).notices.empty());
}

// Feeds built in memory: a latitude out of range is an error of stops.txt
// when loaded, which silences the rule.
struct SpeedFeedBuilder {
  // new_test_feed supplies an empty feed, which the methods below fill through intern and
  // add_record.
  GtfsFeed feed = new_test_feed();

  void stop(const char* id, std::optional<double> lat, std::optional<double> lon = 13.4) {
    Stop s;
    s.stop_id = intern(feed, id);
    // The name is the id itself, which is why the expected notices below name the stops "A" and
    // "B".
    s.stop_name = InlineText(id);
    s.stop_lat = lat;
    // A stop given no latitude gets no longitude either. A NaN latitude still counts as given, so
    // its longitude is kept.
    s.stop_lon = lat ? lon : std::nullopt;
    add_record(feed.stops, s);
  }
  void route(const char* id, int type) {
    Route r;
    r.route_id = intern(feed, id);
    r.route_type = classify_route_type(type);
    add_record(feed.routes, r);
  }
  void trip(const char* id, const char* route_id) {
    Trip t;
    t.trip_id = intern(feed, id);
    t.route_id = intern(feed, route_id);
    add_record(feed.trips, t);
  }
  // Times are seconds after midnight, and either of them may be left empty.
  void stop_time(const char* trip_id, const char* stop_id, std::uint32_t sequence,
                 std::optional<std::int32_t> arrival, std::optional<std::int32_t> departure) {
    StopTime st;
    st.trip_id = intern(feed, trip_id);
    st.stop_id = intern(feed, stop_id);
    st.stop_sequence = sequence;
    if (arrival) st.arrival_time = GtfsTime{*arrival};
    if (departure) st.departure_time = GtfsTime{*departure};
    add_record(feed.stop_times, st);
  }
};

TEST(RuleStopTimeTravelSpeed, PairsWithAStopOutOfRangeAreNotReported) {
  SpeedFeedBuilder b;
  b.stop("A", 52.0);
  b.stop("B", 52.081);
  // FAR's latitude is out of range, NAN's is not a number and LON's longitude is out of range, yet
  // the builder stores them without raising any error.
  b.stop("FAR", 95.0);
  b.stop("NAN", std::numeric_limits<double>::quiet_NaN());
  b.stop("LON", 52.0, 181.0);
  b.route("R", 3);
  b.trip("T", "R");
  // t0 is 08:00:30 in seconds, so B's arrival at t0 + 180 reproduces the 180 s bus leg of the CSV
  // cases.
  const std::int32_t t0 = 8 * 3600 + 30;
  b.stop_time("T", "A", 1, std::nullopt, t0);
  b.stop_time("T", "B", 2, t0 + 180, t0 + 180);  // too fast from A
  b.stop_time("T", "FAR", 3, t0 + 210, t0 + 210);
  b.stop_time("T", "NAN", 4, t0 + 240, t0 + 240);
  b.stop_time("T", "LON", 5, t0 + 270, std::nullopt);
  const NoticeContainer notices = run_rule(rule_by_id("stop_time_travel_speed"), b.feed);
  // Only A-B is reported; every leg with FAR, NAN or LON at either end is left out.
  ASSERT_EQ(notices.notices.size(), 1u);
  // The first record added is expected at row 2, the row a CSV file with a header would give it.
  expect_notice(notices.notices[0],
                fast(false, 2, "T", 180.13606390752128, kAB, {2, 1, "A", "A", "08:00:30"},
                     {3, 2, "B", "B", "08:03:30"}));
}

// Many trips, some identical, between stops far enough apart for findings.
GtfsFeed speed_order_feed(bool reverse_interning) {
  SpeedFeedBuilder b;
  // Every text the feed will use is interned up front, so the forward and reversed feeds give the
  // same texts different interned ids.
  std::vector<std::string> texts = {"R1", "R2"};
  for (int s = 0; s < 12; ++s) texts.push_back("S" + std::to_string(s));
  for (int t = 0; t < 60; ++t) texts.push_back("trip-" + std::to_string(t));
  texts.push_back("\xF0\x9F\x9A\x8C bus");  // a character above U+FFFF
  if (reverse_interning) std::reverse(texts.begin(), texts.end());
  for (const std::string& text : texts) intern(b.feed, text);

  // Stops are 0.1 degrees of latitude apart on one meridian. 0.3 degrees, as from S0 to S3, is the
  // 33.3585 km of kAD.
  for (int s = 0; s < 12; ++s) b.stop(("S" + std::to_string(s)).c_str(), 52.0 + 0.1 * s);
  b.route("R1", 3);
  // Trips alternate between a type 3 route and a type 0 route, so notices come from two route
  // types.
  b.route("R2", 0);
  std::vector<std::string> trip_ids;
  for (int t = 0; t < 60; ++t) trip_ids.push_back("trip-" + std::to_string(t));
  trip_ids.push_back("\xF0\x9F\x9A\x8C bus");
  for (std::size_t t = 0; t < trip_ids.size(); ++t) {
    b.trip(trip_ids[t].c_str(), t % 2 == 0 ? "R1" : "R2");
  }
  for (std::size_t t = 0; t < trip_ids.size(); ++t) {
    // Every fifth trip repeats its predecessor's pattern (same route when
    // the two are five apart).
    const std::size_t pattern = t % 5 == 0 && t >= 10 ? t - 10 : t;
    // Each pattern starts at 06:00 plus 97 s times its pattern number.
    const std::int32_t start = 6 * 3600 + static_cast<std::int32_t>(pattern) * 97;
    for (std::uint32_t k = 0; k < 4; ++k) {
      // The four stops step by 3 modulo 12: pattern 0 visits S0, S3, S6 and S9, and pattern 10
      // wraps to S10, S1, S4 and S7.
      const std::string stop = "S" + std::to_string((pattern + k * 3) % 12);
      // Arrivals are 200 + 40 * (pattern % 7) s apart, and each departure is 30 s after its
      // arrival. So pattern 0 covers each 33.36 km leg in 170 s, about 706 km/h.
      const std::int32_t at = start + static_cast<std::int32_t>(k * (200 + pattern % 7 * 40));
      b.stop_time(trip_ids[t].c_str(), stop.c_str(), k + 1, at, at + 30);
    }
  }
  return std::move(b.feed);
}

TEST(RuleStopTimeTravelSpeed, OrderDependsOnTextsNeverOnInterningOrThreads) {
  const GtfsFeed forward = speed_order_feed(false);
  const GtfsFeed reverse = speed_order_feed(true);
  // The two feeds hold the same texts, but their first stop times have different interned trip
  // ids, so any order drawn from ids rather than texts would tell the feeds apart.
  ASSERT_NE(forward.stop_times.records[0].trip_id, reverse.stop_times.records[0].trip_id);
  const Validator& rule = rule_by_id("stop_time_travel_speed");
  const NoticeContainer expected = run_rule(rule, forward);
  // More than 20 notices give the comparison enough entries to show a difference in order.
  ASSERT_GT(expected.notices.size(), 20u);
  for (const GtfsFeed* feed : {&forward, &reverse}) {
    for (const int threads : {1, 8}) {
      // A task_arena caps concurrency at the given count, so the rule runs both single-threaded
      // and with up to 8 threads.
      tbb::task_arena arena(threads);
      const NoticeContainer got = arena.execute([&] { return run_rule(rule, *feed); });
      // Comparing the notice vectors checks their order as well as their content.
      EXPECT_TRUE(got.notices == expected.notices) << threads;
    }
  }
}

}  // namespace
}  // namespace orvel
