// Block rules: trips of one block overlapping on a day both run, and blocks
// whose trips use routes of different modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>

#include "rules/trips/blocks.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// csvRowNumberA and csvRowNumberB are the trips.txt rows of the two trips. intersection is a day
// both services run, written as yyyymmdd.
Expected overlap(const char* block_id, std::uint64_t row_a, std::uint64_t row_b,
                 const std::string& intersection, const char* service_a, const char* service_b,
                 const char* trip_a, const char* trip_b) {
  return {"block_trips_with_overlapping_stop_times", kError,
          "trips in the same block have overlapping stop times",
          {{"blockId", block_id},
           {"csvRowNumberA", row_a},
           {"csvRowNumberB", row_b},
           {"intersection", intersection},
           {"serviceIdA", service_a},
           {"serviceIdB", service_b},
           {"tripIdA", trip_a},
           {"tripIdB", trip_b}}};
}

// trips rows are "trip,service,block"; each trip's stop times are given as
// "trip,arrival,departure,sequence".
Members block_feed(const std::string& calendar, const std::string& calendar_dates,
                   const std::string& trips, const std::string& stop_times) {
  // The trips header puts route_id last, so a trips row "A,WK,K,R" reads as trip, service, block,
  // route.
  Members members = {
      {"trips.txt", "trip_id,service_id,block_id,route_id\n" + trips},
      {"stop_times.txt", "trip_id,arrival_time,departure_time,stop_sequence,stop_id\n" + stop_times}};
  // Each calendar file is added only when its text is non-empty, so a case can leave either file
  // out.
  if (!calendar.empty()) {
    members.emplace_back("calendar.txt",
                         "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
                         "start_date,end_date\n" +
                             calendar);
  }
  if (!calendar_dates.empty()) {
    members.emplace_back("calendar_dates.txt", "service_id,date,exception_type\n" + calendar_dates);
  }
  return members;
}

// Two stop times per trip, from `start` to `end`.
std::string trip_times(const char* trip, const char* start, const char* end) {
  // {1} and {2} each fill both arrival and departure. For example, ("A", "08:00:00", "09:00:00")
  // gives A at S1 at 08:00 as sequence 1 and at S2 at 09:00 as sequence 2.
  return fmt::format("{0},{1},{1},1,S1\n{0},{2},{2},2,S2\n", trip, start, end);
}

// All Monday to Friday dates through the end of 2024.
constexpr const char* kWeekdays = "WK,1,1,1,1,1,0,0,20240101,20241231\n";  // from Monday 1 Jan

TEST(RuleBlockTripsWithOverlappingStopTimes, OverlapsOnACommonDay) {
  struct Case {
    const char* label;
    std::string calendar;
    std::string calendar_dates;
    std::string trips;
    std::string stop_times;
    std::vector<Expected> expected;
  };
  // Worked cases: a span that starts exactly at another's last departure does not overlap. An
  // exact match of both times at a shared stop time is not an overlap. Exception type 3 removes
  // just as 2 does, and a day that is both added and removed is dropped. Pairs are named A and B
  // in order of first arrival, not file order. Blocks sort as "B" before "a" before "b".
  const std::vector<Case> cases = {
      {"overlapping on the service's first day", kWeekdays, "", "A,WK,K,R\nB,WK,K,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "08:30:00", "09:30:00"),
       {overlap("K", 2, 3, "20240101", "WK", "WK", "A", "B")}},
      {"services without a common day", std::string(kWeekdays) + "WE,0,0,0,0,0,1,1,20240101,20241231\n",
       "", "A,WK,K,R\nB,WE,K,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "08:30:00", "09:30:00"), {}},
      {"B starting at A's end", kWeekdays, "", "A,WK,K,R\nB,WK,K,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "09:00:00", "10:00:00"), {}},
      {"B beginning at the stop time where A ends", kWeekdays, "", "A,WK,K,R\nB,WK,K,R\n",
       "A,08:00:00,08:00:00,1,S1\nA,09:00:00,09:10:00,2,S2\n"
       "B,09:00:00,09:10:00,1,S2\nB,10:00:00,10:00:00,2,S3\n",
       {}},
      {"an edge without both times takes no part; a single stop time does", kWeekdays, "",
       "A,WK,K,R\nB,WK,K,R\nC,WK,K,R\n",
       "A,08:00:00,,1,S1\nA,09:00:00,09:00:00,2,S2\n" + trip_times("B", "08:30:00", "09:30:00") +
           "C,08:40:00,09:40:00,1,S1\n",
       {overlap("K", 3, 4, "20240101", "WK", "WK", "B", "C")}},
      {"any exception that is not an addition removes; an addition alone makes a day",
       "WK,1,0,0,0,0,0,0,20240101,20240108\nY,1,1,1,1,1,1,1,20240101,20240131\n",
       "WK,20240101,2\nWK,20240108,3\nX,20240110,1\nX,20240108,1\nX,20240108,2\n",
       "A,WK,K,R\nB,X,K,R\nC,Y,K,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "08:30:00", "09:30:00") +
           trip_times("C", "08:45:00", "09:45:00"),
       {overlap("K", 3, 4, "20240110", "X", "Y", "B", "C")}},
      {"a row ending before its start has only its start day",
       "WK,1,0,0,0,0,0,0,20240108,20240101\nX,1,0,0,0,0,0,0,20240101,20240131\n", "",
       "A,WK,K,R\nB,X,K,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "08:30:00", "09:30:00"),
       {overlap("K", 2, 3, "20240108", "WK", "X", "A", "B")}},
      {"three overlapping trips: three pairs in span order", kWeekdays, "",
       "C,WK,K,R\nA,WK,K,R\nB,WK,K,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "08:10:00", "09:10:00") +
           trip_times("C", "08:20:00", "09:20:00"),
       {overlap("K", 3, 4, "20240101", "WK", "WK", "A", "B"),
        overlap("K", 3, 2, "20240101", "WK", "WK", "A", "C"),
        overlap("K", 4, 2, "20240101", "WK", "WK", "B", "C")}},
      {"blocks in byte order of their texts", kWeekdays, "",
       "A1,WK,b,R\nA2,WK,b,R\nB1,WK,a,R\nB2,WK,a,R\nC1,WK,B,R\nC2,WK,B,R\n",
       trip_times("A1", "08:00:00", "09:00:00") + trip_times("A2", "08:30:00", "09:30:00") +
           trip_times("B1", "08:00:00", "09:00:00") + trip_times("B2", "08:30:00", "09:30:00") +
           trip_times("C1", "08:00:00", "09:00:00") + trip_times("C2", "08:30:00", "09:30:00"),
       {overlap("B", 6, 7, "20240101", "WK", "WK", "C1", "C2"),
        overlap("a", 4, 5, "20240101", "WK", "WK", "B1", "B2"),
        overlap("b", 2, 3, "20240101", "WK", "WK", "A1", "A2")}},
      {"no block, another block", kWeekdays, "", "A,WK,,R\nB,WK,,R\nC,WK,K1,R\nD,WK,K2,R\n",
       trip_times("A", "08:00:00", "09:00:00") + trip_times("B", "08:30:00", "09:30:00") +
           trip_times("C", "08:00:00", "09:00:00") + trip_times("D", "08:30:00", "09:30:00"),
       {}},
  };
  // Each case gets its own feed. A label's trace shows which case failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_notices(run_rule("block_trips_with_overlapping_stop_times",
                            block_feed(c.calendar, c.calendar_dates, c.trips, c.stop_times)),
                   c.expected);
  }
}

// The dates run from year 0000 to 9999. SUN and MON share only the Sunday that MON adds. SUN's
// first day shared with ALL is 00000109, because ALL loses 00000102. MON meets ALL first on
// 00000103. In each pair the earliest common day is reported.
TEST(RuleBlockTripsWithOverlappingStopTimes, CalendarsOverTenThousandYears) {
  // 0000-01-01 is a Saturday, 5000-01-05 a Sunday. ALL loses its first two
  // days to exceptions.
  const std::string calendar =
      "SUN,0,0,0,0,0,0,1,00000101,99991231\n"
      "MON,1,0,0,0,0,0,0,00000101,99991231\n"
      "ALL,1,1,1,1,1,1,1,00000101,99991231\n";
  const std::string calendar_dates =
      "ALL,00000101,2\nALL,00000102,3\nMON,50000105,1\nSUN,99991226,2\n";
  expect_notices(
      run_rule("block_trips_with_overlapping_stop_times",
               block_feed(calendar, calendar_dates, "T1,SUN,K,R\nT2,MON,K,R\nT3,ALL,K,R\n",
                          trip_times("T1", "08:00:00", "09:00:00") +
                              trip_times("T2", "08:30:00", "09:30:00") +
                              trip_times("T3", "08:45:00", "10:00:00"))),
      {overlap("K", 2, 3, "50000105", "SUN", "MON", "T1", "T2"),
       overlap("K", 2, 4, "00000109", "SUN", "ALL", "T1", "T3"),
       overlap("K", 3, 4, "00000103", "MON", "ALL", "T2", "T3")});
}

// ---- against a literal, day-by-day reading of the rule ----------------------------

using Days = std::chrono::sys_days;

// chrono's civil calendar handles every year from 0000 to 9999, so to_days converts the whole
// range used by the test above.
Days to_days(GtfsDate d) {
  return Days(std::chrono::year(d.year) / std::chrono::month(d.month) / std::chrono::day(d.day));
}

// %04d keeps leading zeros, so a day in year 0 prints as, for example, 00000103.
std::string compact(Days day) {
  const std::chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// Every service's days, expanded one by one, and every overlapping pair.
std::vector<Expected> oracle(const GtfsFeed& feed) {
  std::vector<Expected> out;
  if (feed.trips.records.empty() || feed.stop_times.records.empty()) return out;
  const auto text = [&](StringId id) { return std::string(feed.string_pool->view(id)); };
  std::map<StringId, std::set<Days>> added, removed, dates;
  // Only Added goes into the additions. Every other exception type, including values outside the
  // named ones, counts as a removal.
  for (const CalendarDate& row : feed.calendar_dates->records) {
    (row.exception_type == ExceptionType::Added ? added : removed)[row.service_id].insert(
        to_days(row.date));
  }
  for (const Calendar& row : feed.calendar->records) {
    std::set<Days>& days = dates[row.service_id];
    const Days first = to_days(row.start_date);
    // A row whose end_date is before its start_date is cut to its start day alone, and even that
    // day counts only if its weekday flag is set.
    const Days last = std::max(first, to_days(row.end_date));
    const BinaryFlag flags[] = {row.monday, row.tuesday,  row.wednesday, row.thursday,
                                row.friday, row.saturday, row.sunday};
    for (Days d = first; d <= last; d += std::chrono::days(1)) {
      // iso_encoding runs from 1 for Monday to 7 for Sunday, so subtracting 1 indexes the flags
      // from monday. Only BinaryFlag::One adds a day.
      if (flags[std::chrono::weekday(d).iso_encoding() - 1] == BinaryFlag::One) days.insert(d);
    }
  }
  // Additions are applied before removals, so a day both added and removed ends up absent.
  for (const auto& [service, days] : added) dates[service].insert(days.begin(), days.end());
  for (const auto& [service, days] : removed) {
    // The contains check keeps a removal-only service from getting an empty entry in dates.
    if (!dates.contains(service)) continue;
    for (const Days d : days) dates[service].erase(d);
  }

  // fa, fd, la and ld hold the first stop time's arrival and departure and the last stop time's
  // arrival and departure, in seconds.
  struct Span {
    std::uint64_t row;
    StringId block, trip, service;
    std::int32_t fa, fd, la, ld;
  };
  // Keying by block text makes the map walk blocks in byte order of their ids.
  std::map<std::string, std::vector<Span>> blocks;
  for (std::size_t i = 0; i < feed.trips.records.size(); ++i) {
    const Trip& t = feed.trips.records[i];
    // A trip takes part only with a block, and its block, trip and service ids must all be
    // non-blank.
    if (!t.block_id || *t.block_id == 0 || t.trip_id == 0 || t.service_id == 0) continue;
    std::vector<const StopTime*> sts;
    // Stop times are gathered by trip id. If two trips share an id, both collect all of that id's
    // stop times.
    for (const StopTime& st : feed.stop_times.records) {
      if (st.trip_id == t.trip_id) sts.push_back(&st);
    }
    // The sort is stable, so stop times with the same stop_sequence keep their file order. That
    // fixes which record is first and which is last.
    std::stable_sort(sts.begin(), sts.end(), [](const StopTime* a, const StopTime* b) {
      return a->stop_sequence < b->stop_sequence;
    });
    if (sts.empty()) continue;
    const StopTime& f = *sts.front();
    const StopTime& l = *sts.back();
    // For a trip with a single stop time, f and l are the same record, so both of its times must
    // be set.
    if (!f.arrival_time || !f.departure_time || !l.arrival_time || !l.departure_time) continue;
    blocks[text(*t.block_id)].push_back(Span{feed.trips.row_number(i), *t.block_id, t.trip_id,
                                             t.service_id, f.arrival_time->seconds,
                                             f.departure_time->seconds, l.arrival_time->seconds,
                                             l.departure_time->seconds});
  }
  for (auto& [block, spans] : blocks) {
    // Spans sort by first arrival, then by last departure. Being stable, the sort keeps trips.txt
    // order for full ties, and this order decides which trip is A.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
      return a.fa != b.fa ? a.fa < b.fa : a.ld < b.ld;
    });
    for (std::size_t i = 0; i < spans.size(); ++i) {
      for (std::size_t j = i + 1; j < spans.size(); ++j) {
        const Span& a = spans[i];
        const Span& b = spans[j];
        // Later spans start no earlier than b does. Once b starts at or after a's last departure,
        // no later span can overlap a either. For example, a ends at 09:00 and b starts at 09:00,
        // so the inner loop stops.
        if (b.fa >= a.ld) break;
        // The two trips touch at one shared stop time: a's last arrival equals b's first arrival,
        // and a's last departure equals b's first departure. Such a pair is not an overlap.
        if (a.la == b.fa && a.ld == b.fd) continue;
        std::optional<Days> common;
        if (dates.contains(a.service) && dates.contains(b.service)) {
          // std::set iterates in ascending order, so the first day found is the earliest common
          // day.
          for (const Days d : dates[a.service]) {
            if (dates[b.service].contains(d)) {
              common = d;
              break;
            }
          }
        }
        if (!common) continue;
        out.push_back({"block_trips_with_overlapping_stop_times", kError,
                       "trips in the same block have overlapping stop times",
                       {{"blockId", block},
                        {"csvRowNumberA", a.row},
                        {"csvRowNumberB", b.row},
                        {"intersection", compact(*common)},
                        {"serviceIdA", text(a.service)},
                        {"serviceIdB", text(b.service)},
                        {"tripIdA", text(a.trip)},
                        {"tripIdB", text(b.trip)}}});
      }
    }
  }
  return out;
}

GtfsFeed random_block_feed(std::mt19937& random) {
  // pick(n) draws evenly from 0 to n - 1.
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  GtfsFeed feed = new_test_feed();
  GtfsTable<Calendar>& calendar = present(feed, feed.calendar, FeedFile::Calendar);
  GtfsTable<CalendarDate>& calendar_dates =
      present(feed, feed.calendar_dates, FeedFile::CalendarDates);
  const StringId services[] = {intern(feed, "S0"), intern(feed, "S1"), intern(feed, "S2"),
                               intern(feed, "S3")};
  const StringId blocks[] = {intern(feed, "K1"), intern(feed, "K2"), intern(feed, "k1")};
  const Days base = to_days(GtfsDate{2024, 1, 1});
  const auto date = [&](int offset) {
    const std::chrono::year_month_day ymd(base + std::chrono::days(offset));
    return GtfsDate{static_cast<int>(ymd.year()), static_cast<std::uint8_t>(unsigned(ymd.month())),
                    static_cast<std::uint8_t>(unsigned(ymd.day()))};
  };
  const auto flag = [&] {
    const int f = pick(5);
    // Out of five draws, one gives Zero, three give One and one gives Other. Only One adds days.
    return f < 1 ? BinaryFlag::Zero : f < 4 ? BinaryFlag::One : BinaryFlag::Other;
  };
  for (int r = 1 + pick(4); r > 0; --r) {
    Calendar c;
    c.service_id = services[pick(4)];
    c.monday = flag(); c.tuesday = flag(); c.wednesday = flag(); c.thursday = flag();
    c.friday = flag(); c.saturday = flag(); c.sunday = flag();
    const int start = pick(40);
    c.start_date = date(start);
    // The end ranges from 10 days before the start to 39 days after it, so some rows have a
    // reversed range.
    c.end_date = date(start + pick(50) - 10);
    add_record(calendar, c);
  }
  for (int r = pick(8); r > 0; --r) {
    CalendarDate d;
    d.service_id = services[pick(4)];
    d.date = date(pick(60));
    // The exception type is cast from 0, 1 or 2. Any value other than Added removes the day.
    d.exception_type = static_cast<ExceptionType>(pick(3));
    add_record(calendar_dates, d);
  }
  const int trip_count = 4 + pick(9);
  for (int t = 0; t < trip_count; ++t) {
    Trip trip;
    // One trip in four is named T0, so trip ids repeat.
    trip.trip_id = intern(feed, fmt::format("T{}", pick(4) == 0 ? 0 : t));
    // One trip in eight gets a blank service and is skipped by the rule.
    trip.service_id = pick(8) == 0 ? StringId{0} : services[pick(4)];
    const int b = pick(8);
    // Draws 0 and 4 give K1, 1 and 3 give K2, and 2 and 5 give k1, which is a different block from
    // K1. Draw 6 gives a blank block and draw 7 gives none.
    if (b < 6) trip.block_id = blocks[b % 3 == 2 ? 2 : b % 2];
    if (b == 6) trip.block_id = StringId{0};
    add_record(feed.trips, trip);
    // Mostly forward in time, sometimes a repeated stop_sequence.
    std::int32_t at = 8 * 3600 + pick(12) * 600;
    for (int k = 0, n = 1 + pick(3); k < n; ++k) {
      StopTime st;
      st.trip_id = trip.trip_id;
      // One stop time in five gets sequence 0, so sequences repeat and the stable sort decides the
      // trip's edges.
      st.stop_sequence = static_cast<std::uint32_t>(pick(5) == 0 ? 0 : k);
      // Each step moves the time by -5, +5, +15 or +25 minutes, so times can go backwards.
      at += pick(4) * 600 - 300;
      // Each time is left out one time in ten. A departure is either equal to its arrival or 10
      // minutes later.
      if (pick(10) != 0) st.arrival_time = GtfsTime{at};
      if (pick(10) != 0) st.departure_time = GtfsTime{at + pick(2) * 600};
      add_record(feed.stop_times, st);
    }
  }
  return feed;
}

TEST(RuleBlockTripsWithOverlappingStopTimes, SameNoticesAsADayByDayReading) {
  // The fixed seed makes every round's feed the same on each run.
  std::mt19937 random(7);
  std::size_t notices = 0;
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const GtfsFeed feed = random_block_feed(random);
    const std::vector<Expected> expected = oracle(feed);
    notices += expected.size();
    expect_notices(run_rule(rule_by_id("block_trips_with_overlapping_stop_times"), feed), expected);
    // The loop stops at the first failing round so the output shows one feed's mismatch.
    if (::testing::Test::HasFailure()) break;
  }
  // The 1000 rounds must produce more than 100 expected notices, so matching the oracle is not
  // just matching empty lists.
  EXPECT_GT(notices, 100u);  // the random feeds do overlap
}

// Blocks of many trips that share a few start and end times, so that most
// pairs overlap and many touch end to start: the case where a block's
// notices are counted by service rather than walked.
GtfsFeed dense_block_feed(std::mt19937& random) {
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  GtfsFeed feed = new_test_feed();
  GtfsTable<Calendar>& calendar = present(feed, feed.calendar, FeedFile::Calendar);
  const StringId services[] = {intern(feed, "S0"), intern(feed, "S1"), intern(feed, "S2"),
                               intern(feed, "S3")};
  for (const StringId service : services) {
    Calendar c;
    c.service_id = service;
    // Weekdays only, weekends only, or every day: some pairs share no day.
    const int kind = pick(3);
    const BinaryFlag week = kind == 1 ? BinaryFlag::Zero : BinaryFlag::One;
    const BinaryFlag weekend = kind == 0 ? BinaryFlag::Zero : BinaryFlag::One;
    c.monday = c.tuesday = c.wednesday = c.thursday = c.friday = week;
    c.saturday = c.sunday = weekend;
    c.start_date = GtfsDate{2024, 1, 1};
    c.end_date = GtfsDate{2024, 3, 1};
    add_record(calendar, c);
  }
  const StringId blocks[] = {intern(feed, "K1"), intern(feed, "K2")};
  // There are 40 to 159 trips, and one in five goes to K2, so K1 holds most pairs.
  const int trip_count = 40 + pick(120);
  for (int t = 0; t < trip_count; ++t) {
    Trip trip;
    trip.trip_id = intern(feed, fmt::format("T{}", t));
    trip.service_id = services[pick(4)];
    trip.block_id = blocks[pick(5) == 0 ? 1 : 0];
    add_record(feed.trips, trip);
    // Starts fall on four 10-minute steps and trips last 10 to 30 minutes, so many trips share
    // edges. Departures are either equal to the arrival or 5 minutes later, so some touching pairs
    // match exactly and some do not.
    const std::int32_t start = 8 * 3600 + pick(4) * 600;
    const std::int32_t end = start + (1 + pick(3)) * 600;
    StopTime first;
    first.trip_id = trip.trip_id;
    first.stop_sequence = 1;
    first.arrival_time = GtfsTime{start};
    first.departure_time = GtfsTime{start + pick(2) * 300};
    add_record(feed.stop_times, first);
    StopTime last = first;
    last.stop_sequence = 2;
    last.arrival_time = GtfsTime{end};
    last.departure_time = GtfsTime{end + pick(2) * 300};
    add_record(feed.stop_times, last);
  }
  return feed;
}

TEST(RuleBlockTripsWithOverlappingStopTimes, UnderACapKeepsTheFirstNoticesAndCountsTheRest) {
  // Blocks past a full cap are counted without their notices being built;
  // the count must be that of the notices a run without a cap builds.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Rounds alternate between the sparse random feed and the dense one.
    const GtfsFeed feed = round % 2 == 0 ? random_block_feed(random) : dense_block_feed(random);
    const Validator& rule = rule_by_id("block_trips_with_overlapping_stop_times");
    const NoticeContainer all = run_rule(rule, feed);
    const std::size_t total = all.notices.size();
    // The caps tried are none kept, one, a third and all. For example, with 9 notices a cap of 3
    // must keep 3 and still count 9.
    for (const std::size_t cap : {std::size_t{0}, std::size_t{1}, total / 3, total}) {
      Settings settings;
      settings.cap = cap;
      const NoticeContainer capped = run_rule(rule, feed, settings);
      // The tally's first value is the count of notices a run without a cap builds, and the second
      // is the number kept, which is at most the cap.
      EXPECT_EQ(capped.tally("block_trips_with_overlapping_stop_times", NoticeSeverity::Error),
                (NoticeTally{total, std::min(cap, total)}))
          << "cap " << cap;
      ASSERT_EQ(capped.notices.size(), std::min(cap, total));
      // std::equal walks only the capped notices, so they must be the first notices of the
      // uncapped run, in the same order.
      EXPECT_TRUE(std::equal(capped.notices.begin(), capped.notices.end(), all.notices.begin()));
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// ---- inconsistent_route_type_for_block_id --------------------------------------

Expected mixed_block(const char* block_id, const char* route_ids, const char* route_types) {
  return {"inconsistent_route_type_for_block_id", kWarning,
          "a block contains trips with different route modes",
          {{"blockId", block_id}, {"routeIds", route_ids}, {"routeTypes", route_types}}};
}

TEST(RuleInconsistentRouteTypeForBlockId, BasicRouteTypesPerBlock) {
  // Only basic types are compared. K1 has one basic type (BUS), and K3 has only buses plus a route
  // that is missing from routes.txt, so neither is reported. K2 lists each route once, in
  // first-appearance order, with its two types. RAIL keeps 2, so K4 mixes 2 and 3.
  const Members members = {
      {"routes.txt",
       "route_id,route_short_name,route_type\n"
       "BUS,1,3\nTROLLEY,2,11\nEXT,3,700\nBUS2,4,3\n"
       "RAIL,5,2\nRAIL,5,715\n"},  // a later extended row keeps the number 2
      {"trips.txt",
       "route_id,service_id,trip_id,block_id\n"
       "BUS,S,T1,K2\n"
       "EXT,S,T2,K1\n"
       "BUS,S,T3,K1\n"
       "TROLLEY,S,T4,K2\n"
       "BUS2,S,T5,K2\n"
       "BUS,S,T6,K2\n"
       "BUS,S,T7,K3\n"
       "BUS2,S,T8,K3\n"
       "RAIL,S,T9,K4\n"
       "BUS,S,T10,K4\n"
       "TROLLEY,S,T11,\n"
       "UNKNOWN,S,T12,K3\n"}};
  // K2 first: blocks come in order of first appearance.
  expect_notices(run_rule("inconsistent_route_type_for_block_id", members),
                 {mixed_block("K2", "BUS, TROLLEY, BUS2", "3, 11"),
                  mixed_block("K4", "RAIL, BUS", "2, 3")});
}

TEST(RuleInconsistentRouteTypeForBlockId, NothingWithoutBasicRouteTypes) {
  // 700 and 1500 are not basic types. Block K therefore has no basic type to compare, and the rule
  // stays silent.
  EXPECT_TRUE(run_rule("inconsistent_route_type_for_block_id",
                       {{"routes.txt", "route_id,route_short_name,route_type\nA,1,700\nB,2,1500\n"},
                        {"trips.txt", "route_id,service_id,trip_id,block_id\nA,S,T1,K\nB,S,T2,K\n"}})
                  .notices.empty());
}

}  // namespace
}  // namespace orvel
