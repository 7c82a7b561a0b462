// The service-date table and the day profile against plain day-by-day
// definitions, on many small random calendars, for every build policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "rules/rule_support.hpp"
#include "rules/service_dates.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Days are counted from 2024-01-01, a Monday, day number 19723.
constexpr std::int64_t kBaseDay = 19723;
// Must name the same day as kBaseDay, so that offsets from date_at and table day numbers minus
// kBaseDay agree.
constexpr GtfsDate kBaseDate{2024, 1, 1};

GtfsDate date_at(std::int64_t offset) { return *rules::add_days(kBaseDate, offset); }
// Maps offset 0 (a Monday) to 0 and wraps negatives, e.g. -1 gives ((-1 % 7) + 7) % 7 = 6, Sunday,
// matching the Monday-first order of the flags.
int weekday_at(std::int64_t offset) { return static_cast<int>(((offset % 7) + 7) % 7); }

using DaySet = std::set<std::int64_t>;  // offsets from kBaseDay

// Keeps each calendar row in plain offsets next to the feed record, so the oracle can read it back
// without going through dates.
struct RandomRow {
  StringId service;
  std::int64_t start;
  std::int64_t end;
  std::array<BinaryFlag, 7> flags;
};

struct RandomException {
  StringId service;
  std::int64_t day;
  ExceptionType type;
};

struct RandomCalendar {
  // The feed holds the generated records; the vectors below keep the same data for the oracle.
  GtfsFeed feed = new_test_feed();
  std::vector<StringId> ids;  // the empty id among them
  std::vector<RandomRow> rows;
  std::vector<RandomException> exceptions;
};

RandomCalendar random_calendar(std::mt19937& rng) {
  RandomCalendar c;
  // Five candidate services, the first being id 0.
  c.ids = {0, intern(c.feed, "A"), intern(c.feed, "B"), intern(c.feed, "C"), intern(c.feed, "D")};
  // Draws a value in [0, n) from the shared generator, so a seed fixes the whole calendar.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Both files are marked present even when no rows are drawn, so an empty table and a missing one
  // are not confused.
  auto& calendar = present(c.feed, c.feed.calendar, FeedFile::Calendar);
  auto& dates = present(c.feed, c.feed.calendar_dates, FeedFile::CalendarDates);
  const int row_count = pick(7);
  for (int r = 0; r < row_count; ++r) {
    RandomRow row;
    row.service = c.ids[static_cast<std::size_t>(pick(5))];
    // Starts fall in [-10, 79], so some dates lie before the base day.
    row.start = pick(90) - 10;
    // Mostly forward, sometimes reversed, sometimes a single day.
    row.end = pick(6) == 0 ? row.start - pick(5) - 1 : row.start + pick(60);
    for (auto& flag : row.flags) {
      const int f = pick(7);
      // 3 in 7 flags are One, 3 Zero and 1 Other; the oracle counts only One as a service day.
      flag = f < 3 ? BinaryFlag::One : f < 6 ? BinaryFlag::Zero : BinaryFlag::Other;
    }
    // One row in five gets no weekday at all, so it yields no days.
    if (pick(5) == 0) row.flags.fill(BinaryFlag::Zero);
    c.rows.push_back(row);
    Calendar rec;
    rec.service_id = row.service;
    rec.monday = row.flags[0];
    rec.tuesday = row.flags[1];
    rec.wednesday = row.flags[2];
    rec.thursday = row.flags[3];
    rec.friday = row.flags[4];
    rec.saturday = row.flags[5];
    rec.sunday = row.flags[6];
    rec.start_date = date_at(row.start);
    rec.end_date = date_at(row.end);
    add_record(calendar, rec);
  }
  const int exception_count = pick(12);
  for (int e = 0; e < exception_count; ++e) {
    RandomException ex;
    ex.service = c.ids[static_cast<std::size_t>(pick(5))];
    // Repeat an earlier date now and then, to get added-then-removed and
    // removed-then-added pairs.
    ex.day = (!c.exceptions.empty() && pick(3) == 0)
                 ? c.exceptions[static_cast<std::size_t>(pick(static_cast<int>(c.exceptions.size())))].day
                 : pick(110) - 15;
    const int t = pick(5);
    // 2 in 5 are Added, 2 Removed, 1 Other.
    ex.type = t < 2 ? ExceptionType::Added : t < 4 ? ExceptionType::Removed : ExceptionType::Other;
    c.exceptions.push_back(ex);
    add_record(dates, CalendarDate{ex.service, date_at(ex.day), ex.type});
  }
  return c;
}

// The days of every service, day by day, as the four rules define them.
std::map<StringId, DaySet> oracle(const RandomCalendar& c, const std::string& policy) {
  std::map<StringId, DaySet> sets;
  // last_row replaces a service's days with its latest row's days; every other policy takes the
  // union of all rows.
  const bool accumulate = policy != "last_row";
  const bool reversed_start_day = policy == "active" || policy == "block";
  const bool skip_empty = policy == "active" || policy == "operating";
  const auto row_days = [&](const RandomRow& row) {
    DaySet days;
    std::int64_t last = row.end;
    // For a reversed row such as start 5, end 2, active and block keep only day 5 if its weekday
    // flag is One; operating and last_row give nothing.
    if (row.end < row.start) {
      if (!reversed_start_day) return days;
      last = row.start;
    }
    for (std::int64_t d = row.start; d <= last; ++d) {
      if (row.flags[static_cast<std::size_t>(weekday_at(d))] == BinaryFlag::One) days.insert(d);
    }
    return days;
  };
  // Block applies all additions and then all removals whatever their file order, so a removal
  // beats an addition on the same day; any type but Added, Other included, goes into the removed
  // set.
  if (policy == "block") {
    std::map<StringId, DaySet> added;
    std::map<StringId, DaySet> removed;
    for (const RandomException& e : c.exceptions) {
      (e.type == ExceptionType::Added ? added : removed)[e.service].insert(e.day);
    }
    for (const RandomRow& row : c.rows) {
      const DaySet days = row_days(row);
      sets[row.service].insert(days.begin(), days.end());
    }
    for (const auto& [s, days] : added) sets[s].insert(days.begin(), days.end());
    for (const auto& [s, days] : removed) {
      // A service named only in removals gets no set, so the table must not know it.
      if (!sets.contains(s)) continue;
      for (const std::int64_t d : days) sets[s].erase(d);
    }
    return sets;
  }
  for (const RandomRow& row : c.rows) {
    // active and operating ignore every row and exception for the empty id 0.
    if (skip_empty && row.service == 0) continue;
    const DaySet days = row_days(row);
    if (accumulate) {
      sets[row.service].insert(days.begin(), days.end());
    } else {
      sets[row.service] = days;
    }
  }
  // Other policies apply exceptions in file order, so Removed then Added on one day leaves it in,
  // and Added then Removed leaves it out; Other is ignored.
  for (const RandomException& e : c.exceptions) {
    if (skip_empty && e.service == 0) continue;
    if (e.type == ExceptionType::Added) sets[e.service].insert(e.day);
    if (e.type == ExceptionType::Removed) {
      // A removal creates no set, so a service seen only in removals stays unknown.
      if (const auto it = sets.find(e.service); it != sets.end()) it->second.erase(e.day);
    }
  }
  return sets;
}

// The days of a service; none for a service the definition gives no set.
DaySet days_of(const std::map<StringId, DaySet>& sets, StringId id) {
  const auto it = sets.find(id);
  return it == sets.end() ? DaySet{} : it->second;
}

ServiceDatePolicy policy_named(const std::string& name) {
  if (name == "active") return ServiceDatePolicy::active_dates();
  if (name == "operating") return ServiceDatePolicy::operating_dates();
  if (name == "last_row") return ServiceDatePolicy::last_row_dates();
  // Any name not listed falls through to block.
  return ServiceDatePolicy::block_dates();
}

// Turns runs of absolute day numbers into offsets, keeping a day only when bit weekday of the
// run's mask is set.
DaySet expand(std::span<const DayRun> runs) {
  DaySet days;
  for (const DayRun& r : runs) {
    for (std::int64_t d = r.first; d <= r.last; ++d) {
      if ((r.mask >> weekday_at(d - kBaseDay)) & 1u) days.insert(d - kBaseDay);
    }
  }
  return days;
}

// Sorted, disjoint, non-empty runs that start and end on a day they include.
void expect_well_formed(std::span<const DayRun> runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const DayRun& r = runs[i];
    EXPECT_LE(r.first, r.last);
    EXPECT_NE(r.mask & kAllWeekdays, 0);
    // Both ends of a run must be service days of its own mask.
    EXPECT_TRUE((r.mask >> weekday_at(r.first - kBaseDay)) & 1u);
    EXPECT_TRUE((r.mask >> weekday_at(r.last - kBaseDay)) & 1u);
    if (i > 0) {
      // Runs are strictly ordered and disjoint.
      EXPECT_LT(runs[i - 1].last, r.first);
    }
  }
}

// Pairs of consecutive days at least `min_gap` days apart.
std::vector<std::pair<std::int64_t, std::int64_t>> gaps_of(const DaySet& days,
                                                           std::int64_t min_gap) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (auto it = days.begin(); it != days.end() && std::next(it) != days.end(); ++it) {
    if (*std::next(it) - *it >= min_gap) out.emplace_back(*it, *std::next(it));
  }
  return out;
}

// A run's mask has some bit set, so within a run service days are at most 7 apart; any gap of 8 or
// more therefore lies between runs and is comparable with the day-set version.
std::vector<std::pair<std::int64_t, std::int64_t>> gaps_of(std::span<const DayRun> runs,
                                                           std::int64_t min_gap) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].first - runs[i - 1].last >= min_gap) {
      out.emplace_back(runs[i - 1].last - kBaseDay, runs[i].first - kBaseDay);
    }
  }
  return out;
}

TEST(ServiceDates, EveryPolicyAndQueryMatchesTheDayByDayDefinition) {
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 400; ++round) {
    const RandomCalendar c = random_calendar(rng);
    for (const std::string name : {"active", "operating", "last_row", "block"}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", policy " + name);
      const std::map<StringId, DaySet> expected = oracle(c, name);
      const ServiceDateTable table = ServiceDateTable::build(
          TableView<Calendar>(c.feed.calendar), TableView<CalendarDate>(c.feed.calendar_dates),
          policy_named(name));
      for (const StringId id : c.ids) {
        SCOPED_TRACE("service " + std::to_string(id));
        const std::optional<std::size_t> s = table.find(id);
        const DaySet want = days_of(expected, id);
        // A service the table does not know must have no days under the definition; a known
        // service may still have none.
        if (!s) {
          EXPECT_TRUE(want.empty());
          continue;
        }
        EXPECT_EQ(table.service(*s), id);
        const std::span<const DayRun> runs = table.runs(*s);
        expect_well_formed(runs);
        EXPECT_EQ(expand(runs), want);
        // Asserted, because first_day and last_day are read only when the service has days.
        ASSERT_EQ(table.no_dates(*s), want.empty());
        if (!want.empty()) {
          EXPECT_EQ(table.first_day(*s) - kBaseDay, *want.begin());
          EXPECT_EQ(table.last_day(*s) - kBaseDay, *want.rbegin());
        }
        // Large gaps lie between consecutive runs.
        EXPECT_EQ(gaps_of(runs, 8), gaps_of(want, 8));
      }
      // The first day two services share.
      for (const StringId a : c.ids) {
        // Pairs include a with itself, where the answer is the service's own first day.
        for (const StringId b : c.ids) {
          const auto sa = table.find(a);
          const auto sb = table.find(b);
          if (!sa || !sb) continue;
          const DaySet da = days_of(expected, a);
          const DaySet db = days_of(expected, b);
          std::optional<std::int64_t> want;
          // The oracle's days are ascending, so the first one also in b is the earliest shared
          // day, converted to an absolute number below.
          for (const std::int64_t d : da) {
            if (db.contains(d)) {
              want = d + kBaseDay;
              break;
            }
          }
          EXPECT_EQ(table.first_common_day(*sa, *sb), want) << a << " and " << b;
        }
      }
    }
  }
}

TEST(ServiceDates, DayProfileMatchesTheDayByDayCounts) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RandomCalendar c = random_calendar(rng);
    const std::map<StringId, DaySet> sets = oracle(c, "active");
    const ServiceDateTable table = ServiceDateTable::build(
        TableView<Calendar>(c.feed.calendar), TableView<CalendarDate>(c.feed.calendar_dates),
        ServiceDatePolicy::active_dates());
    std::vector<DayProfile::Service> services;
    std::map<std::int64_t, std::int64_t> weight_of_day;  // only days some service runs on
    for (std::size_t s = 0; s < table.size(); ++s) {
      // Zero and negative weights too; a day with a sum of 0 still exists.
      const std::int64_t weight = static_cast<std::int64_t>(rng() % 7) - 2;
      services.push_back(DayProfile::Service{table.runs(s), weight});
      // Only days some service runs on are keys, so a day whose weights sum to 0 still counts
      // toward day_count.
      for (const std::int64_t d : days_of(sets, table.service(s))) weight_of_day[d] += weight;
    }
    const DayProfile profile = DayProfile::build(services);
    ASSERT_EQ(profile.empty(), weight_of_day.empty());
    EXPECT_EQ(profile.day_count(), static_cast<std::int64_t>(weight_of_day.size()));
    DaySet days;
    std::vector<std::int64_t> sorted;
    for (const auto& [d, w] : weight_of_day) {
      days.insert(d);
      sorted.push_back(w);
    }
    std::sort(sorted.begin(), sorted.end());
    const std::vector<DayRun> union_runs = profile.runs();
    expect_well_formed(union_runs);
    EXPECT_EQ(expand(union_runs), days);
    EXPECT_EQ(gaps_of(union_runs, 8), gaps_of(days, 8));
    // k runs one past the end, where kth_smallest_weight must return nullopt.
    for (std::size_t k = 0; k <= sorted.size(); ++k) {
      const std::optional<std::int64_t> want =
          k < sorted.size() ? std::optional<std::int64_t>(sorted[k]) : std::nullopt;
      EXPECT_EQ(profile.kth_smallest_weight(static_cast<std::int64_t>(k)), want) << "k " << k;
    }
    if (days.empty()) continue;
    EXPECT_EQ(profile.first_day() - kBaseDay, *days.begin());
    EXPECT_EQ(profile.last_day() - kBaseDay, *days.rbegin());
    for (std::int64_t threshold = -6; threshold <= 12; ++threshold) {
      std::optional<std::pair<std::int64_t, std::int64_t>> want;
      // The expected answer is the first and last day, as absolute numbers, whose summed weight
      // reaches the threshold, or nullopt when no day does.
      for (const auto& [d, w] : weight_of_day) {
        if (w < threshold) continue;
        if (!want) want = std::pair{d + kBaseDay, d + kBaseDay};
        want->second = d + kBaseDay;
      }
      EXPECT_EQ(profile.days_reaching(threshold), want) << "threshold " << threshold;
    }
  }
}

Calendar calendar_row(StringId service, WeekdayMask mask, GtfsDate start, GtfsDate end) {
  Calendar row;
  row.service_id = service;
  BinaryFlag* flags[7] = {&row.monday, &row.tuesday,  &row.wednesday, &row.thursday,
                          &row.friday, &row.saturday, &row.sunday};
  // Bit w of the mask sets weekday w counted from Monday: 0x01 is Monday, 0x02 Tuesday, 0x60
  // Saturday and Sunday.
  for (int w = 0; w < 7; ++w) *flags[w] = ((mask >> w) & 1u) ? BinaryFlag::One : BinaryFlag::Zero;
  row.start_date = start;
  row.end_date = end;
  return row;
}

TEST(ServiceDates, RangesOfThousandsOfYearsStayFewRuns) {
  GtfsFeed feed = new_test_feed();
  const StringId a = intern(feed, "A");
  const StringId b = intern(feed, "B");
  auto& calendar = present(feed, feed.calendar, FeedFile::Calendar);
  auto& dates = present(feed, feed.calendar_dates, FeedFile::CalendarDates);
  // A: Mondays from 0000-01-01 to 9999-12-31, overlapped by a weekend row.
  add_record(calendar, calendar_row(a, 0x01, GtfsDate{0, 1, 1}, GtfsDate{9999, 12, 31}));
  add_record(calendar, calendar_row(a, 0x60, GtfsDate{5000, 1, 1}, GtfsDate{9999, 12, 31}));
  // B: Tuesdays, all years.
  add_record(calendar, calendar_row(b, 0x02, GtfsDate{0, 1, 1}, GtfsDate{9999, 12, 31}));
  // 2024-01-01 is a Monday: removed from A, added to B.
  add_record(dates, CalendarDate{a, GtfsDate{2024, 1, 1}, ExceptionType::Removed});
  add_record(dates, CalendarDate{b, GtfsDate{2024, 1, 1}, ExceptionType::Added});
  const ServiceDateTable table = ServiceDateTable::build(
      TableView<Calendar>(feed.calendar), TableView<CalendarDate>(feed.calendar_dates),
      ServiceDatePolicy::active_dates());
  const std::size_t sa = *table.find(a);
  const std::size_t sb = *table.find(b);
  // 0000-01-01 is a Saturday: A's first Monday is 0000-01-03.
  const std::int64_t year0_jan3 = -719528 + 2;
  // Day numbers count 1970-01-01 as 0 (which puts 2024-01-01 at 19723), and -719528 is 0000-01-01.
  EXPECT_EQ(table.first_day(sa), year0_jan3);
  EXPECT_EQ(table.last_day(sa), 2932892);  // 9999-12-27, a Monday (9999-12-31 is a Friday)
  // Runs carry a weekday mask, so ten thousand years of Mondays, split at the removed 2024-01-01
  // and joined by the weekend row, remain a handful of runs.
  EXPECT_LE(table.runs(sa).size(), 4u);
  // A has Mondays and weekends, B Tuesdays plus the one Monday A lost, so they share no day.
  EXPECT_EQ(table.first_common_day(sa, sb), std::nullopt);

  std::vector<DayProfile::Service> services{{table.runs(sa), 1}, {table.runs(sb), 1}};
  const DayProfile profile = DayProfile::build(services);
  // Every Monday and Tuesday of 10000 years, and the weekends of the last
  // 5000, less nothing: 2024-01-01 moved from A to B.
  EXPECT_GT(profile.day_count(), 1'000'000);
  EXPECT_EQ(profile.first_day(), year0_jan3);
  // Each service day belongs to exactly one of the two services, so every day's weight is 1.
  EXPECT_EQ(profile.kth_smallest_weight(0), 1);
}

}  // namespace
}  // namespace orvel
