// The six shape rules as whole runs: the same notices, counts and tallies on
// pools of 1, 2 and 8 workers and under a notice cap, for a crafted feed and
// for every feed of the shared corpus; and the same notices whatever order
// the feed's texts were interned in.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "../../feed_corpus.hpp"
#include "../../load/test_load_support.hpp"
#include "engine/executor.hpp"
#include "shape_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using namespace orvel::testing::shapes;

const char* const kShapeRules[] = {"shape_lat_lon",          "trip_shape_distance",
                                   "shape_to_stop_matching", "shape_increasing_distance",
                                   "shape_usage",            "single_shape_point"};

// Thirty parallel shapes 1.1 km apart, with trips that reach every notice
// of the rules, plus a single-point shape, an unused one and a shape point
// near the origin.
Members crafted_feed() {
  std::string stops;
  std::string shapes;
  std::string trips;
  std::string stop_times;
  for (int s = 0; s < 30; ++s) {
    const double lat = 1.0 + s * 0.01;
    const std::string id = fmt::format("SH{:02}", 29 - s);  // ids against file order
    for (int i = 0; i <= 10; ++i) {
      std::string dist;
      if (s % 3 == 1) dist = std::to_string(i * 100);
      if (s % 3 == 2) dist = std::to_string(i == 5 ? 350 : i == 7 ? 600 : i * 100);
      shapes += fmt::format("{},{},{:.3f},{},{}\n", id, lat, 10.0 + 0.001 * i, i + 1, dist);
    }
    for (int k = 0; k < 10; ++k) {
      stops += fmt::format("N{}_{},Near {},{},{},\n", s, k, k, lat + 0.0001, 10.0005 + 0.001 * k);
    }
    stops += fmt::format("F{},Far,{},{},\n", s, lat + 0.005, 10.005);
    const auto near = [&](int k) { return fmt::format("N{}_{}", s, k); };
    const std::string route = s % 4 == 0 ? "RAIL" : "R1";
    for (const char* t : {"a", "b", "c", "d", "e", "f"}) {
      trips += fmt::format("{},WK,T{}{},{}\n", route, s, t, id);
    }
    const auto tid = [&](const char* t) { return fmt::format("T{}{}", s, t); };
    stop_times += trip_stops(tid("a"), {{near(0), "50"}, {near(3), "350"}, {near(9), "950"}});
    stop_times += trip_stops(tid("b"), {{near(0), ""}, {fmt::format("F{}", s), ""}, {near(9), ""}});
    stop_times += trip_stops(tid("c"), {{near(9), ""}, {near(3), ""}, {near(0), ""}});
    stop_times += trip_stops(tid("d"), {{near(0), "50"}, {near(3), "350"}, {near(9), "950"}});
    stop_times += trip_stops(tid("e"), {{near(0), "50"}, {near(3), "850"}, {near(9), "950"}});
    stop_times += trip_stops(tid("f"), {{near(0), "50"}, {near(9), "1200"}});
  }
  shapes += "ONE,2.0,10.0,1,\nUNUSED,2.1,10.0,1,\nUNUSED,2.1,10.1,2,\nORIGIN,0.5,0.5,1,\nORIGIN,0.5,0.6,2,\n";
  trips += "R1,WK,TONE,ONE\nR1,WK,TORIGIN,ORIGIN\n";
  stop_times += trip_stops("TONE", {{"N0_0", ""}}) + trip_stops("TORIGIN", {{"N0_0", ""}});
  return feed(stops, shapes, trips, stop_times);
}

std::vector<NoticeContainer> run_shape_rules(const GtfsFeed& feed, int threads,
                                             std::optional<std::size_t> cap = std::nullopt) {
  std::vector<NoticeContainer> out;
  tbb::task_arena arena(threads);
  arena.execute([&] {
    for (const char* id : kShapeRules) {
      Settings settings;
      settings.cap = cap;
      out.push_back(run_rule(rule_by_id(id), feed, settings));
    }
  });
  return out;
}

void expect_same_runs(const std::vector<NoticeContainer>& a, const std::vector<NoticeContainer>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t r = 0; r < a.size(); ++r) {
    SCOPED_TRACE(kShapeRules[r]);
    EXPECT_EQ(a[r].notices, b[r].notices);
    EXPECT_EQ(a[r].counts, b[r].counts);
    EXPECT_TRUE(a[r].tallies == b[r].tallies);
  }
}

void expect_no_failure(const std::vector<NoticeContainer>& runs) {
  for (const NoticeContainer& c : runs) {
    for (const ValidationNotice& n : c.notices) {
      EXPECT_NE(n.code(), "runtime_exception_in_validator_error");
      EXPECT_TRUE(fits_a_declared_kind(n));
    }
  }
}

void check_pools_and_cap(const GtfsFeed& feed) {
  const std::vector<NoticeContainer> one = run_shape_rules(feed, 1);
  expect_no_failure(one);
  for (const int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    expect_same_runs(run_shape_rules(feed, threads), one);
  }
  const std::vector<NoticeContainer> capped = run_shape_rules(feed, 1, 2);
  expect_same_runs(run_shape_rules(feed, 8, 2), capped);
  // The cap keeps fewer notices but counts them all.
  for (std::size_t r = 0; r < one.size(); ++r) {
    EXPECT_EQ(capped[r].counts, one[r].counts);
    for (const auto& [code, tallies] : one[r].tallies) {
      for (std::size_t s = 0; s < kSeverityCount; ++s) {
        EXPECT_EQ(capped[r].tally(code, static_cast<NoticeSeverity>(s)).total, tallies[s].total);
      }
    }
  }
}

TEST(ShapeRulesRuns, CraftedFeedIsTheSameOnEveryPoolAndUnderACap) {
  const TextFeed loaded = load_text_feed(crafted_feed());
  const std::vector<NoticeContainer> one = run_shape_rules(loaded.feed, 1);
  // The feed reaches the notices of every rule.
  for (std::size_t r = 0; r < one.size(); ++r) EXPECT_FALSE(one[r].notices.empty()) << kShapeRules[r];
  check_pools_and_cap(loaded.feed);
}

TEST(ShapeRulesRuns, CorpusFeedsAreTheSameOnEveryPoolAndUnderACap) {
  const auto zips = feed_corpus_zips();
  if (zips.empty()) GTEST_SKIP() << "no feed corpus beside the repository";
  for (const auto& zip : zips) {
    SCOPED_TRACE(zip.filename().string());
    const GtfsInput input = testing_support::zip_input(zip);
    NoticeContainer load_notices = new_notice_container();
    InputResult<GtfsFeed> loaded = load_feed(input, load_notices, nullptr);
    ASSERT_TRUE(loaded.ok());
    check_pools_and_cap(loaded.value());
  }
}

// A copy of the feed whose ids were interned in the reverse order, for the
// fields the shape rules read.
GtfsFeed reinterned(const GtfsFeed& feed) {
  GtfsFeed copy = feed;
  copy.trip_index.reset();
  auto pool = new_string_pool();
  // As many texts of no feed's first, then the feed's in reverse: text k of
  // n lands at 2n + 1 - k, never where it was, whatever order loading gave.
  const std::uint64_t n = feed.string_pool->size();
  for (std::uint64_t k = 1; k <= n; ++k) pool->intern(fmt::format("\x01padding {}", k));
  for (std::uint64_t id = n; id >= 1; --id) {
    pool->intern(feed.string_pool->view(static_cast<StringId>(id)));
  }
  const auto map = [&](StringId id) { return id == 0 ? id : pool->intern(feed.string_pool->view(id)); };
  const auto map_opt = [&](auto& id) {
    if (id.has_value()) id = map(*id);
  };
  for (ShapePoint& p : copy.shapes->records) p.shape_id = map(p.shape_id);
  for (Trip& t : copy.trips.records) {
    t.trip_id = map(t.trip_id);
    t.route_id = map(t.route_id);
    t.service_id = map(t.service_id);
    map_opt(t.shape_id);
  }
  for (Stop& s : copy.stops.records) {
    s.stop_id = map(s.stop_id);
    map_opt(s.parent_station);
  }
  for (StopTime& st : copy.stop_times.records) {
    st.trip_id = map(st.trip_id);
    st.stop_id = map(st.stop_id);
  }
  for (Route& r : copy.routes.records) r.route_id = map(r.route_id);
  pool->freeze();
  copy.string_pool = pool;
  return copy;
}

TEST(ShapeRulesRuns, InterningOrderDecidesNothing) {
  const TextFeed loaded = load_text_feed(crafted_feed());
  const GtfsFeed reversed = reinterned(loaded.feed);
  ASSERT_NE(reversed.shapes->records[0].shape_id, loaded.feed.shapes->records[0].shape_id);
  expect_same_runs(run_shape_rules(reversed, 4), run_shape_rules(loaded.feed, 4));
}

}  // namespace
}  // namespace orvel
