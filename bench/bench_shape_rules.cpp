// The six shape rules: per-rule times on the shape-heavy corpus feeds and on
// vilnius-2015 scaled eight-fold, and shape-to-stop matching on synthetic
// shapes built in memory:
//   far      a long shape whose stops all lie far away, so that every stop
//            takes the nearest-segment search;
//   passes   a shape running back and forth, where every stop has more than
//            20 matches;
//   patterns one shape carrying thousands of distinct stop patterns.
// For shape-to-stop matching it reports shapes, distinct stop patterns, stops
// searched and nearest-segment searches per second. Each case runs in a child
// process (this program again, with --child) whose peak resident memory the
// parent reads through wait4.
//
// Build with -DORVEL_BUILD_BENCH=ON and run from the project root:
//   build/bench/bench_shape_rules [--threads N] [--repeat R] [--no-scale] [CASE ...]
// CASE is a zip file or one of far, passes, patterns; without CASE every
// case runs. Reports figures; never fails on them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "bench_child.hpp"
#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "model/string_pool.hpp"
#include "rules/registry.hpp"
#include "rules/shapes/shape_geometry.hpp"
#include "util/parallel.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

const char* const kShapeRules[] = {"shape_lat_lon",          "trip_shape_distance",
                                   "shape_to_stop_matching", "shape_increasing_distance",
                                   "shape_usage",            "single_shape_point"};

struct Options {
  std::vector<std::string> cases;
  int threads = 0;
  int repeat = 3;
  bool scale = true;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const Validator& rule_by_id(const ValidatorRegistry& registry, std::string_view id) {
  for (const auto& rule : registry.validators) {
    if (rule->name() == id) return *rule;
  }
  std::fprintf(stderr, "no rule %.*s\n", static_cast<int>(id.size()), id.data());
  std::exit(1);
}

// ---- what shape-to-stop matching will do on a feed ------------------------------------

// Shapes with trips, distinct stop patterns, stops searched (geometric
// variant) and how many of those searches end in the nearest-segment search.
struct MatchingWork {
  std::size_t shapes = 0;
  std::size_t patterns = 0;
  std::size_t stops = 0;
  std::size_t nearest = 0;
};

MatchingWork matching_work(const GtfsFeed& feed) {
  MatchingWork work;
  if (!feed.shapes || feed.shapes->records.empty()) return work;
  const FeedIndexes index = feed.index();
  const GroupIndex& shape_groups = index.groups<&ShapePoint::shape_id>();
  const GroupIndex& trips_by_shape = index.groups<&Trip::shape_id>();
  const GroupIndex& trip_stop_times = index.stop_times_by_trip();
  const IdIndex& stops = index.last<&Stop::stop_id>();
  shapes::CandidateScratch scratch;
  std::vector<shapes::StopMatch> found;
  std::vector<shapes::MatchProblem> problems;
  for (const auto& [shape_id, rows] : shape_groups) {
    const std::span<const RowIndex> trips = trips_by_shape.find(shape_id);
    if (trips.empty()) continue;
    ++work.shapes;
    const shapes::ShapeGeometry shape = shapes::prepare_shape(feed.shapes->records, rows);
    boost::unordered_flat_set<std::string> patterns;
    for (const RowIndex t : trips) {
      const std::span<const RowIndex> sts = trip_stop_times.find(feed.trips[t].trip_id);
      if (sts.empty()) continue;
      std::string key;
      for (const RowIndex i : sts) {
        const StopTime& st = feed.stop_times[i];
        const double d = st.shape_dist_traveled.value_or(0.0);
        key.append(reinterpret_cast<const char*>(&st.stop_id), sizeof st.stop_id);
        key.append(reinterpret_cast<const char*>(&d), sizeof d);
      }
      if (!patterns.insert(key).second) continue;
      for (const RowIndex i : sts) {
        const auto s = stops.find(feed.stop_times[i].stop_id);
        if (!s) continue;
        const Stop& stop = feed.stops[*s];
        if (!stop.stop_lat || !stop.stop_lon) continue;
        shapes::MatchStop m;
        m.lat = *stop.stop_lat;
        m.lon = *stop.stop_lon;
        found.clear();
        problems.clear();
        ++work.stops;
        if (shapes::find_stop_shape_candidates(shapes::MatchSettings{}, shape, m, found, problems,
                                               scratch) == 0) {
          ++work.nearest;
        }
      }
    }
    work.patterns += patterns.size();
  }
  return work;
}

void report_rules(const std::string& label, const GtfsFeed& feed, const Options& opt) {
  const ValidatorRegistry registry = build_default_validators();
  const ValidationContextSnapshot settings = capture_validation_context();
  const std::size_t threads =
      opt.threads > 0 ? static_cast<std::size_t>(opt.threads) : pool_concurrency();
  tbb::task_arena arena(static_cast<int>(threads));
  std::printf("%s (%zu stop times, %zu shape points, %zu threads)\n", label.c_str(),
              feed.stop_times.records.size(), feed.shapes ? feed.shapes->records.size() : 0,
              threads);
  double matching_seconds = 0.0;
  for (const char* id : kShapeRules) {
    const Validator& rule = rule_by_id(registry, id);
    std::vector<double> times;
    std::size_t notices = 0;
    for (int r = 0; r < opt.repeat; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const NoticeContainer c = arena.execute([&] { return run_single_rule(rule, feed, settings); });
      times.push_back(seconds_since(start));
      notices = c.notices.size();
    }
    const double t = median(times);
    if (std::string_view(id) == "shape_to_stop_matching") matching_seconds = t;
    std::printf("  %-27s %9.2f ms  %8zu notices\n", id, t * 1000.0, notices);
  }
  const MatchingWork work = matching_work(feed);
  const double s = matching_seconds > 0 ? matching_seconds : 1e-9;
  std::printf("  shape_to_stop_matching: %zu shapes, %zu patterns, %zu stops searched, %zu nearest "
              "searches; per second: %.0f shapes, %.0f patterns, %.0f stops, %.0f nearest\n",
              work.shapes, work.patterns, work.stops, work.nearest, work.shapes / s,
              work.patterns / s, work.stops / s, work.nearest / s);
}

// ---- synthetic feeds ---------------------------------------------------------------------

struct Builder {
  GtfsFeed feed;
  StringPool* pool = nullptr;

  Builder() {
    feed.string_pool = new_string_pool();
    pool = feed.string_pool.get();
    for (std::size_t i = 0; i < kFeedFileCount; ++i) {
      feed.file_status.set(static_cast<FeedFile>(i),
                           i < 5 ? TableLoadStatus::Loaded : TableLoadStatus::Absent);
    }
    feed.shapes.emplace();
    feed.file_status.set(FeedFile::Shapes, TableLoadStatus::Loaded);
    Route route;
    route.route_id = pool->intern("R");
    route.route_type = RouteType{RouteTypeKind::Bus, 3};
    feed.routes.records.push_back(route);
  }
  void shape_point(StringId shape, double lat, double lon, std::uint32_t seq) {
    ShapePoint p;
    p.shape_id = shape;
    p.shape_pt_lat = lat;
    p.shape_pt_lon = lon;
    p.shape_pt_sequence = seq;
    feed.shapes->records.push_back(p);
  }
  StringId stop(const std::string& id, double lat, double lon) {
    Stop s;
    s.stop_id = pool->intern(id);
    s.stop_lat = lat;
    s.stop_lon = lon;
    feed.stops.records.push_back(s);
    return s.stop_id;
  }
  void trip(const std::string& id, StringId shape, const std::vector<StringId>& stops,
            double distance_offset) {
    Trip t;
    t.route_id = pool->intern("R");
    t.service_id = pool->intern("WK");
    t.trip_id = pool->intern(id);
    t.shape_id = shape;
    feed.trips.records.push_back(t);
    std::uint32_t seq = 0;
    for (const StringId s : stops) {
      StopTime st;
      st.trip_id = t.trip_id;
      st.stop_id = s;
      st.stop_sequence = seq++;
      // Distinct distances make distinct stop patterns; they stay below the
      // shape's (absent) distances, so only the geometric variant runs.
      st.shape_dist_traveled = distance_offset + seq;
      feed.stop_times.records.push_back(st);
    }
  }
  GtfsFeed done() {
    feed.string_pool->freeze();
    return std::move(feed);
  }
};

// A 20,000-point shape wandering over 100 km, and 200 trips of 50 stops
// each, all 2 to 5 km away from it.
GtfsFeed far_feed() {
  Builder b;
  std::mt19937_64 rnd(1);
  std::uniform_real_distribution<double> step(-0.0005, 0.001);
  const StringId shape = b.pool->intern("LONG");
  double lat = 50.0;
  double lon = 10.0;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    b.shape_point(shape, lat, lon, i);
    lon += step(rnd) * 0.5;
    lat += step(rnd) * 0.05;
  }
  std::vector<StringId> stops;
  std::uniform_real_distribution<double> off(0.02, 0.045);
  for (int k = 0; k < 1000; ++k) {
    const auto& p = b.feed.shapes->records[static_cast<std::size_t>(k) * 20];
    stops.push_back(b.stop(fmt::format("S{}", k), p.shape_pt_lat + off(rnd), p.shape_pt_lon));
  }
  for (int t = 0; t < 200; ++t) {
    std::vector<StringId> trip_stops;
    for (int k = 0; k < 50; ++k) trip_stops.push_back(stops[(t * 7 + k * 19) % stops.size()]);
    b.trip(fmt::format("T{}", t), shape, trip_stops, t * 1000.0);
  }
  return b.done();
}

// A shape running 60 times back and forth over the same 600 m, with stops
// along it: every stop has 60 matches.
GtfsFeed passes_feed() {
  Builder b;
  const StringId shape = b.pool->intern("PASSES");
  std::uint32_t seq = 0;
  for (int pass = 0; pass <= 60; ++pass) {
    b.shape_point(shape, 50.0, pass % 2 == 0 ? 10.0 : 10.008, seq++);
  }
  std::vector<StringId> stops;
  for (int k = 0; k < 30; ++k) stops.push_back(b.stop(fmt::format("S{}", k), 50.0001, 10.0002 + k * 0.00025));
  for (int t = 0; t < 200; ++t) b.trip(fmt::format("T{}", t), shape, stops, t * 1000.0);
  return b.done();
}

// One 2,000-point shape with 5,000 trips, each with its own stop pattern of
// 30 stops near the shape.
GtfsFeed patterns_feed() {
  Builder b;
  const StringId shape = b.pool->intern("BUSY");
  for (std::uint32_t i = 0; i < 2000; ++i) b.shape_point(shape, 50.0 + i * 0.0001, 10.0, i);
  std::vector<StringId> stops;
  for (int k = 0; k < 600; ++k) stops.push_back(b.stop(fmt::format("S{}", k), 50.0 + k * 0.00033, 10.0002));
  for (int t = 0; t < 5000; ++t) {
    std::vector<StringId> trip_stops;
    const int first = t % 500;
    for (int k = 0; k < 30; ++k) trip_stops.push_back(stops[static_cast<std::size_t>(first + k * 3)]);
    b.trip(fmt::format("T{}", t), shape, trip_stops, t * 1000.0);
  }
  return b.done();
}

int run_child(const std::string& what, const Options& opt) {
  if (what == "far") {
    report_rules("synthetic far", far_feed(), opt);
  } else if (what == "passes") {
    report_rules("synthetic passes", passes_feed(), opt);
  } else if (what == "patterns") {
    report_rules("synthetic patterns", patterns_feed(), opt);
  } else {
    const GtfsInput input =
        new_gtfs_input(InputLocation{what, static_cast<std::uint8_t>(fs::is_directory(what))},
                       read_input_limits());
    NoticeContainer notices = new_notice_container();
    auto loaded = load_feed(input, notices, nullptr);
    if (!loaded.ok()) {
      std::printf("%s: load failed\n", what.c_str());
      return 1;
    }
    report_rules(fs::path(what).filename().string(), loaded.value(), opt);
  }
  std::fflush(stdout);
  return 0;
}

// Runs this program again with --child for one case and adds its peak RSS.
void run_parent(const char* self, const std::string& what, const Options& opt) {
  const bench::ChildRun run = bench::run_child_process(
      self, {"--child", what, "--threads", std::to_string(opt.threads), "--repeat",
             std::to_string(opt.repeat)});
  if (run.ok) {
    std::printf("  peak RSS %.1f MiB\n", run.peak_mib);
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
    const std::string a = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--child") {
      child = next();
    } else if (a == "--threads") {
      opt.threads = std::atoi(next().c_str());
    } else if (a == "--repeat") {
      opt.repeat = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--no-scale") {
      opt.scale = false;
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: bench_shape_rules [--threads N] [--repeat R] [--no-scale] [CASE ...]\n");
      return 0;
    } else {
      opt.cases.push_back(a);
    }
  }
  if (!child.empty()) return run_child(child, opt);

  if (opt.cases.empty()) {
    // The corpus beside the project, also from a worktree further down.
    fs::path shared = "../shared/feeds";
    for (fs::path base = fs::current_path(); !base.empty(); base = base.parent_path()) {
      if (fs::exists(base / "shared" / "feeds")) {
        shared = base / "shared" / "feeds";
        break;
      }
      if (base == base.parent_path()) break;
    }
    for (const char* name : {"vilnius-2015.zip", "sacrt-2024.zip", "torrance-transit.zip",
                             "abidjan-gbaka.zip", "metro-north.zip"}) {
      if (fs::exists(shared / name)) opt.cases.push_back((shared / name).string());
    }
    if (opt.scale && fs::exists(shared / "vilnius-2015.zip")) {
      const fs::path zip = "bench/data/vilnius-2015-x8.zip";
      if (!fs::exists(zip)) {
        fs::create_directories(zip.parent_path());
        const std::string command = fmt::format("python3 scripts/scale_feed.py '{}' 8 '{}'",
                                                (shared / "vilnius-2015.zip").string(), zip.string());
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "scaling failed\n");
      }
      if (fs::exists(zip)) opt.cases.push_back(zip.string());
    }
    for (const char* synthetic : {"far", "passes", "patterns"}) opt.cases.push_back(synthetic);
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const std::string& c : opt.cases) run_parent(self.c_str(), c, opt);
  return 0;
}
