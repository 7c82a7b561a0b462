// The load plan and load_feed: assembly, error precedence, notice order,
// determinism across pool sizes, and exceptions through the joins.

#include <gtest/gtest.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "../feed_corpus.hpp"
#include "../input/test_input_support.hpp"
#include "load/load_plan.hpp"
#include "model/intern_hook.hpp"
#include "notice/validation_context.hpp"
#include "test_load_support.hpp"

namespace orvel {
namespace {

using namespace testing_support;

InputResult<GtfsFeed> load_with_threads(int threads, const GtfsInput& input,
                                        NoticeContainer& notices, ProgressSink* progress = nullptr,
                                        LoadTestHooks* hooks = nullptr,
                                        TimingLines timing_lines = {}) {
  tbb::task_arena arena(threads);
  return arena.execute([&] { return load_feed(input, notices, progress, timing_lines, hooks); });
}

std::vector<std::string> codes_and_files(const NoticeContainer& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notices) out.push_back(std::string(n.code()) + ":" + std::string(n.file().value_or("-")));
  return out;
}

template <class T>
std::size_t rows(const GtfsTable<T>& t) {
  return t.records.size();
}
template <class T>
std::size_t rows(const std::optional<GtfsTable<T>>& t) {
  return t ? t->records.size() : std::numeric_limits<std::size_t>::max();
}

// The record count of every table (max for an absent one), in field order.
std::vector<std::size_t> table_sizes(const GtfsFeed& f) {
  return {rows(f.agency), rows(f.stops), rows(f.routes), rows(f.trips), rows(f.stop_times),
          rows(f.calendar), rows(f.calendar_dates), rows(f.fare_attributes), rows(f.fare_rules),
          rows(f.fare_media), rows(f.fare_products), rows(f.fare_leg_rules),
          rows(f.fare_transfer_rules), rows(f.fare_leg_join_rules), rows(f.areas),
          rows(f.stop_areas), rows(f.timeframes), rows(f.rider_categories), rows(f.shapes),
          rows(f.frequencies), rows(f.transfers), rows(f.location_groups),
          rows(f.location_group_stops),
          f.locations ? f.locations->feature_ids.size() : std::numeric_limits<std::size_t>::max(),
          rows(f.booking_rules), rows(f.networks), rows(f.route_networks), rows(f.feed_info),
          rows(f.attributions), rows(f.levels), rows(f.pathways), rows(f.translations),
          f.trip_index ? f.trip_index->size() : 0};
}

std::string error_file(const GtfsInputError& e) {
  if (const auto* r = e.get<GtfsInputError::IoRead>()) return r->file_name;
  return "<" + fmt_gtfs_input_error(e) + ">";
}

void write_sample(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(ORVEL_FIXTURES_DIR "/sample")) {
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  }
}

const std::vector<std::string> kRequired = {"agency.txt", "stops.txt", "routes.txt",
                                            "trips.txt", "stop_times.txt"};

// ---- assembly -------------------------------------------------------------------

TEST(LoadFeed, EmptyInput) {
  TempDir dir;
  GtfsInput input = directory_input(dir.path());
  NoticeContainer notices = new_notice_container();
  RecordingProgressSink sink;
  auto feed = load_with_threads(2, input, notices, &sink);
  ASSERT_TRUE(feed.ok());
  const GtfsFeed& f = feed.value();
  auto empty = [](const auto& t) {
    return t.headers.empty() && t.records.empty() && t.row_numbers.empty();
  };
  EXPECT_TRUE(empty(f.agency) && empty(f.stops) && empty(f.routes) && empty(f.trips) &&
              empty(f.stop_times));
  const auto sizes = table_sizes(f);
  for (std::size_t i = 5; i < 32; ++i) {
    EXPECT_EQ(sizes[i], std::numeric_limits<std::size_t>::max()) << kFeedFileNames[i];
  }
  EXPECT_TRUE(f.trip_index->empty());
  EXPECT_NE(f.string_pool, nullptr);
  EXPECT_EQ(f.file_status.size(), 32u);
  for (std::string_view name : kFeedFileNames) {
    EXPECT_EQ(f.file_status.find(name), TableLoadStatus::Absent) << name;
  }
  std::vector<std::string> expected;
  for (const auto& name : kRequired) expected.push_back("missing_required_file:" + name);
  EXPECT_EQ(codes_and_files(notices), expected);
  EXPECT_EQ(notices.notices[0].message(), "missing required GTFS file");

  const auto events = sink.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (ProgressEvent{ProgressEvent::Kind::TablesTotal, "", 32}));
  std::size_t starts = 0, dones = 0, totals = 0;
  for (const auto& e : events) {
    starts += e.kind == ProgressEvent::Kind::TableStart;
    dones += e.kind == ProgressEvent::Kind::TableDone;
    totals += e.kind == ProgressEvent::Kind::TablesTotal;
  }
  EXPECT_EQ(starts, 32u);
  EXPECT_EQ(dones, 32u);
  EXPECT_EQ(totals, 1u);
}

TEST(LoadFeed, SampleFeedAssembles) {
  TempDir dir;
  write_sample(dir);
  GtfsInput input = directory_input(dir.path());
  NoticeContainer notices = new_notice_container();
  auto feed = load_with_threads(4, input, notices);
  ASSERT_TRUE(feed.ok());
  const GtfsFeed& f = feed.value();
  EXPECT_EQ(f.agency.records.size(), 1u);
  EXPECT_FALSE(f.stop_times.records.empty());
  ASSERT_TRUE(f.calendar.has_value());
  ASSERT_TRUE(f.feed_info.has_value());
  EXPECT_FALSE(f.shapes.has_value());
  EXPECT_FALSE(f.locations.has_value());
  EXPECT_EQ(f.file_status.find("stop_times.txt"), TableLoadStatus::Loaded);
  EXPECT_EQ(f.file_status.find("shapes.txt"), TableLoadStatus::Absent);
  EXPECT_EQ(f.trip_index->size(), 2u);
  const StringId t1 = string_pool_intern(*f.string_pool, "T1");
  ASSERT_TRUE(f.trip_index->contains(t1));
  EXPECT_EQ(stop_times_by_trip(f)[0].key, t1);
  for (const auto& n : notices.notices) EXPECT_NE(n.code(), "missing_required_file");
}

// ---- which error wins --------------------------------------------------------------

struct PrecedenceCase {
  const char* name;
  std::vector<std::string> absent;   // of the five required files
  std::vector<std::string> failing;  // written too large for the member limit
  std::string error_file;
  std::vector<std::string> missing_notices;
};

TEST(LoadFeed, ErrorOfTheFirstFailingFileInFieldOrder) {
  const std::vector<PrecedenceCase> cases = {
      {"routes absent, calendar fails", {"routes.txt"}, {"calendar.txt"}, "calendar.txt",
       {"routes.txt"}},
      {"translations and agency fail", {}, {"translations.txt", "agency.txt"}, "agency.txt", {}},
      {"trips absent, stop_times fails", {"trips.txt"}, {"stop_times.txt"}, "stop_times.txt",
       {"trips.txt"}},
      {"stops and routes absent, shapes fails", {"stops.txt", "routes.txt"}, {"shapes.txt"},
       "shapes.txt", {"stops.txt", "routes.txt"}},
      {"agency absent, stops fails", {"agency.txt"}, {"stops.txt", "trips.txt"}, "stops.txt",
       {"agency.txt"}},
  };
  for (const PrecedenceCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    for (const auto& name : kRequired) {
      if (std::find(k.absent.begin(), k.absent.end(), name) == k.absent.end()) {
        dir.write(name, "x\n1\n");
      }
    }
    for (const auto& name : k.failing) dir.write(name, std::string(3000, 'y'));
    GtfsInput input = directory_input(dir.path(), InputLimits{1000, 1'000'000});
    for (int threads : {1, 8}) {
      NoticeContainer notices = new_notice_container();
      auto feed = load_with_threads(threads, input, notices);
      ASSERT_FALSE(feed.ok());
      EXPECT_EQ(error_file(feed.error()), k.error_file);
      std::vector<std::string> missing;
      for (const auto& n : notices.notices) {
        if (n.code() == "missing_required_file") missing.emplace_back(*n.file());
      }
      EXPECT_EQ(missing, k.missing_notices);
      // The step notices (header errors of the "x" files) came before them.
      ASSERT_FALSE(notices.notices.empty());
      EXPECT_NE(notices.notices.front().code(), "missing_required_file");
    }
  }
}

TEST(LoadFeed, ListingFailureAddsNoNotice) {
  TempDir dir;
  dir.write("feed.zip", "this is not a zip archive");
  GtfsInput input = zip_input(dir.path() / "feed.zip");
  NoticeContainer notices = new_notice_container();
  push_notice(notices, new_notice("earlier", NoticeSeverity::Info, "m"));
  RecordingProgressSink sink;
  auto feed = load_with_threads(2, input, notices, &sink);
  ASSERT_FALSE(feed.ok());
  EXPECT_EQ(feed.error().kind(), GtfsInputError::Kind::ZipArchive);
  EXPECT_EQ(codes_and_files(notices), std::vector<std::string>{"earlier:-"});
  EXPECT_EQ(sink.events(),
            (std::vector<ProgressEvent>{{ProgressEvent::Kind::TablesTotal, "", 32}}));
}

// ---- notice order ------------------------------------------------------------------

// A feed whose header errors and problems show the merge order.
void write_mixed_feed(const TempDir& dir) {
  write_sample(dir);
  dir.write("stops.txt", "stop_name\nX\n");                 // header ERROR
  dir.write("stop_times.txt", "trip_id\nT1\n");             // header ERROR
  dir.write("fare_attributes.txt", "price\n1\n");           // header ERROR, group A
  dir.write("translations.txt", "table_name\nstops\n");     // header ERROR, group D
  dir.write("shapes.txt", "");                              // empty_file
  dir.write("levels.txt", "level_id,level_index,colour\nL1,0,red\n");  // unknown_column
  dir.write("locations.geojson", "{");                      // kept in the record
  dir.write("notes.txt", "unknown file");
}

TEST(LoadFeed, NoticesFollowThePlanOrder) {
  TempDir dir;
  write_mixed_feed(dir);
  GtfsInput input = directory_input(dir.path());
  NoticeContainer notices = new_notice_container();
  auto feed = load_with_threads(8, input, notices);
  ASSERT_TRUE(feed.ok());
  std::vector<std::string> files;
  for (const auto& n : notices.notices) {
    const std::string file(n.file().value_or(
        n.context().count("filename") ? *n.context().at("filename").if_string() : "-"));
    if (files.empty() || files.back() != file) files.push_back(file);
  }
  EXPECT_EQ(files, (std::vector<std::string>{"stop_times.txt", "shapes.txt", "stops.txt",
                                             "fare_attributes.txt", "levels.txt",
                                             "translations.txt"}));
  const GtfsFeed& f = feed.value();
  ASSERT_TRUE(f.locations.has_value());
  EXPECT_EQ(f.locations->notices.size(), 1u);
  EXPECT_EQ(f.file_status.find("locations.geojson"), TableLoadStatus::HasErrors);
  EXPECT_TRUE(file_has_errors(f, FeedFile::Locations));
  EXPECT_EQ(f.file_status.find("stops.txt"), TableLoadStatus::HasErrors);
  EXPECT_EQ(f.file_status.find("levels.txt"), TableLoadStatus::Loaded);
  EXPECT_TRUE(f.trip_index->empty() || f.stop_times.records.empty() == false);
}

TEST(LoadFeed, SameResultsWithAnyPoolSize) {
  TempDir dir;
  write_mixed_feed(dir);
  // A second, valid stop_times so that the trip index has content.
  dir.write("stop_times.txt",
            "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
            "T2,08:00:00,08:00:00,A,3\nT1,08:00:00,08:00:00,A,2\nT1,08:01:00,08:01:00,B,1\n");
  GtfsInput input = directory_input(dir.path());
  std::optional<std::vector<ValidationNotice>> reference_notices;
  std::optional<std::vector<std::size_t>> reference_sizes;
  for (int round = 0; round < 3; ++round) {
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      NoticeContainer notices = new_notice_container();
      auto feed = load_with_threads(threads, input, notices);
      ASSERT_TRUE(feed.ok());
      const auto sizes = table_sizes(feed.value());
      if (!reference_notices) {
        reference_notices = notices.notices;
        reference_sizes = sizes;
        continue;
      }
      EXPECT_EQ(notices.notices, *reference_notices);
      EXPECT_EQ(sizes, *reference_sizes);
    }
  }
  EXPECT_EQ((*reference_sizes)[32], 2u);  // two trips in the index
}

// ---- exceptions through the joins ---------------------------------------------------

std::set<std::string> traced(const LoadTestHooks& hooks) {
  std::set<std::string> out;
  for (const auto& [file, road] : hooks.roads()) out.insert(file);
  return out;
}

TEST(LoadFeed, ExceptionWaitsForEveryBranchAndSkipsTheRestOfItsGroup) {
  TempDir dir;
  write_sample(dir);
  GtfsInput input = directory_input(dir.path());
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    LoadTestHooks hooks;
    hooks.fail_step("calendar.txt");
    NoticeContainer notices = new_notice_container();
    push_notice(notices, new_notice("earlier", NoticeSeverity::Info, "m"));
    EXPECT_THROW(load_with_threads(threads, input, notices, nullptr, &hooks),
                 InjectedLoadFailure);
    // No step's notices reached the caller.
    EXPECT_EQ(codes_and_files(notices), std::vector<std::string>{"earlier:-"});
    std::set<std::string> expected;
    for (std::string_view name : kFeedFileNames) {
      if (name == "locations.geojson") continue;  // not traced
      expected.insert(std::string(name));
    }
    for (const char* skipped : {"fare_attributes.txt", "fare_rules.txt", "fare_media.txt",
                                "fare_products.txt", "fare_leg_rules.txt"}) {
      expected.erase(skipped);
    }
    EXPECT_EQ(traced(hooks), expected);
  }
}

TEST(LoadFeed, WhenBothSidesThrowTheFirstSideWins) {
  struct Case {
    std::vector<std::string> failing;
    std::string winner;
  };
  const std::vector<Case> cases = {
      {{"shapes.txt", "stop_times.txt"}, "stop_times.txt"},
      {{"calendar_dates.txt", "trips.txt"}, "trips.txt"},
      {{"routes.txt", "stops.txt"}, "stops.txt"},
      {{"translations.txt", "routes.txt"}, "routes.txt"},
      {{"transfers.txt", "agency.txt"}, "agency.txt"},
      {{"locations.geojson", "fare_leg_rules.txt"}, "fare_leg_rules.txt"},
      {{"route_networks.txt", "locations.geojson"}, "locations.geojson"},
      {{"stops.txt", "shapes.txt"}, "shapes.txt"},
  };
  TempDir dir;
  write_sample(dir);
  GtfsInput input = directory_input(dir.path());
  for (const Case& k : cases) {
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(k.winner + " threads " + std::to_string(threads));
      LoadTestHooks hooks;
      for (const auto& f : k.failing) hooks.fail_step(f);
      NoticeContainer notices = new_notice_container();
      try {
        (void)load_with_threads(threads, input, notices, nullptr, &hooks);
        ADD_FAILURE() << "no exception";
      } catch (const InjectedLoadFailure& e) {
        EXPECT_EQ(std::string(e.what()), "injected load failure in " + k.winner);
      }
      EXPECT_TRUE(notices.notices.empty());
    }
  }
}

TEST(LoadFeed, WorkersKeepNoSettingsOrHooksAfterAFailure) {
  TempDir dir;
  write_sample(dir);
  GtfsInput input = directory_input(dir.path());
  const auto saved_country = set_country_code("CH");
  set_thorough_mode(true);
  set_notice_cap(5);

  tbb::task_arena arena(4);
  LoadTestHooks hooks;
  hooks.fail_step("trips.txt");
  NoticeContainer notices = new_notice_container();
  EXPECT_THROW(arena.execute([&] { return load_feed(input, notices, nullptr, {}, &hooks); }),
               InjectedLoadFailure);

  // Visit the arena's threads with many small tasks and look at their state.
  // A busy machine may leave the workers asleep for a round, so go on until
  // a worker besides the caller has been seen (or give up after many rounds).
  const auto caller = std::this_thread::get_id();
  std::mutex lock;
  std::set<std::thread::id> seen;
  bool clean = true;
  for (int round = 0; round < 50 && seen.size() < 2; ++round) {
    arena.execute([&] {
      tbb::parallel_for(0, 400, [&](int) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool is_caller = std::this_thread::get_id() == caller;
        const bool ok = has_intern_hook() == false &&
                        (is_caller ? (current_thorough_mode() && current_notice_cap() == 5u &&
                                      current_country_code() == "CH")
                                   : (!current_thorough_mode() && !current_notice_cap() &&
                                      !current_country_code() && !current_validation_date()));
        std::lock_guard<std::mutex> guard(lock);
        seen.insert(std::this_thread::get_id());
        clean = clean && ok;
      });
    });
  }
  EXPECT_TRUE(clean);
  EXPECT_GE(seen.size(), 2u);

  set_thorough_mode(false);
  set_notice_cap(std::nullopt);
  auto restore = saved_country;
  restore_country_code(restore);
}

// ---- real feeds ----------------------------------------------------------------------

TEST(LoadFeed, RealFeedsLoadTheSameWithOneAndEightWorkers) {
  const std::vector<std::filesystem::path> zips = testing::feed_corpus_zips();
  if (zips.empty()) GTEST_SKIP() << "no feed corpus beside the repository";
  for (const auto& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    GtfsInput input_one = zip_input(zip);
    GtfsInput input_eight = zip_input(zip);
    NoticeContainer one = new_notice_container();
    NoticeContainer eight = new_notice_container();
    auto a = load_with_threads(1, input_one, one);
    auto b = load_with_threads(8, input_eight, eight);
    ASSERT_TRUE(a.ok()) << fmt_gtfs_input_error(a.error());
    ASSERT_TRUE(b.ok()) << fmt_gtfs_input_error(b.error());
    EXPECT_EQ(one.notices, eight.notices);
    EXPECT_EQ(table_sizes(a.value()), table_sizes(b.value()));
    if (zip.filename() == "morris-dar-flex.zip") {
      const GtfsFeed& f = b.value();
      ASSERT_TRUE(f.locations.has_value());
      EXPECT_EQ(f.file_status.find("locations.geojson"), TableLoadStatus::Loaded);
      EXPECT_EQ(f.locations->feature_ids.size(), 1u);
      EXPECT_EQ(f.locations->bounds_by_id.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

using namespace testing_support;

TEST(LoadFeedZip, OnlyTopLevelMembersCount) {
  TempDir dir;
  write_zip(dir.path() / "feed.zip",
            {{"agency.txt", "agency_name,agency_url,agency_timezone\nA,https://a.example,UTC\n"},
             {"gtfs/stops.txt", "stop_id\nS1\n"},
             {"Routes.txt", "route_id,route_type\nR1,3\n"},
             {"trips.txt", "route_id,service_id,trip_id\nR1,S,T1\n"},
             {"stop_times.txt", "trip_id,stop_id,stop_sequence\nT1,S1,1\n"}});
  GtfsInput input = zip_input(dir.path() / "feed.zip");
  NoticeContainer notices = new_notice_container();
  LoadTestHooks hooks;
  auto feed = load_with_threads(2, input, notices, nullptr, &hooks);
  ASSERT_TRUE(feed.ok());
  const GtfsFeed& f = feed.value();
  // stops.txt inside a folder is absent; Routes.txt is found by its name.
  EXPECT_EQ(f.file_status.find("stops.txt"), TableLoadStatus::Absent);
  EXPECT_TRUE(f.stops.records.empty());
  EXPECT_EQ(f.routes.records.size(), 1u);
  EXPECT_EQ(f.file_status.find("routes.txt"), TableLoadStatus::Loaded);
  std::vector<std::string> missing;
  for (const auto& n : notices.notices) {
    if (n.code() == "missing_required_file") missing.emplace_back(*n.file());
  }
  EXPECT_EQ(missing, std::vector<std::string>{"stops.txt"});
  for (const auto& [file, road] : hooks.roads()) EXPECT_EQ(road, LoaderRoad::InMemory) << file;
}

// The lines follow the caller's request, whatever the environment says
// while the load runs: the load itself never reads the environment.
TEST(LoadFeedTiming, OneLinePerCsvTableWhenRequested) {
  TempDir dir;
  for (const auto& entry : std::filesystem::directory_iterator(ORVEL_FIXTURES_DIR "/sample")) {
    std::filesystem::copy_file(entry.path(), dir.path() / entry.path().filename());
  }
  dir.write("locations.geojson", R"({"type":"FeatureCollection","features":[]})");
  GtfsInput input = directory_input(dir.path());
  struct Case {
    TimingLines requested;
    std::optional<std::string> environment;
  };
  const Case cases[] = {
      {TimingLines{.tables = true, .rules = true}, std::nullopt},
      {TimingLines{.tables = true, .rules = false}, std::nullopt},
      {TimingLines{}, std::string("")},
      {TimingLines{.tables = false, .rules = true}, std::string("1")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.requested.tables);
    EnvVar env("GTFS_PERF_DEBUG", k.environment);
    NoticeContainer notices = new_notice_container();
    StderrCapture capture;
    auto feed = load_with_threads(4, input, notices, nullptr, nullptr, k.requested);
    const auto lines = split_lines(capture.finish());
    ASSERT_TRUE(feed.ok());
    if (!k.requested.tables) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    std::set<std::string> files;
    for (const auto& line : lines) {
      ASSERT_EQ(line.rfind("[PERF] ", 0), 0u) << line;
      files.insert(line.substr(7, line.find(' ', 7) - 7));
    }
    EXPECT_EQ(lines.size(), 31u);
    EXPECT_EQ(files.size(), 31u);
    EXPECT_EQ(files.count("locations.geojson"), 0u);
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

using namespace testing_support;

TEST(LoadPlanJoins, FirstSidesRunAtOnceOnTheirOwnThread) {
  TempDir dir;
  write_sample(dir);
  GtfsInput input = directory_input(dir.path());
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    tbb::task_arena arena(threads);
    LoadTestHooks hooks;
    NoticeContainer notices = new_notice_container();
    std::thread::id caller;
    const bool ok = arena.execute([&] {
      caller = std::this_thread::get_id();
      return load_feed(input, notices, nullptr, {}, &hooks).ok();
    });
    ASSERT_TRUE(ok);
    // The root's first side, stop_times.txt, runs on the thread that entered
    // the plan, and the trip index is built right after it there.
    EXPECT_EQ(hooks.thread_of("stop_times.txt"), std::optional<std::thread::id>(caller));
    if (threads != 1) continue;
    // With a single thread every join runs its first side, then takes its
    // second side back: the steps run in the order of the tree.
    std::vector<std::string> order;
    for (const auto& [file, road] : hooks.roads()) order.push_back(file);
    std::vector<std::string> expected = {"stop_times.txt", "shapes.txt", "trips.txt",
                                         "calendar_dates.txt", "stops.txt", "routes.txt"};
    for (std::size_t i = 0; i < kFeedFileCount; ++i) {
      const std::string_view name = kFeedFileNames[i];
      if (name == "locations.geojson" ||
          std::find(expected.begin(), expected.begin() + 6, name) != expected.begin() + 6) {
        continue;
      }
      expected.emplace_back(name);
    }
    EXPECT_EQ(order, expected);
  }
}

TEST(LoadPlanGroups, EveryStepRunsInGroupOrderEvenAfterAFailedOne) {
  TempDir dir;
  dir.write("agency.txt", std::string(3000, 'a'));  // fails over the member limit
  dir.write("fare_transfer_rules.txt", std::string(3000, 'b'));
  dir.write("stops.txt", "stop_id\nS\n");
  GtfsInput input = directory_input(dir.path(), InputLimits{1000, 1'000'000});
  const std::vector<std::vector<std::string>> groups = {
      {"agency.txt", "calendar.txt", "fare_attributes.txt", "fare_rules.txt", "fare_media.txt",
       "fare_products.txt", "fare_leg_rules.txt"},
      {"fare_transfer_rules.txt", "fare_leg_join_rules.txt", "areas.txt", "stop_areas.txt",
       "timeframes.txt", "rider_categories.txt", "frequencies.txt"},
      {"transfers.txt", "location_groups.txt", "location_group_stops.txt", "booking_rules.txt",
       "networks.txt"},
      {"route_networks.txt", "feed_info.txt", "attributions.txt", "levels.txt", "pathways.txt",
       "translations.txt"},
  };
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    LoadTestHooks hooks;
    NoticeContainer notices = new_notice_container();
    auto feed = load_with_threads(threads, input, notices, nullptr, &hooks);
    ASSERT_FALSE(feed.ok());
    EXPECT_EQ(error_file(feed.error()), "agency.txt");
    const auto roads = hooks.roads();
    EXPECT_EQ(roads.size(), 31u);
    for (const auto& group : groups) {
      std::vector<std::string> order;
      for (const auto& [file, road] : roads) {
        if (std::find(group.begin(), group.end(), file) != group.end()) order.push_back(file);
      }
      EXPECT_EQ(order, group);
    }
  }
}

// ---- the budget: the result of the steps one after another in file order -----------

// The CSV files in the order of the feed's files.
std::vector<std::string> csv_files_in_file_order() {
  std::vector<std::string> out;
  for (std::string_view name : known_file_names()) {
    if (name != "locations.geojson") out.emplace_back(name);
  }
  return out;
}

// A member of `size` bytes: a stop_times header, then blank lines, which the
// reader skips (deflated, a few KiB).
std::string blank_lines(std::size_t size) {
  std::string text = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  text.resize(size, '\n');
  return text;
}

// A zip at `path` with one such member of `size` bytes under each name, each
// declaring its size, or (`honest` false) 100 bytes.
std::string write_blank_zip(const TempDir& dir, const std::vector<std::string>& names,
                            std::size_t size, bool honest) {
  const std::string data = blank_lines(size);
  std::vector<testing::TestZipEntry> entries;
  for (const std::string& name : names) {
    entries.push_back({.name = name,
                       .data = data,
                       .declared_size = honest ? std::nullopt : std::optional<std::uint32_t>(100)});
  }
  const fs::path path = dir.path() / (honest ? "honest.zip" : "lying.zip");
  testing::write_file(path, testing::build_zip(entries));
  return path.string();
}

struct LoadOutcome {
  std::vector<ValidationNotice> notices;
  std::string error;  // empty when the feed loaded

  friend bool operator==(const LoadOutcome&, const LoadOutcome&) = default;
};

LoadOutcome load_outcome(int threads, const std::string& zip, InputLimits limits,
                         LoadTestHooks* hooks = nullptr) {
  const GtfsInput input = zip_input(zip, limits);
  NoticeContainer notices = new_notice_container();
  auto feed = load_with_threads(threads, input, notices, nullptr, hooks);
  return {notices.notices, feed.ok() ? std::string() : fmt_gtfs_input_error(feed.error())};
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Four members of 40 MiB that each declare 100 bytes, with a per-file limit
// of 36 MiB and a total limit of 100 MiB: side by side, whether stops.txt
// meets the per-file limit or the total limit first depends on the timing.
// In file order, stops.txt and trips.txt each draw 36 MiB before they pass
// the per-file limit, and the total limit stops stop_times.txt, so the first
// failing file, stops.txt, fails over the per-file limit: on every run and
// with any pool.
TEST(LoadFeedBudget, WhichLimitIsReportedFollowsFromTheArchiveAlone) {
  TempDir dir;
  const std::string zip = write_blank_zip(
      dir, {"stops.txt", "trips.txt", "stop_times.txt", "shapes.txt"}, 40 * kMiB, false);
  const InputLimits limits{36 * kMiB, 100 * kMiB};
  const LoadOutcome first = load_outcome(8, zip, limits);
  EXPECT_EQ(first.error, fmt::format("io error while reading stops.txt from {}: 'stops.txt' is "
                                     "37748737 bytes, exceeding the 37748736-byte per-file limit",
                                     zip));
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    EXPECT_EQ(load_outcome(threads, zip, limits), first);
  }
}

// Members that declare 100 bytes and hold 40 MiB give what the same archive
// declaring their sizes gives, also when the budget runs out inside a member
// that has passed the streaming threshold (stop_times.txt: 36 MiB are left
// for it in file order).
TEST(LoadFeedBudget, MembersThatLieAboutTheirSizeLoadAsTheirHonestTwin) {
  TempDir dir;
  const std::vector<std::string> names = {"stops.txt", "trips.txt", "stop_times.txt"};
  const std::string honest = write_blank_zip(dir, names, 40 * kMiB, true);
  const std::string lying = write_blank_zip(dir, names, 40 * kMiB, false);
  const InputLimits limits{std::uint64_t{1} << 30, 116 * kMiB};
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    LoadTestHooks hooks;
    LoadOutcome expected = load_outcome(threads, honest, limits);
    LoadOutcome got = load_outcome(threads, lying, limits, &hooks);
    EXPECT_EQ(expected.error,
              fmt::format("io error while reading stop_times.txt from {}: archive exceeds the "
                          "121634816-byte total decompression limit while reading "
                          "'stop_times.txt'",
                          honest));
    expected.error.replace(expected.error.find(honest), honest.size(), lying);
    EXPECT_EQ(got, expected);
    // The lying members went on streamed, in both loads.
    std::size_t streamed = 0;
    for (const auto& [file, road] : hooks.roads()) streamed += road == LoaderRoad::Streaming;
    EXPECT_EQ(streamed, 2 * names.size());
  }
}

// The plan's own result stands when no draw on the budget failed and every
// byte drawn, the bytes given back included, fits in the budget; otherwise
// the load runs again, the steps in file order. The steps' roads show it.
TEST(LoadFeedBudget, TheStepsRunAgainInFileOrderOnlyWhenTheBudgetRanShort) {
  TempDir dir;
  // Two 600-byte members under a total of 1000: side by side either may
  // fail; in file order agency.txt loads and stops.txt fails.
  dir.write("agency.txt", "agency_name\n" + std::string(587, 'a') + "\n");
  dir.write("stops.txt", "stop_id\n" + std::string(591, 's') + "\n");
  // A member declaring 100 bytes and holding 40 MiB: its in-memory read
  // draws 32 MiB and gives them back before it streams 40 MiB.
  const std::string lying = write_blank_zip(dir, {"stop_times.txt"}, 40 * kMiB, false);
  struct Case {
    const char* title;
    std::string path;
    std::uint8_t is_directory;
    std::uint64_t total_limit;
    bool again;
    std::string error_file;  // empty: the feed loads
  };
  const std::vector<Case> cases = {
      {"within the budget", dir.path().string(), 1, 1200, false, ""},
      {"a draw fails", dir.path().string(), 1, 1000, true, "stops.txt"},
      {"no draw fails, 72 MiB drawn in all", lying, 0, 60 * kMiB, true, ""},
      {"the same within 80 MiB", lying, 0, 80 * kMiB, false, ""},
  };
  const std::vector<std::string> file_order = csv_files_in_file_order();
  for (const Case& c : cases) {
    for (int threads : {1, 8}) {
      SCOPED_TRACE(fmt::format("{}, {} threads", c.title, threads));
      const GtfsInput input = new_gtfs_input(InputLocation{c.path, c.is_directory},
                                             InputLimits{std::uint64_t{1} << 30, c.total_limit});
      LoadTestHooks hooks;
      NoticeContainer notices = new_notice_container();
      auto feed = load_with_threads(threads, input, notices, nullptr, &hooks);
      EXPECT_EQ(feed.ok() ? std::string() : error_file(feed.error()), c.error_file);
      std::vector<std::string> steps;
      for (const auto& [file, road] : hooks.roads()) {
        // Here every step starts on the in-memory road; the member that goes
        // on streamed records that road as well.
        if (road == LoaderRoad::InMemory) steps.push_back(file);
      }
      ASSERT_EQ(steps.size(), (c.again ? 2 : 1) * file_order.size());
      if (c.again) {
        EXPECT_EQ(std::vector<std::string>(steps.end() - file_order.size(), steps.end()),
                  file_order);
      }
    }
  }
}

}  // namespace
}  // namespace orvel
