// The fare and transfer rules: milliseconds per rule and peak memory.
//
// Two kinds of input, each measured in a child process (the program runs
// itself again with --child) so that one input's peak memory does not mask
// another's; the parent reads the child's ru_maxrss through wait4:
//
//  - a feed built in memory: about a million stop times over 50,000 trips,
//    200,000 transfers mixing stops, stations with children, trips and
//    in-seat types, and about 100,000 rows in each fare table (--size F
//    multiplies every count). Each rule runs alone, after the shared lookups
//    (the stop-time index, the stop and trip lookups, the child stops) are
//    built once and timed on their own line;
//  - real feeds, loaded and run through the whole registry with a timing
//    collector; the lines show the fare and transfer rules' share. Without
//    FEED arguments: metro-north, detroit-people-mover and
//    transcollines-fares-v2 from ../shared/feeds (found from a worktree too), and vilnius-2015 scaled
//    --scale times by scripts/scale_feed.py into bench/data/ (0 skips it).
//
// Build with -DORVEL_BUILD_BENCH=ON and run from the project root:
//   build/bench/bench_fare_transfer_rules [--repeat R] [--size F] [--scale K] [FEED ...]
// Reports figures; never fails on them.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench_child.hpp"
#include "engine/executor.hpp"
#include "input/input.hpp"
#include "load/load_plan.hpp"
#include "model/string_pool.hpp"
#include "rules/registry.hpp"
#include "rules/rule_list.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

// The rules measured here, in registry order.
constexpr std::array<std::string_view, 19> kRuleIds = {
    "inconsistent_route_type_for_in_seat_transfer",
    "network_id_consistency",
    "transfers_basic",
    "transfers_stop_type",
    "transfers_trip_reference",
    "transfer_stop_ids_conditional",
    "transfers_in_seat_transfer_type",
    "fare_attributes_basic",
    "fare_attribute_agency_id",
    "fare_rules_basic",
    "fare_media_name",
    "duplicate_fare_media",
    "fare_transfer_rule_duration_limit_type",
    "fare_transfer_rule_transfer_count",
    "fare_product_default_rider_categories",
    "fare_leg_rule_network_id_foreign_key",
    "fare_leg_join_rule",
    "google_transfer_type",
    "google_fare_attributes",
};

// Linear search over the nineteen ids; called once per registry validator.
bool measured(std::string_view id) {
  return std::find(kRuleIds.begin(), kRuleIds.end(), id) != kRuleIds.end();
}

// main clamps these: repeat to at least 1, size to at least 0.0001, scale to at least 0, where 0
// skips the scaled feed.
struct Options {
  std::vector<std::string> feeds;
  int repeat = 3;
  double size = 1.0;
  int scale = 8;
};

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy; for an even count it takes the upper middle value, so {1, 2, 3, 4} gives 3,
// and an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// ---- the feed built in memory ----------------------------------------------------

std::size_t scaled(double size, std::size_t n) {
  // Truncates and never returns 0, so the counts used as moduli below stay nonzero: size 0.0001
  // turns 1000 routes into 0.1, truncated to 0, raised to 1.
  return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(n) * size));
}

// Replaces the optional table with an empty one and marks its file Loaded, so the table reads as
// present even before any row is added.
template <class R>
GtfsTable<R>& make_present(GtfsFeed& feed, std::optional<GtfsTable<R>>& table, FeedFile file) {
  table.emplace();
  feed.file_status.set(file, TableLoadStatus::Loaded);
  return *table;
}

GtfsFeed synthetic_feed(double size) {
  GtfsFeed feed;
  feed.string_pool = new_string_pool();
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    // Only the first five file kinds start as Loaded; make_present then marks each optional table
    // it fills.
    feed.file_status.set(static_cast<FeedFile>(i),
                         i < 5 ? TableLoadStatus::Loaded : TableLoadStatus::Absent);
  }
  StringPool& pool = *feed.string_pool;
  // id("T", 12) interns "T12"; references re-intern the same text, which is how transfers and fare
  // rows name trips, stops and routes.
  const auto id = [&pool](std::string_view prefix, std::size_t n) {
    return pool.intern(fmt::format("{}{}", prefix, n));
  };

  // At size 1: 10,000 stations, 1,000 routes, 50,000 trips with 20 stop times each (1,000,000),
  // 200,000 transfers and 100,000 rows per fare table.
  const std::size_t stations = scaled(size, 10000);
  const std::size_t routes = scaled(size, 1000);
  const std::size_t trips = scaled(size, 50000);
  const std::size_t transfers = scaled(size, 200000);
  const std::size_t fare_rows = scaled(size, 100000);
  constexpr std::size_t kStopsPerTrip = 20;

  feed.agency.records.resize(2);

  // Each station with two platforms, an entrance and a boarding area.
  for (std::size_t s = 0; s < stations; ++s) {
    // Five stops per station: station ST{s}, platforms P{s}a and P{s}b, entrance E{s}, and
    // boarding area B{s} whose parent is platform P{s}a, not the station.
    Stop station;
    station.stop_id = id("ST", s);
    station.location_type = LocationType::Station;
    feed.stops.records.push_back(station);
    for (const char* suffix : {"a", "b"}) {
      Stop platform;
      platform.stop_id = pool.intern(fmt::format("P{}{}", s, suffix));
      platform.location_type = LocationType::StopOrPlatform;
      platform.parent_station = station.stop_id;
      feed.stops.records.push_back(platform);
    }
    Stop entrance;
    entrance.stop_id = id("E", s);
    entrance.location_type = LocationType::EntranceExit;
    entrance.parent_station = station.stop_id;
    feed.stops.records.push_back(entrance);
    Stop boarding;
    boarding.stop_id = id("B", s);
    boarding.location_type = LocationType::BoardingArea;
    boarding.parent_station = pool.intern(fmt::format("P{}a", s));
    feed.stops.records.push_back(boarding);
  }
  // Trips stop only at "a" platforms: trip 1 at k = 2 gives (7 + 26) % stations = 33, so "P33a".
  const auto platform = [&](std::size_t trip, std::size_t k) {
    return pool.intern(fmt::format("P{}a", (trip * 7 + k * 13) % stations));
  };

  constexpr std::array<int, 5> kRouteTypes = {3, 0, 11, 700, 3};
  // Each route gets network N{r % 50}, so routes use N0 to N49 while networks.txt below lists N50
  // to N99.
  feed.routes.headers = {"route_id", "route_type", "network_id"};
  for (std::size_t r = 0; r < routes; ++r) {
    Route route;
    route.route_id = id("R", r);
    route.route_type = classify_route_type(kRouteTypes[r % kRouteTypes.size()]);
    route.network_id = id("N", r % 50);
    feed.routes.records.push_back(route);
  }

  feed.stop_times.records.reserve(trips * kStopsPerTrip);
  for (std::size_t t = 0; t < trips; ++t) {
    Trip trip;
    trip.trip_id = id("T", t);
    trip.route_id = id("R", t % routes);
    feed.trips.records.push_back(trip);
    for (std::size_t k = 0; k < kStopsPerTrip; ++k) {
      StopTime st;
      st.trip_id = trip.trip_id;
      st.stop_id = platform(t, k);
      // Every fourth trip's stop times are out of sequence order in the file.
      st.stop_sequence = static_cast<std::uint32_t>(t % 4 == 0 ? kStopsPerTrip - k : k);
      feed.stop_times.records.push_back(st);
    }
  }

  // Transfers: a quarter between stops of two trips, a quarter in-seat at
  // the trips' edges (a few mid-trip), the rest between stations, platforms
  // and entrances without trips. About one in a hundred is faulty.
  auto& transfer_table = make_present(feed, feed.transfers, FeedFile::Transfers);
  transfer_table.records.reserve(transfers);
  for (std::size_t i = 0; i < transfers; ++i) {
    Transfer t;
    // i = 4 gives from trip 124 and to trip 149.
    const std::size_t from_trip = (i * 31) % trips;
    const std::size_t to_trip = (i * 37 + 1) % trips;
    // True for i from 0 to 3, 400 to 403 and so on, which makes one row in a hundred faulty within
    // each of the four kinds.
    const bool faulty = (i / 4) % 100 == 0;
    switch (i % 4) {
      case 0:
        t.transfer_type = TransferType::Timed;
        t.from_trip_id = id("T", from_trip);
        t.to_trip_id = id("T", to_trip);
        // A faulty row shifts the from route one past the trip's own route (trip t runs on route t
        // % routes), and its from stop "P0" matches no stop built above.
        t.from_route_id = id("R", (from_trip + (faulty ? 1 : 0)) % routes);
        t.to_route_id = id("R", to_trip % routes);
        t.from_stop_id = faulty ? id("P", 0) : platform(from_trip, 5);
        t.to_stop_id = id("ST", (to_trip * 7 + 13) % stations);
        break;
      case 1: {
        // Rows of this kind have i % 8 equal to 1 or 5, so half are in-seat and half in-seat not
        // allowed.
        t.transfer_type = i % 8 == 1 ? TransferType::InSeat : TransferType::InSeatNotAllowed;
        t.from_trip_id = id("T", from_trip);
        t.to_trip_id = id("T", to_trip);
        // The from trip's last stop (first for trips stored out of order).
        const bool reversed = from_trip % 4 == 0;
        // Picks the from trip's last stop by sequence (k = 19, or k = 0 for a reversed trip) and
        // the to trip's first (k = 0, or k = 19 when reversed); a faulty row uses k = 3, mid-trip.
        t.from_stop_id = platform(from_trip, faulty ? 3 : (reversed ? 0 : kStopsPerTrip - 1));
        t.to_stop_id = platform(to_trip, to_trip % 4 == 0 ? kStopsPerTrip - 1 : 0);
        t.from_route_id = id("R", from_trip % routes);
        t.to_route_id = id("R", to_trip % routes);
        break;
      }
      case 2:
        // Station to the next station's "b" platform, with no trips; the faulty rows use MinTime
        // but set no min_transfer_time.
        t.transfer_type = faulty ? TransferType::MinTime : TransferType::Recommended;
        t.from_stop_id = id("ST", i % stations);
        t.to_stop_id = pool.intern(fmt::format("P{}b", (i + 1) % stations));
        break;
      default:
        t.transfer_type = TransferType::MinTime;
        t.min_transfer_time = 120;
        // The faulty rows start at an entrance and leave to_stop_id empty.
        t.from_stop_id = faulty ? id("E", i % stations) : pool.intern(fmt::format("P{}a", i % stations));
        if (!faulty) t.to_stop_id = id("ST", (i + 3) % stations);
        break;
    }
    transfer_table.records.push_back(t);
  }

  auto& fares = make_present(feed, feed.fare_attributes, FeedFile::FareAttributes);
  auto& fare_rules = make_present(feed, feed.fare_rules, FeedFile::FareRules);
  for (std::size_t i = 0; i < fare_rows; ++i) {
    FareAttribute fare;
    fare.fare_id = id("F", i);
    // Price -1 on every hundredth row, agency_id left out when i % 100 is 3, and ic_price on every
    // third row, -2 on every 300th.
    fare.price = i % 100 == 0 ? -1.0 : 2.5;
    if (i % 100 != 3) fare.agency_id = id("A", 1);
    if (i % 3 == 0) fare.ic_price = i % 300 == 0 ? -2.0 : 1.0;
    fares.records.push_back(fare);
    FareRule rule;
    // When i % 100 is 1 the fare id is past every F built here; when i % 100 is 2 the route id is
    // past every R.
    rule.fare_id = id("F", i % 100 == 1 ? fare_rows + i : i);
    rule.route_id = id("R", i % 100 == 2 ? routes + i : i % routes);
    fare_rules.records.push_back(rule);
  }

  auto& media = make_present(feed, feed.fare_media, FeedFile::FareMedia);
  auto& products = make_present(feed, feed.fare_products, FeedFile::FareProducts);
  auto& categories = make_present(feed, feed.rider_categories, FeedFile::RiderCategories);
  auto& leg_rules = make_present(feed, feed.fare_leg_rules, FeedFile::FareLegRules);
  auto& join_rules = make_present(feed, feed.fare_leg_join_rules, FeedFile::FareLegJoinRules);
  auto& transfer_rules = make_present(feed, feed.fare_transfer_rules, FeedFile::FareTransferRules);
  auto& networks = make_present(feed, feed.networks, FeedFile::Networks);
  make_present(feed, feed.route_networks, FeedFile::RouteNetworks);
  for (std::size_t n = 50; n < 100; ++n) {
    Network network;
    network.network_id = id("N", n);
    networks.records.push_back(network);
  }
  for (std::size_t i = 0; i < fare_rows; ++i) {
    FareMedia m;
    m.fare_media_id = id("M", i);
    // Every tenth medium has no name; names number i % (fare_rows - 100), so at size 1 media
    // 99,900 to 99,999 repeat the names of 0 to 99.
    if (i % 10 != 0) m.fare_media_name = InlineText(fmt::format("Medium {}", i % (fare_rows - 100)));
    m.fare_media_type = static_cast<FareMediaType>(i % 6);
    media.records.push_back(m);

    RiderCategory c;
    c.rider_category_id = id("C", i);
    // At size 1 rows 0, 20,000, 40,000, 60,000 and 80,000 are the default categories.
    c.is_default_fare_category = i % 20000 == 0 ? BinaryFlag::One : BinaryFlag::Zero;
    categories.records.push_back(c);

    FareProduct p;
    p.fare_product_id = id("FP", i / 2);
    // Rows 2j and 2j+1 both add product FP{j}, both with category C{2j}; rows with i % 1000 of 1
    // point at C20000 instead.
    p.rider_category_id = id("C", i % 1000 == 1 ? 20000 : (i / 2) * 2);
    products.records.push_back(p);

    FareLegRule leg;
    // N0 to N99 all exist through routes or networks.txt; every hundredth row names N{1000+i},
    // which nothing defines.
    leg.network_id = id("N", i % 100 == 0 ? 1000 + i : i % 100);
    leg.fare_product_id = p.fare_product_id;
    leg_rules.records.push_back(leg);

    FareLegJoinRule join;
    join.from_network_id = id("N", i % 100);
    // Joins go to the next network, wrapping N99 to N0, or to an undefined one every hundredth
    // row; when i % 100 is 1 the to stop is left out.
    join.to_network_id = id("N", i % 100 == 0 ? 1000 + i : (i + 1) % 100);
    join.from_stop_id = id("ST", i % stations);
    if (i % 100 != 1) join.to_stop_id = id("ST", (i + 1) % stations);
    join_rules.records.push_back(join);

    FareTransferRule tr;
    tr.from_leg_group_id = id("G", i % 50);
    // Groups G0 to G49; on every seventh row the to group equals the from group.
    tr.to_leg_group_id = id("G", (i % 7 == 0 ? i : i + 1) % 50);
    if (i % 3 == 0) tr.duration_limit = 600;
    // Rows with i % 101 of 0 that are not multiples of three get a limit type without a
    // duration_limit, for example i = 101; transfer_count is 0 on every 700th row and 1 on other
    // multiples of 7.
    if (i % 3 == 0 || i % 101 == 0) tr.duration_limit_type = DurationLimitType::DepartureToArrival;
    if (i % 7 == 0) tr.transfer_count = i % 700 == 0 ? 0 : 1;
    transfer_rules.records.push_back(tr);
  }
  // Frozen only after the last id of the feed has been interned.
  pool.freeze();
  return feed;
}

int run_synthetic(const Options& opt) {
  const auto build_start = Clock::now();
  const GtfsFeed feed = synthetic_feed(opt.size);
  std::printf("in-memory feed: %zu stop times, %zu trips, %zu stops, %zu transfers, "
              "%zu rows per fare table (built in %.0f ms)\n",
              feed.stop_times.records.size(), feed.trips.records.size(),
              feed.stops.records.size(), feed.transfers->records.size(),
              feed.fare_attributes->records.size(), ms_since(build_start));

  // The lookups the rules share are built once per feed, whichever rule asks
  // first; here they are built up front and timed on their own.
  const auto index_start = Clock::now();
  (void)feed.index().stop_times_by_trip();
  (void)feed.index().last<&Stop::stop_id>();
  (void)feed.index().last<&Trip::trip_id>();
  (void)feed.index().groups<&Stop::parent_station>();
  (void)feed.index().first<&FareAttribute::fare_id>();
  (void)feed.index().first<&Route::route_id>();
  std::printf("  %-46s %9.1f ms\n", "shared lookups (once per feed)", ms_since(index_start));

  // Both switches are on for every measured rule, and rules print in registry order.
  ValidationContextSnapshot settings = capture_validation_context();
  settings.thorough_mode = true;
  settings.google_rules = true;
  const ValidatorRegistry registry = build_default_validators();
  double total = 0.0;
  for (const auto& rule : registry.validators) {
    // Rules outside kRuleIds are not run at all.
    if (!measured(rule->name())) continue;
    std::vector<double> times;
    std::size_t notices = 0;
    for (int r = 0; r < opt.repeat; ++r) {
      const auto start = Clock::now();
      const NoticeContainer out = run_single_rule(*rule, feed, settings);
      times.push_back(ms_since(start));
      // Only the last repetition's notice count is kept; the time printed is the median.
      notices = out.notices.size();
    }
    const double ms = median(times);
    total += ms;
    std::printf("  %-46s %9.1f ms  %8zu notices\n", std::string(rule->name()).c_str(), ms,
                notices);
  }
  std::printf("  %-46s %9.1f ms (thorough mode and google rules on)\n", "all nineteen rules", total);
  std::fflush(stdout);
  return 0;
}

// ---- real feeds --------------------------------------------------------------------

int run_feed(const std::string& path, const Options& opt) {
  // A folder is passed with location kind 1, a zip file with 0.
  const bool dir = fs::is_directory(path);
  const GtfsInput input =
      new_gtfs_input(InputLocation{path, static_cast<std::uint8_t>(dir ? 1 : 0)}, read_input_limits());
  NoticeContainer load_notices = new_notice_container();
  auto loaded = load_feed(input, load_notices, nullptr);
  // Returning 1 makes the child's exit status nonzero, so the parent prints "child failed" and no
  // peak.
  if (!loaded.ok()) {
    std::printf("%s: load failed: %s\n", path.c_str(), fmt_gtfs_input_error(loaded.error()).c_str());
    return 1;
  }
  const GtfsFeed& feed = loaded.value();
  std::printf("%s: %zu stop times, %zu transfers\n", fs::path(path).filename().c_str(),
              feed.stop_times.records.size(),
              feed.transfers ? feed.transfers->records.size() : std::size_t{0});
  const ValidatorRegistry registry = build_default_validators();
  // Indexed like kRuleIds; each repetition runs the whole registry and keeps only the listed
  // rules' timings.
  std::vector<std::vector<double>> per_rule(kRuleIds.size());
  std::vector<double> whole;
  for (int r = 0; r < opt.repeat; ++r) {
    ValidatorTimingCollector timing;
    NoticeContainer notices;
    const auto start = Clock::now();
    run_validators(registry, feed, notices, nullptr, &timing);
    whole.push_back(ms_since(start));
    for (const ValidatorTiming& t : timing.entries) {
      const auto it = std::find(kRuleIds.begin(), kRuleIds.end(), t.validator);
      if (it == kRuleIds.end()) continue;
      // Seconds and nanoseconds as milliseconds: 1 s and 2,500,000 ns give 1002.5 ms.
      per_rule[static_cast<std::size_t>(it - kRuleIds.begin())].push_back(
          static_cast<double>(t.seconds) * 1000.0 + static_cast<double>(t.nanos) / 1e6);
    }
  }
  double total = 0.0;
  for (std::size_t i = 0; i < kRuleIds.size(); ++i) {
    // A rule with no timing entry has an empty list, so it reports 0.
    const double ms = median(per_rule[i]);
    total += ms;
    std::printf("  %-46s %9.3f ms\n", std::string(kRuleIds[i]).c_str(), ms);
  }
  std::printf("  %-46s %9.3f ms of run_validators %.1f ms\n", "all nineteen rules", total,
              median(whole));
  std::fflush(stdout);
  return 0;
}

// Runs this program again with --child for one input and adds its peak RSS.
void run_parent(const std::string& self, const std::string& what, const Options& opt) {
  // The child gets repeat and size but neither scale nor the feed list, which it does not use.
  const orvel::bench::ChildRun run = orvel::bench::run_child_process(
      self, {"--child", what, "--repeat", std::to_string(opt.repeat), "--size",
             fmt::format("{}", opt.size)});
  // ok means exit status 0; the parent flushes before forking and the child before returning, so
  // this line prints after the child's own lines.
  if (run.ok) {
    std::printf("  peak RSS %.1f MiB\n", run.peak_mib);
  } else {
    std::printf("%s: child failed (status %d)\n", what.c_str(), run.status);
  }
  std::fflush(stdout);
}

// ../shared/feeds beside the project, also from a worktree further down.
fs::path shared_feeds_dir() {
  // Checks the "shared/feeds" beside each folder from the current one upward: from /w/proj/wt it
  // tries /w/proj/shared/feeds, then /w/shared/feeds, stopping at the root.
  for (fs::path dir = fs::current_path(); !dir.empty(); dir = dir.parent_path()) {
    const fs::path candidate = dir.parent_path() / "shared" / "feeds";
    if (fs::is_directory(candidate)) return candidate;
    if (dir == dir.parent_path()) break;
  }
  return "../shared/feeds";
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string child;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument, or yields "" when none is left, which atoi and atof read as 0
    // before the clamps below.
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--child") {
      child = next();
    } else if (a == "--repeat") {
      opt.repeat = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--size") {
      opt.size = std::max(0.0001, std::atof(next().c_str()));
    } else if (a == "--scale") {
      opt.scale = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: bench_fare_transfer_rules [--repeat R] [--size F] [--scale K] [FEED ...]\n");
      return 0;
    } else {
      opt.feeds.push_back(a);
    }
  }
  // Every option is parsed first, so repeat and size reach the child; ":memory:" selects the built
  // feed, anything else is loaded as a path.
  if (!child.empty()) return child == ":memory:" ? run_synthetic(opt) : run_feed(child, opt);

  // The running binary's own path, read through Linux's /proc, so the child runs the same program.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  run_parent(self, ":memory:", opt);

  const fs::path shared = shared_feeds_dir();
  // The default feeds are used only when no FEED argument was given; missing ones are skipped
  // without a message.
  if (opt.feeds.empty()) {
    for (const char* name :
         {"metro-north.zip", "detroit-people-mover.zip", "transcollines-fares-v2.zip"}) {
      if (fs::exists(shared / name)) opt.feeds.push_back((shared / name).string());
    }
    const fs::path source = shared / "vilnius-2015.zip";
    if (opt.scale > 0 && fs::exists(source)) {
      const fs::path zip =
          fs::path("bench/data") / ("vilnius-2015-x" + std::to_string(opt.scale) + ".zip");
      // The scaled zip is kept in bench/data and reused by later runs; the relative script and
      // data paths need the project root as the current folder.
      if (!fs::exists(zip)) {
        fs::create_directories(zip.parent_path());
        const std::string command = fmt::format("python3 scripts/scale_feed.py '{}' {} '{}'",
                                                source.string(), opt.scale, zip.string());
        // A failed script is only reported; the zip is then missing and the check below skips it.
        if (std::system(command.c_str()) != 0) {
          std::fprintf(stderr, "scaling failed: %s\n", command.c_str());
        }
      }
      if (fs::exists(zip)) opt.feeds.push_back(zip.string());
    }
  }
  // Feeds run one after another, each in its own child, so each peak is its own.
  for (const std::string& feed : opt.feeds) run_parent(self, feed, opt);
  return 0;
}
