// The trip rules over a large feed: the steps of the travel-speed rule
// (trip-id hashing and their table order, pattern hashing and grouping, the
// group work) and the duplicate-trip rule with google rules on, whose peak
// memory is measured in a child process (the program runs itself again with
// --child; the parent reads the child's ru_maxrss through wait4, and the
// child reports its peak before and after the rule), and last the block rule
// with its notice count.
//
// The default feed is ../shared/feeds/vilnius-2015.zip scaled eight-fold by
// scripts/scale_feed.py into bench/data/ (made when missing).
//
// Build with -DORVEL_BUILD_BENCH=ON and run from the project root:
//   build/bench/bench_trip_rules [--repeat R] [--feeds DIR] [FEED.zip]
// Reports figures; never fails on them.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_child.hpp"
#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "rules/registry.hpp"
#include "rules/stop_times/travel_speed.hpp"
#include "rules/trips/blocks.hpp"
#include "rules/trips/duplicate_trip.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The process's peak resident memory so far, in MiB (VmHWM).
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0.0;
}

std::optional<GtfsFeed> load(const std::string& path) {
  const GtfsInput input = new_gtfs_input(InputLocation{path, 0}, read_input_limits());
  NoticeContainer notices;
  auto loaded = load_feed(input, notices, nullptr);
  if (!loaded.ok()) return std::nullopt;
  return std::move(loaded).value();
}

void bench_travel_speed(const GtfsFeed& feed, int repeat) {
  const ValidationContextSnapshot settings = capture_validation_context();
  std::vector<double> order_ms, groups_ms, rule_ms;
  std::size_t trips = 0, groups = 0, notices = 0;
  for (int r = 0; r < repeat; ++r) {
    NoticeContainer sink;
    RuleContext ctx(feed, settings, sink);
    (void)ctx.index().stop_times_by_trip();
    auto start = Clock::now();
    const std::vector<std::uint32_t> order = travel_speed::trip_visit_order(ctx);
    order_ms.push_back(ms_since(start));
    start = Clock::now();
    const travel_speed::SpeedGroups g = travel_speed::speed_groups(ctx, order);
    groups_ms.push_back(ms_since(start));
    start = Clock::now();
    const NoticeContainer out = run_single_rule(StopTimeTravelSpeedValidator{}, feed, settings);
    rule_ms.push_back(ms_since(start));
    trips = order.size();
    groups = g.order.size();
    notices = out.notices.size();
  }
  const double whole = median(rule_ms);
  const double before_groups = median(order_ms) + median(groups_ms);
  std::printf("stop_time_travel_speed: %zu trips, %zu groups, %zu notices\n", trips, groups,
              notices);
  std::printf("  trip-id hashing and bucket order %8.1f ms\n", median(order_ms));
  std::printf("  pattern hashing and grouping     %8.1f ms\n", median(groups_ms));
  std::printf("  group work (whole rule less both) %7.1f ms\n",
              std::max(0.0, whole - before_groups));
  std::printf("  whole rule                       %8.1f ms\n", whole);
}

int run_child(const std::string& path, int repeat) {
  const auto start = Clock::now();
  std::optional<GtfsFeed> feed = load(path);
  if (!feed) {
    std::fprintf(stderr, "%s: load failed\n", path.c_str());
    return 1;
  }
  std::printf("%s: %zu trips, %zu stop times, loaded in %.1f ms, peak RSS after load %.1f MiB\n",
              fs::path(path).filename().c_str(), feed->trips.records.size(),
              feed->stop_times.records.size(), ms_since(start), peak_rss_mib());
  bench_travel_speed(*feed, repeat);
  ValidationContextSnapshot google = capture_validation_context();
  google.google_rules = true;
  std::vector<double> times;
  std::size_t notices = 0;
  for (int r = 0; r < repeat; ++r) {
    const auto t = Clock::now();
    notices = run_single_rule(DuplicateTripValidator{}, *feed, google).notices.size();
    times.push_back(ms_since(t));
  }
  std::printf("duplicate_trip (google rules on): %8.1f ms, %zu notices, peak RSS after %.1f MiB\n",
              median(times), notices, peak_rss_mib());
  {
    // Scaling copies every trip of a block with its times, so each copy
    // overlaps its siblings: the notices grow with the square of the factor.
    // Measured last, so that duplicate_trip's peak RSS does not hold them.
    const auto t = Clock::now();
    const std::size_t n = run_single_rule(BlockTripsWithOverlappingStopTimesValidator{}, *feed,
                                          capture_validation_context())
                              .notices.size();
    std::printf("block_trips_with_overlapping_stop_times: %8.1f ms, %zu notices\n", ms_since(t), n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  bool child = false;
  std::string feeds = "../shared/feeds";
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--child") {
      child = true;
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--feeds" && i + 1 < argc) {
      feeds = argv[++i];
    } else {
      path = a;
    }
  }
  if (child) return run_child(path, repeat);

  if (path.empty()) {
    path = "bench/data/vilnius-2015-x8.zip";
    if (!fs::exists(path)) {
      fs::create_directories("bench/data");
      const std::string source = (fs::path(feeds) / "vilnius-2015.zip").string();
      const std::string command =
          fmt::format("python3 scripts/scale_feed.py '{}' 8 '{}'", source, path);
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scaling failed: %s\n", command.c_str());
        return 0;
      }
    }
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const orvel::bench::ChildRun run = orvel::bench::run_child_process(
      self, {"--child", path, "--repeat", std::to_string(repeat)});
  if (run.ok) {
    std::printf("child peak RSS %.1f MiB\n", run.peak_mib);
  } else {
    std::printf("child failed (status %d)\n", run.status);
  }
  return 0;
}
