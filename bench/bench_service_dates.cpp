// Calendars from year 0 to year 9999: the service-date table alone, against
// the number of calendar rows, and the date rules over an in-memory feed of
// such calendars (a few hundred services, thousands of added and removed
// dates, trips with frequencies and overlapping blocks on every service).
// Each measurement runs in a child process (this program runs itself again
// with --child) so that its peak memory is its own; the parent reads the
// child's ru_maxrss through wait4. Reports figures; never passes or fails.
//
//   bench_service_dates [--services N] [--exceptions M] [--repeat R]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench_child.hpp"
#include "engine/executor.hpp"
#include "model/string_pool.hpp"
#include "rules/registry.hpp"
#include "rules/service_dates.hpp"

namespace {

using namespace orvel;

// Defaults for a run; main keeps services at least 1, exceptions at least 0 and repeat at least 1,
// and run_parent passes all three to each child so the child rebuilds the same feed.
struct Options {
  int services = 300;
  int exceptions = 5000;
  int repeat = 3;
};

// The rules measured here, with the settings they need.
struct RuleCase {
  std::string_view id;
  bool google;
};
// Each entry is measured in its own child, in this order; google sets
// ValidationContextSnapshot::google_rules for that rule alone.
constexpr RuleCase kRules[] = {
    {"expired_calendar", false},
    {"date_trips", false},
    {"service_windows_v8", false},
    {"google_service_gap", true},
    {"block_trips_with_overlapping_stop_times", false},
};

// Bit w of mask sets weekday w, Monday being bit 0: mask 0x7F sets all seven days, mask 5 (binary
// 101) sets Monday and Wednesday.
Calendar calendar_row(StringId service, unsigned mask, GtfsDate start, GtfsDate end) {
  Calendar row;
  row.service_id = service;
  BinaryFlag* flags[7] = {&row.monday, &row.tuesday,  &row.wednesday, &row.thursday,
                          &row.friday, &row.saturday, &row.sunday};
  for (unsigned w = 0; w < 7; ++w) *flags[w] = ((mask >> w) & 1u) ? BinaryFlag::One : BinaryFlag::Zero;
  row.start_date = start;
  row.end_date = end;
  return row;
}

// Creates an optional table on its first record; row numbers are the record count plus 2, so the
// first record gets 2 and the next 3.
template <class R>
void add(std::optional<GtfsTable<R>>& table, R record) {
  if (!table) table.emplace();
  table->row_numbers.push_back(table->records.size() + 2);
  table->records.push_back(std::move(record));
}

// Same numbering for tables the feed always holds, such as trips and stop_times.
template <class R>
void add(GtfsTable<R>& table, R record) {
  table.row_numbers.push_back(table.records.size() + 2);
  table.records.push_back(std::move(record));
}

// `services` services, each with two calendar rows from year 0 to year 9999
// (overlapping, with different weekday masks) and one short row; about
// `exceptions` added and removed dates spread over the ten thousand years;
// two trips per service in one block, overlapping, one with frequencies.
GtfsFeed hostile_feed(int services, int exceptions) {
  GtfsFeed feed;
  feed.string_pool = new_string_pool();
  // The first five FeedFile values count as loaded and the rest as absent; calendar,
  // calendar_dates and frequencies are then marked loaded because this function fills them.
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    feed.file_status.set(static_cast<FeedFile>(i),
                         i < 5 ? TableLoadStatus::Loaded : TableLoadStatus::Absent);
  }
  for (const FeedFile f : {FeedFile::Calendar, FeedFile::CalendarDates, FeedFile::Frequencies}) {
    feed.file_status.set(f, TableLoadStatus::Loaded);
  }
  StringPool& pool = *feed.string_pool;
  // A fixed seed, so the parent's arguments are enough for every child to build an identical feed.
  std::mt19937 rng(12345);
  const StringId route = pool.intern("R");
  add(feed.routes, [&] {
    Route r;
    r.route_id = route;
    return r;
  }());
  const StringId stop_a = pool.intern("A");
  const StringId stop_b = pool.intern("B");
  for (const StringId id : {stop_a, stop_b}) {
    Stop s;
    s.stop_id = id;
    add(feed.stops, s);
  }
  std::vector<StringId> ids;
  for (int s = 0; s < services; ++s) {
    const StringId id = pool.intern(fmt::format("S{}", s));
    ids.push_back(id);
    // 1 + rng() % 127 gives 1 to 127, never 0, so each long row runs on at least one weekday.
    const unsigned mask1 = 1u + rng() % 127u;
    const unsigned mask2 = 1u + rng() % 127u;
    add(feed.calendar, calendar_row(id, mask1, GtfsDate{0, 1, 1}, GtfsDate{9999, 12, 31}));
    // The second row starts on March 1 of a year from 0 to 4999 and overlaps the first up to year
    // 9999.
    add(feed.calendar, calendar_row(id, mask2, GtfsDate{static_cast<std::int32_t>(rng() % 5000), 3, 1},
                                    GtfsDate{9999, 12, 31}));
    // A short row running every day of the first quarter of 2024.
    add(feed.calendar, calendar_row(id, 0x7F, GtfsDate{2024, 1, 1}, GtfsDate{2024, 3, 31}));
    for (int t = 0; t < 2; ++t) {
      Trip trip;
      trip.route_id = route;
      trip.service_id = id;
      trip.trip_id = pool.intern(fmt::format("T{}-{}", s, t));
      trip.block_id = pool.intern(fmt::format("B{}", s));
      add(feed.trips, trip);
      // 08:00-09:00 and 08:30-09:30: the two trips of a block overlap.
      for (int k = 0; k < 2; ++k) {
        StopTime st;
        st.trip_id = trip.trip_id;
        st.stop_id = k == 0 ? stop_a : stop_b;
        st.stop_sequence = static_cast<std::uint32_t>(k);
        // For t = 0 the stops are at 28800 and 32400 s (08:00, 09:00); for t = 1 at 30600 and
        // 34200 s (08:30, 09:30).
        const std::int32_t at = 8 * 3600 + t * 1800 + k * 3600;
        st.arrival_time = GtfsTime{at};
        st.departure_time = GtfsTime{at};
        add(feed.stop_times, st);
      }
      // Only the first trip of each service gets frequencies, 06:00 to 22:00 with a headway of 300
      // to 1199 s.
      if (t == 0) {
        add(feed.frequencies, Frequency{trip.trip_id, GtfsTime{6 * 3600}, GtfsTime{22 * 3600},
                                        static_cast<std::uint32_t>(300 + rng() % 900), std::nullopt});
      }
    }
  }
  for (int e = 0; e < exceptions; ++e) {
    const std::int32_t year = static_cast<std::int32_t>(rng() % 10000);
    const auto month = static_cast<std::uint8_t>(1 + rng() % 12);
    // Days stop at 28 so every generated date exists in every month, February included.
    const auto day = static_cast<std::uint8_t>(1 + rng() % 28);
    add(feed.calendar_dates, CalendarDate{ids[rng() % ids.size()], GtfsDate{year, month, day},
                                          rng() % 2 == 0 ? ExceptionType::Added
                                                         : ExceptionType::Removed});
  }
  return feed;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Takes a copy and returns the upper middle value: three times give index 1, four give index 2;
// repeat is at least 1, so v is never empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One measurement in this process: "table:<services>" builds the service-date
// table alone; any other name runs that rule.
int run_child(const std::string& what, const Options& opt) {
  if (what.rfind("table:", 0) == 0) {
    // The number follows the six characters of "table:", and the feed gets 16 calendar_dates rows
    // per service.
    const int services = std::atoi(what.c_str() + 6);
    const GtfsFeed feed = hostile_feed(services, services * 16);
    std::vector<double> times;
    std::size_t runs = 0;
    for (int r = 0; r < opt.repeat; ++r) {
      const auto start = std::chrono::steady_clock::now();
      // Built repeat times on the same feed; the feed is built outside the timer, so only the
      // table build is timed.
      const ServiceDateTable table = ServiceDateTable::build(
          TableView<Calendar>(feed.calendar), TableView<CalendarDate>(feed.calendar_dates),
          ServiceDatePolicy::active_dates());
      times.push_back(ms_since(start));
      // Reset each round so the printed run count is that of one build, not a sum over repeats.
      runs = 0;
      for (std::size_t s = 0; s < table.size(); ++s) runs += table.runs(s).size();
    }
    // No newline: the parent finishes this line with the child's peak memory.
    std::printf("service-date table  %6zu calendar rows %7zu calendar_dates rows  %8.2f ms  "
                "%7zu runs",
                feed.calendar->records.size(), feed.calendar_dates->records.size(), median(times),
                runs);
    return 0;
  }
  const GtfsFeed feed = hostile_feed(opt.services, opt.exceptions);
  const ValidatorRegistry registry = build_default_validators();
  for (const RuleCase& rule : kRules) {
    if (rule.id != what) continue;
    const Validator* validator = nullptr;
    for (const auto& v : registry.validators) {
      // Looks the rule up by name in the default registry; if the registry lacks it, the child
      // exits with 1.
      if (v->name() == rule.id) validator = v.get();
    }
    if (validator == nullptr) return 1;
    ValidationContextSnapshot settings;
    // A fixed validation date, so date-dependent rules give the same notices whatever day the
    // bench runs.
    settings.validation_date = GtfsDate{2024, 6, 1};
    settings.google_rules = rule.google;
    std::vector<double> times;
    std::size_t notices = 0;
    for (int r = 0; r < opt.repeat; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const NoticeContainer out = run_single_rule(*validator, feed, settings);
      times.push_back(ms_since(start));
      // The count printed is that of the last repeat.
      notices = out.notices.size();
    }
    std::printf("%-40s %8.2f ms  %6zu notices", std::string(rule.id).c_str(), median(times),
                notices);
    return 0;
  }
  // Reached when the name matches no entry of kRules.
  return 1;
}

void run_parent(const char* self, const std::string& what, const Options& opt) {
  // Runs this program again with the measurement name after --child; run_child_process reports
  // whether it succeeded, its exit status and its peak resident MiB.
  const orvel::bench::ChildRun run = orvel::bench::run_child_process(
      self, {"--child", what, "--services", std::to_string(opt.services), "--exceptions",
             std::to_string(opt.exceptions), "--repeat", std::to_string(opt.repeat)});
  if (run.ok) {
    std::printf("  peak RSS %7.1f MiB\n", run.peak_mib);
  } else {
    std::printf("%s: child failed (status %d)\n", what.c_str(), run.status);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string child;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A flag with nothing after it reads "0": for --services and --repeat the clamp turns this
    // into 1, and --child 0 matches no rule, so that child exits with 1.
    const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (a == "--child") {
      child = next();
    } else if (a == "--services") {
      opt.services = std::max(1, std::atoi(next()));
    } else if (a == "--exceptions") {
      opt.exceptions = std::max(0, std::atoi(next()));
    } else if (a == "--repeat") {
      opt.repeat = std::max(1, std::atoi(next()));
    } else {
      std::fprintf(stderr, "usage: %s [--services N] [--exceptions M] [--repeat R]\n", argv[0]);
      return 2;
    }
  }
  // In child mode the process makes one measurement and exits with its status, printing no
  // headers.
  if (!child.empty()) return run_child(child, opt);

  std::printf("the service-date table alone (three calendar rows per service, years 0 to 9999, "
              "16 calendar_dates rows per service):\n");
  // 10 to 10000 services, that is 30 to 30000 calendar rows and 160 to 160000 calendar_dates rows,
  // each size in its own child.
  for (const int services : {10, 100, 1000, 10000}) {
    run_parent(argv[0], "table:" + std::to_string(services), opt);
  }
  std::printf("rules over %d services (years 0 to 9999) and %d calendar_dates rows:\n",
              opt.services, opt.exceptions);
  // The rules run over the feed sized by --services and --exceptions, not over the table sizes
  // above.
  for (const RuleCase& rule : kRules) run_parent(argv[0], std::string(rule.id), opt);
  return 0;
}
