// The rule executor over the largest corpus feeds, and the reference and key
// rules over a synthetic feed of about a million stop times. Reports
// milliseconds; never passes or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; run from the project root (the corpus is
// read from ../shared/feeds/ or the folder given as first argument; further
// feed paths may follow). Prints the milliseconds of the calendar rules too.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "model/string_pool.hpp"
#include "rules/feed/duplicate_key.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/registry.hpp"
#include "rules/rule_list.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The feed of a zip file, or none (with a line saying why).
std::optional<orvel::GtfsFeed> load_zip(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    std::printf("%s: not found\n", path.c_str());
    return std::nullopt;
  }
  const orvel::GtfsInput input =
      orvel::new_gtfs_input(orvel::InputLocation{path.string(), 0}, orvel::read_input_limits());
  orvel::NoticeContainer load_notices;
  auto loaded = orvel::load_feed(input, load_notices, nullptr);
  if (!loaded) {
    std::printf("%s: load failed\n", path.c_str());
    return std::nullopt;
  }
  return std::move(loaded).value();
}

void bench_corpus_feed(const std::filesystem::path& path,
                       const orvel::ValidatorRegistry& registry) {
  const std::optional<orvel::GtfsFeed> loaded = load_zip(path);
  if (!loaded) return;
  for (int round = 0; round < 3; ++round) {
    orvel::NoticeContainer notices;
    const auto start = Clock::now();
    orvel::run_validators(registry, *loaded, notices);
    std::printf("%s: run_validators %.1f ms, %zu notices\n", path.filename().c_str(),
                ms_since(start), notices.notices.size());
  }
}

// The milliseconds of each rule in a whole run, in registry order, with the
// google and thorough switches off and on.
void bench_rule_times(const std::filesystem::path& path, const orvel::ValidatorRegistry& registry) {
  const std::optional<orvel::GtfsFeed> loaded = load_zip(path);
  if (!loaded) return;
  for (const bool switches : {false, true}) {
    orvel::ValidationContextSnapshot settings = orvel::capture_validation_context();
    settings.google_rules = switches;
    settings.thorough_mode = switches;
    orvel::ValidationContextScope scope(settings);
    orvel::ValidatorTimingCollector timing;
    orvel::NoticeContainer notices;
    const auto start = Clock::now();
    orvel::run_validators(registry, *loaded, notices, nullptr, &timing);
    std::printf("%s, switches %s: run_validators %.1f ms\n", path.filename().c_str(),
                switches ? "on" : "off", ms_since(start));
    for (const orvel::ValidatorTiming& t : timing.entries) {
      std::printf("  %-55s %9.1f ms\n", t.validator.c_str(),
                  static_cast<double>(t.seconds) * 1e3 + static_cast<double>(t.nanos) / 1e6);
    }
  }
}

// trips T0..T49999, each with 20 stop times over 5000 stops; a few dangling
// references and repeated keys.
orvel::GtfsFeed synthetic_feed() {
  orvel::GtfsFeed feed;
  feed.string_pool = orvel::new_string_pool();
  for (std::size_t i = 0; i < orvel::kFeedFileCount; ++i) {
    feed.file_status.set(static_cast<orvel::FeedFile>(i),
                         i < 5 ? orvel::TableLoadStatus::Loaded : orvel::TableLoadStatus::Absent);
  }
  auto& pool = *feed.string_pool;
  const auto route = pool.intern("R1");
  for (int s = 0; s < 5000; ++s) {
    orvel::Stop stop;
    stop.stop_id = pool.intern(fmt::format("S{}", s % 4990));  // ten repeats
    feed.stops.records.push_back(stop);
  }
  orvel::Route r;
  r.route_id = route;
  feed.routes.records.push_back(r);
  for (int t = 0; t < 50000; ++t) {
    orvel::Trip trip;
    trip.route_id = route;
    trip.trip_id = pool.intern(fmt::format("T{}", t));
    feed.trips.records.push_back(trip);
    for (std::uint32_t k = 0; k < 20; ++k) {
      orvel::StopTime st;
      st.trip_id = trip.trip_id;
      st.stop_id = pool.intern(fmt::format("S{}", (t * 7 + k * 13) % 5003));  // some dangle
      st.stop_sequence = k;
      feed.stop_times.records.push_back(st);
    }
  }
  return feed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : "../shared/feeds";
  const orvel::ValidatorRegistry registry = orvel::build_default_validators();
  bench_corpus_feed(corpus / "vilnius-2015.zip", registry);
  bench_corpus_feed(corpus / "metro-north.zip", registry);
  // The eight-fold feed is made by bench_trip_rules or scripts/scale_feed.py;
  // further feeds may follow the corpus folder on the command line.
  for (const std::filesystem::path& feed :
       {std::filesystem::path("bench/data/vilnius-2015-x8.zip"), corpus / "metro-north.zip",
        corpus / "plzen-pmdp.zip", corpus / "sacrt-2024.zip"}) {
    bench_rule_times(feed, registry);
  }
  for (int i = 2; i < argc; ++i) bench_rule_times(argv[i], registry);

  const orvel::GtfsFeed feed = synthetic_feed();
  const orvel::ValidationContextSnapshot settings = orvel::capture_validation_context();
  std::printf("synthetic feed: %zu stop times\n", feed.stop_times.records.size());
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    const orvel::NoticeContainer ri =
        orvel::run_single_rule(orvel::ReferentialIntegrityValidator{}, feed, settings);
    const double ri_ms = ms_since(start);
    start = Clock::now();
    const orvel::NoticeContainer dk =
        orvel::run_single_rule(orvel::DuplicateKeyValidator{}, feed, settings);
    std::printf("referential_integrity %.1f ms (%zu notices), duplicate_key %.1f ms (%zu notices)\n",
                ri_ms, ri.notices.size(), ms_since(start), dk.notices.size());
  }
  return 0;
}
