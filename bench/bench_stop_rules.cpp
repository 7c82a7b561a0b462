// The stop, station, pathway and flexible-service rules (29 registry
// positions) on three inputs:
//
// 1. A real or scaled feed (by default vilnius-2015 with every trip repeated
//    eight times, made by scripts/scale_feed.py into bench/data/): the whole
//    registry through run_validators with a timing collector, once with both
//    switches off and once with thorough mode and the Google rules on. Each
//    run reports the load time, the run_validators time, the time of each of
//    the 29 rules and their sum, the ratios of run_validators and of load plus
//    run_validators to the time it takes just to decompress the zip (measured
//    as bench_feed_load does), and the peak resident memory. Each run happens
//    in a child process (this program again with --child) so that its peak
//    memory is its own.
// 2. A synthetic flexible-service feed: tens of thousands of trips whose
//    windowed stop times serve overlapping zones with bounding boxes, plus a
//    few long trips: positions 16 to 21, 33, 35 and 64, with 64 on one worker
//    and on all workers.
// 3. A synthetic station feed (about 100,000 stops and 200,000 pathways at
//    full size) at a quarter, half and full size: positions 39, 40, 53, 54 and
//    90 to 97, to show that they grow linearly.
//
// Build with -DORVEL_BUILD_BENCH=ON and run from the project root:
//   build/bench/bench_stop_rules [--repeat R] [--scale K] [--scale-from FEED.zip]
//       [--synthetic F] [FEED]
// FEED replaces the scaled feed; --scale 0 without FEED skips part 1;
// --synthetic F sizes the synthetic feeds by the factor F (default 1, 0 skips
// them). Reports figures; never fails on them.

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
#include <tbb/task_arena.h>

#include "bench_child.hpp"
#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "model/string_pool.hpp"
#include "rules/registry.hpp"
#include "util/parallel.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The 29 positions, in registry order.
constexpr std::array<std::string_view, 29> kFamily = {
    "pickup_drop_off_type",          "pickup_drop_off_window",
    "stop_times_geography_id_presence", "locations_geojson_presence",
    "locations_geojson_notices",     "location_id_foreign_key",
    "stop_lat_lon",                  "stops_basic",
    "location_has_stop_times",       "pickup_booking_rule_id",
    "unique_geography_id",           "continuous_pickup_drop_off",
    "stop_access",                   "pathway_stop_access",
    "parent_station",                "location_type",
    "transfer_distance",             "overlapping_pickup_drop_off_zone",
    "stop_zone_id",                  "booking_rules_entity",
    "pathways_basic",                "bidirectional_exit_gate",
    "missing_level_id",              "pathway_loop",
    "pathway_endpoint_type",         "pathway_dangling_generic_node",
    "pathway_reachable_location",    "unused_stop",
    "stop_headsign_format",
};

struct Options {
  std::string feed;
  int repeat = 3;
  int scale = 8;
  std::string scale_from = "../shared/feeds/vilnius-2015.zip";
  double synthetic = 1.0;
};

GtfsInput open_input(const std::string& path) {
  const bool dir = fs::is_directory(path);
  return new_gtfs_input(InputLocation{path, static_cast<std::uint8_t>(dir ? 1 : 0)},
                        read_input_limits());
}

// Decompresses every member in full, in archive order, discarding the bytes.
void decompress_all(const std::string& path) {
  std::vector<char> buffer(1 << 20);
  auto archive = ZipArchiveReader::open(path);
  if (!archive.ok()) return;
  for (const ZipEntryInfo& entry : archive.value()->entries()) {
    auto reader = archive.value()->open_entry(entry.index);
    if (!reader.ok()) continue;
    for (;;) {
      auto n = reader.value()->read(buffer.data(), buffer.size());
      if (!n.ok() || n.value() == 0) break;
    }
  }
}

// ---- 1. a real or scaled feed -------------------------------------------------------

// One run (switches off or on) in this process: prints the figures.
int run_feed_child(const std::string& path, bool switches, const Options& opt) {
  std::vector<double> decompress_times;
  for (int r = 0; r < opt.repeat; ++r) {
    const auto start = Clock::now();
    decompress_all(path);
    decompress_times.push_back(seconds_since(start));
  }
  const double decompress = median(decompress_times);

  ValidationContextSnapshot settings = capture_validation_context();
  settings.thorough_mode = switches;
  settings.google_rules = switches;
  const ValidationContextScope scope(settings);

  const GtfsInput input = open_input(path);
  NoticeContainer load_notices = new_notice_container();
  auto start = Clock::now();
  InputResult<GtfsFeed> loaded = load_feed(input, load_notices, nullptr);
  const double load = seconds_since(start);
  if (!loaded.ok()) {
    std::printf("  load failed: %s\n", fmt_gtfs_input_error(loaded.error()).c_str());
    return 1;
  }
  const ValidatorRegistry registry = build_default_validators();
  std::vector<double> run_times;
  std::vector<double> rule_times(kFamily.size(), 0.0);
  std::size_t notice_count = 0;
  for (int r = 0; r < opt.repeat; ++r) {
    NoticeContainer notices = new_notice_container();
    ValidatorTimingCollector timing;
    start = Clock::now();
    run_validators(registry, loaded.value(), notices, nullptr, &timing);
    run_times.push_back(seconds_since(start));
    notice_count = notices.notices.size();
    // The rule times of the median run are not tracked; keep the smallest.
    for (const ValidatorTiming& t : timing.entries) {
      const auto it = std::find(kFamily.begin(), kFamily.end(), t.validator);
      if (it == kFamily.end()) continue;
      const double s = static_cast<double>(t.seconds) + static_cast<double>(t.nanos) * 1e-9;
      double& slot = rule_times[static_cast<std::size_t>(it - kFamily.begin())];
      slot = r == 0 ? s : std::min(slot, s);
    }
  }
  const double run = median(run_times);
  double family = 0.0;
  for (const double t : rule_times) family += t;
  std::printf("  switches %-3s  %zu workers  decompress %.3f s  load %.3f s  run_validators "
              "%.3f s (%zu notices)\n",
              switches ? "on" : "off", pool_concurrency(), decompress, load, run, notice_count);
  std::printf("    ratio run_validators / decompress %.2f   (load + run_validators) / decompress "
              "%.2f   29 rules together %.3f s (%.2f of decompress)\n",
              run / decompress, (load + run) / decompress, family, family / decompress);
  for (std::size_t i = 0; i < kFamily.size(); ++i) {
    std::printf("    %-34s %9.3f ms\n", std::string(kFamily[i]).c_str(), rule_times[i] * 1e3);
  }
  std::fflush(stdout);
  return 0;
}

void run_feed(const char* self, const std::string& path, const Options& opt) {
  std::printf("feed %s\n", path.c_str());
  for (const bool switches : {false, true}) {
    const orvel::bench::ChildRun run = orvel::bench::run_child_process(
        self, {"--child", path, switches ? "on" : "off", "--repeat", std::to_string(opt.repeat)});
    if (run.ok) {
      std::printf("    peak RSS %.1f MiB\n", run.peak_mib);
    } else {
      std::printf("  child failed (status %d)\n", run.status);
    }
  }
}

// ---- synthetic feeds ------------------------------------------------------------------

GtfsFeed empty_feed() {
  GtfsFeed feed;
  feed.string_pool = new_string_pool();
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    feed.file_status.set(static_cast<FeedFile>(i),
                         i < 5 ? TableLoadStatus::Loaded : TableLoadStatus::Absent);
  }
  return feed;
}

template <class R>
void add(GtfsTable<R>& table, R record) {
  table.row_numbers.push_back(table.records.size() + 2);
  table.records.push_back(std::move(record));
}

template <class R>
GtfsTable<R>& make_present(GtfsFeed& feed, std::optional<GtfsTable<R>>& table, FeedFile file,
                           std::vector<std::string> headers) {
  table.emplace();
  table->headers = std::move(headers);
  feed.file_status.set(file, TableLoadStatus::Loaded);
  return *table;
}

// Runs each named rule on the calling thread and prints its median time over
// `repeat` runs. A first round over all of them builds the feed's shared
// lookups, so that no rule's time holds a lookup another rule also uses.
void time_rules(const GtfsFeed& feed, const std::vector<std::string_view>& ids,
                const ValidationContextSnapshot& settings, const char* indent, int repeat) {
  const ValidatorRegistry registry = build_default_validators();
  for (const auto& rule : registry.validators) {
    if (std::find(ids.begin(), ids.end(), rule->name()) != ids.end()) {
      (void)run_single_rule(*rule, feed, settings);
    }
  }
  for (const std::string_view id : ids) {
    for (const auto& rule : registry.validators) {
      if (rule->name() != id) continue;
      std::vector<double> times;
      std::size_t notices = 0;
      for (int r = 0; r < repeat; ++r) {
        const auto start = Clock::now();
        notices = run_single_rule(*rule, feed, settings).notices.size();
        times.push_back(seconds_since(start));
      }
      std::printf("%s%-34s %9.3f ms  %7zu notices\n", indent, std::string(id).c_str(),
                  median(times) * 1e3, notices);
    }
  }
}

// ---- 2. flexible service ------------------------------------------------------------

// `trips` short trips of six windowed stop times over 200 zones whose boxes
// overlap their neighbours', and four long trips of `long_stops` stop times
// each. The pair scan runs in full; every tenth short trip has longer,
// overlapping windows, and stop times 400 apart on a long trip share a zone
// and a window. One stop time in 25 lacks its booking rules.
GtfsFeed flex_feed(std::size_t trips, std::size_t long_stops) {
  GtfsFeed feed = empty_feed();
  StringPool& pool = *feed.string_pool;
  feed.stop_times.headers = {"trip_id",       "stop_sequence",
                             "location_id",   "location_group_id",
                             "pickup_type",   "drop_off_type",
                             "pickup_booking_rule_id",
                             "start_pickup_drop_off_window", "end_pickup_drop_off_window"};
  feed.routes.headers = {"route_id", "route_type", "continuous_pickup"};
  make_present(feed, feed.booking_rules, FeedFile::BookingRules, {"booking_rule_id", "booking_type"});

  LocationsGeoJson& zones = feed.locations.emplace();
  constexpr std::size_t kZones = 200;
  std::vector<StringId> zone_ids;
  for (std::size_t z = 0; z < kZones; ++z) {
    const StringId id = pool.intern(fmt::format("zone-{}", z));
    zone_ids.push_back(id);
    zones.feature_ids.insert(id);
    zones.first_index_by_id.emplace(id, z);
    const double x = static_cast<double>(z % 20);
    const double y = static_cast<double>(z / 20);
    zones.bounds_by_id.emplace(id, BoundingBox{x, y, x + 1.5, y + 1.5});
  }
  feed.file_status.set(FeedFile::Locations, TableLoadStatus::Loaded);

  Route route;
  route.route_id = pool.intern("R1");
  route.continuous_pickup = PickupDropOffType::NoPickupDropOff;
  add(feed.routes, route);
  const StringId booking = pool.intern("B1");
  const auto add_trip = [&](std::size_t t, std::size_t stops, std::int32_t window) {
    Trip trip;
    trip.route_id = route.route_id;
    trip.trip_id = pool.intern(fmt::format("T{}", t));
    add(feed.trips, trip);
    for (std::size_t k = 0; k < stops; ++k) {
      StopTime st;
      st.trip_id = trip.trip_id;
      st.stop_sequence = static_cast<std::uint32_t>(k);
      // Stop times two apart serve neighbouring zones, whose boxes overlap;
      // every seventh one of a long trip serves a group of its own instead.
      if (k % 7 == 6) {
        st.mutable_extra().location_group_id = pool.intern(fmt::format("G{}", k / 7));
      } else {
        st.mutable_extra().location_id = zone_ids[(t * 3 + k / 2) % kZones];
      }
      // Neighbours differ in both types, so only stop times two apart have
      // the same arrangement; with windows of 3000 s every 2400 s those do
      // not overlap, except on every tenth short trip, whose windows are
      // longer.
      const bool even = k % 2 == 0;
      st.pickup_type = even ? PickupDropOffType::PhoneAgency : PickupDropOffType::NoPickupDropOff;
      st.drop_off_type = even ? PickupDropOffType::NoPickupDropOff : PickupDropOffType::PhoneAgency;
      if ((t + k) % 25 != 0) {
        st.mutable_extra().pickup_booking_rule_id = booking;
        st.mutable_extra().drop_off_booking_rule_id = booking;
      }
      const std::int32_t start = static_cast<std::int32_t>(6 * 3600 + (k * 2400) % 60000);
      st.mutable_extra().start_pickup_drop_off_window = GtfsTime{start};
      st.mutable_extra().end_pickup_drop_off_window = GtfsTime{start + window};
      add(feed.stop_times, st);
    }
  };
  for (std::size_t t = 0; t < trips; ++t) add_trip(t, 6, t % 10 == 0 ? 5000 : 3000);
  for (std::size_t t = 0; t < 4; ++t) add_trip(trips + t, long_stops, 3000);
  return feed;
}

void bench_flex(double factor, int repeat) {
  const std::size_t trips = std::max<std::size_t>(1, static_cast<std::size_t>(40000 * factor));
  const std::size_t long_stops = std::max<std::size_t>(2, static_cast<std::size_t>(3000 * factor));
  const GtfsFeed feed = flex_feed(trips, long_stops);
  std::printf("flexible service: %zu trips, %zu stop times (4 trips of %zu)\n",
              feed.trips.records.size(), feed.stop_times.records.size(), long_stops);
  ValidationContextSnapshot settings = capture_validation_context();
  settings.thorough_mode = true;
  time_rules(feed,
             {"pickup_drop_off_type", "pickup_drop_off_window", "stop_times_geography_id_presence",
              "locations_geojson_presence", "locations_geojson_notices", "location_id_foreign_key",
              "pickup_booking_rule_id", "continuous_pickup_drop_off"},
             settings, "  ", repeat);
  for (const int workers : {1, static_cast<int>(pool_concurrency())}) {
    tbb::task_arena arena(workers);
    const std::string indent = fmt::format("  {:2} worker(s): ", workers);
    arena.execute([&] {
      time_rules(feed, {"overlapping_pickup_drop_off_zone"}, settings, indent.c_str(), repeat);
    });
  }
}

// ---- 3. stations ----------------------------------------------------------------------

// `stations` stations of 25 locations each (two entrances, four platforms
// with two boarding areas each, eight generic nodes) linked by 50 pathways,
// some one-way, some exit gates, a few loops.
GtfsFeed station_feed(std::size_t stations) {
  GtfsFeed feed = empty_feed();
  StringPool& pool = *feed.string_pool;
  feed.stops.headers = {"stop_id", "stop_name", "location_type", "parent_station",
                        "level_id", "platform_code", "stop_access"};
  GtfsTable<Pathway>& pathways = make_present(
      feed, feed.pathways, FeedFile::Pathways,
      {"pathway_id", "from_stop_id", "to_stop_id", "pathway_mode", "is_bidirectional"});
  make_present(feed, feed.levels, FeedFile::Levels, {"level_id", "level_index"});
  std::size_t pathway_number = 0;
  for (std::size_t s = 0; s < stations; ++s) {
    std::vector<StringId> ids;
    const auto stop = [&](std::string_view kind, std::size_t k, LocationType type,
                          std::optional<StringId> parent) {
      Stop record;
      record.stop_id = pool.intern(fmt::format("{}-{}-{}", kind, s, k));
      record.stop_name = InlineText(fmt::format("{} {}", kind, k));
      record.location_type = type;
      record.parent_station = parent;
      if (k % 3 != 0) record.level_id = pool.intern("L1");
      if (type == LocationType::StopOrPlatform) {
        record.platform_code = InlineText(std::to_string(k));
        record.stop_access = k == 0 ? BinaryFlag::One : BinaryFlag::Zero;
      }
      add(feed.stops, record);
      ids.push_back(record.stop_id);
      return record.stop_id;
    };
    const StringId station = stop("station", 0, LocationType::Station, std::nullopt);
    for (std::size_t k = 0; k < 2; ++k) stop("entrance", k, LocationType::EntranceExit, station);
    for (std::size_t k = 0; k < 4; ++k) {
      const StringId platform = stop("platform", k, LocationType::StopOrPlatform, station);
      for (std::size_t b = 0; b < 2; ++b) {
        stop("boarding", k * 2 + b, LocationType::BoardingArea, platform);
      }
    }
    for (std::size_t k = 0; k < 8; ++k) stop("node", k, LocationType::GenericNode, station);
    // ids: 0 station, 1-2 entrances, then platform, boarding, boarding (x4),
    // then nodes 15-22.
    for (std::size_t p = 0; p < 50; ++p) {
      Pathway pathway;
      pathway.pathway_id = pool.intern(fmt::format("W{}", pathway_number++));
      pathway.from_stop_id = ids[1 + (p * 7) % 22];
      pathway.to_stop_id = p % 25 == 24 ? pathway.from_stop_id : ids[1 + (p * 11 + 3) % 22];
      pathway.pathway_mode = p % 10 == 9 ? PathwayMode::ExitGate : PathwayMode::Walkway;
      pathway.is_bidirectional = p % 4 == 0 ? BinaryFlag::Zero : BinaryFlag::One;
      if (p % 5 != 0) {
        pathway.traversal_time = static_cast<std::uint32_t>(p);
        pathway.length = 10.0 * static_cast<double>(p);
      }
      add(pathways, pathway);
    }
  }
  return feed;
}

void bench_stations(double factor, int repeat) {
  const std::vector<std::string_view> ids = {
      "stop_access",     "pathway_stop_access",     "parent_station",
      "location_type",   "pathways_basic",          "bidirectional_exit_gate",
      "missing_level_id", "pathway_loop",           "pathway_endpoint_type",
      "pathway_dangling_generic_node", "pathway_reachable_location"};
  ValidationContextSnapshot settings = capture_validation_context();
  settings.thorough_mode = true;
  const std::size_t full = std::max<std::size_t>(4, static_cast<std::size_t>(4000 * factor));
  for (const std::size_t stations : {full / 4, full / 2, full}) {
    const GtfsFeed feed = station_feed(stations);
    std::printf("stations: %zu stations, %zu stops, %zu pathways\n", stations,
                feed.stops.records.size(), feed.pathways->records.size());
    time_rules(feed, ids, settings, "  ", repeat);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::string> child;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--child") {
      child.push_back(next());
      child.push_back(next());
    } else if (a == "--repeat") {
      opt.repeat = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--scale") {
      opt.scale = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--scale-from") {
      opt.scale_from = next();
    } else if (a == "--synthetic") {
      opt.synthetic = std::max(0.0, std::atof(next().c_str()));
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: bench_stop_rules [--repeat R] [--scale K] [--scale-from FEED.zip] "
                  "[--synthetic F] [FEED]\n");
      return 0;
    } else {
      opt.feed = a;
    }
  }
  if (!child.empty()) return run_feed_child(child[0], child[1] == "on", opt);

  std::string feed = opt.feed;
  if (feed.empty() && opt.scale > 0 && fs::exists(opt.scale_from)) {
    const std::string base =
        fs::path(opt.scale_from).stem().string() + "-x" + std::to_string(opt.scale);
    const fs::path zip = fs::path("bench/data") / (base + ".zip");
    if (!fs::exists(zip)) {
      fs::create_directories(zip.parent_path());
      const std::string command = fmt::format("python3 scripts/scale_feed.py '{}' {} '{}'",
                                              opt.scale_from, opt.scale, zip.string());
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scaling failed: %s\n", command.c_str());
      }
    }
    if (fs::exists(zip)) feed = zip.string();
  }
  if (!feed.empty()) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    run_feed(self.c_str(), feed, opt);
  }
  if (opt.synthetic > 0.0) {
    bench_flex(opt.synthetic, opt.repeat);
    bench_stations(opt.synthetic, opt.repeat);
  }
  return 0;
}
