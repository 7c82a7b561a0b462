// The indexed stop search and the ordering against the plain reference of
// shape_matching_reference.hpp, on seeded random shapes and stops: loops,
// repeated vertices, stops on vertices and near the radius, far stops, and
// non-finite coordinates. Candidates, problems and positions must agree bit
// for bit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rules/shapes/shape_geometry.hpp"
#include "shape_matching_reference.hpp"

namespace orvel::shapes {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares bit patterns, not values, so a NaN equals a NaN with the same bits and 0.0 differs from
// -0.0; plain == would fail on every NaN position and accept a sign flip of zero.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Used only in failure messages; user_distance_along is compared in same_match but not printed
// here.
std::string describe(const StopMatch& m) {
  return fmt::format("({}, {}) #{} along {} d {}", m.lat, m.lon, m.segment_index,
                     m.distance_along_m, m.distance_to_stop_m);
}

::testing::AssertionResult same_match(const StopMatch& a, const StopMatch& b) {
  // Every numeric field must match bit for bit; stop_time is not part of StopMatch comparison and
  // is checked on the problem instead.
  if (same_bits(a.lat, b.lat) && same_bits(a.lon, b.lon) && a.segment_index == b.segment_index &&
      same_bits(a.user_distance_along, b.user_distance_along) &&
      same_bits(a.distance_along_m, b.distance_along_m) &&
      same_bits(a.distance_to_stop_m, b.distance_to_stop_m)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << describe(a) << " vs " << describe(b);
}

void expect_same_problems(const std::vector<MatchProblem>& got,
                          const std::vector<MatchProblem>& want) {
  // ASSERT returns from this helper only, so the loop never indexes past the shorter vector; the
  // calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].kind, want[k].kind);
    EXPECT_EQ(got[k].stop_time, want[k].stop_time);
    EXPECT_EQ(got[k].match_count, want[k].match_count);
    EXPECT_TRUE(same_match(got[k].match, want[k].match));
    EXPECT_EQ(got[k].previous_stop_time, want[k].previous_stop_time);
    // Checked before either optional is dereferenced below.
    ASSERT_EQ(got[k].previous_match.has_value(), want[k].previous_match.has_value());
    if (got[k].previous_match) {
      EXPECT_TRUE(same_match(*got[k].previous_match, *want[k].previous_match));
    }
  }
}

// Fixed seeds make every run generate the same shapes and stops, so a failing round named by
// SCOPED_TRACE can be replayed.
struct Random {
  std::mt19937_64 engine;
  explicit Random(std::uint64_t seed) : engine(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
  // Returns a value in 0..n-1; n must be at least 1, which holds for every caller here because
  // shapes and vertex lists are never empty.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine); }
  // True with probability p, since uniform draws from [0, 1).
  bool chance(double p) { return uniform(0.0, 1.0) < p; }
  double non_finite() {
    const double values[] = {kNaN, kInf, -kInf};
    return values[below(3)];
  }
};

struct ShapeKind {
  bool non_finite = false;  // sprinkle NaN and infinities into the vertices
  bool long_steps = false;  // steps up to a few kilometres
};

// A random walk near (lat0, lon0) with loops back over itself, repeated
// vertices and, now and then, a jump far away.
std::vector<ShapePoint> random_shape(Random& rnd, double lat0, double lon0, ShapeKind kind) {
  // Between 1 and 120 points, so single-point shapes without segments are generated too.
  const std::size_t n = 1 + rnd.below(120);
  std::vector<ShapePoint> points;
  double lat = lat0;
  double lon = lon0;
  // Per axis, 0.0008 degrees is about 89 m (0.0008 × 111195) and 0.03 degrees about 3.3 km.
  const double step = kind.long_steps ? 0.03 : 0.0008;
  for (std::size_t i = 0; i < n; ++i) {
    ShapePoint p;
    p.shape_pt_sequence = static_cast<std::uint32_t>(i);
    // One roll picks the branch by cumulative thresholds: below 0.08 a repeat, up to 0.16 a loop
    // once i > 4, up to 0.18 a far jump. At i = 0 a roll of 0.05 skips the first two branches and
    // jumps far from the start; at i = 3 a roll of 0.10 does the same.
    const double roll = rnd.uniform(0.0, 1.0);
    // lat and lon are left unchanged, so p takes the previous vertex's coordinates.
    if (i > 0 && roll < 0.08) {
      // repeat the previous vertex: a zero-length segment
    } else if (i > 4 && roll < 0.16) {
      // walk back to an earlier vertex: a loop
      const ShapePoint& back = points[rnd.below(points.size())];
      lat = back.shape_pt_lat + rnd.uniform(-0.0003, 0.0003);
      lon = back.shape_pt_lon + rnd.uniform(-0.0003, 0.0003);
    } else if (roll < 0.18 && !kind.long_steps) {
      lat = lat0 + rnd.uniform(-0.5, 0.5);  // far away and back later
      lon = lon0 + rnd.uniform(-0.5, 0.5);
    } else {
      lat += rnd.uniform(-step, step);
      lon += rnd.uniform(-step, step);
    }
    p.shape_pt_lat = lat;
    p.shape_pt_lon = lon;
    // Only the stored point is made non-finite; lat and lon keep walking from the finite position,
    // so the rest of the shape stays near the start.
    if (kind.non_finite && rnd.chance(0.05)) p.shape_pt_lat = rnd.non_finite();
    if (kind.non_finite && rnd.chance(0.05)) p.shape_pt_lon = rnd.non_finite();
    // About 30 % of points keep an empty shape_dist_traveled; the set ones grow by 10 per sequence
    // step.
    if (rnd.chance(0.7)) p.shape_dist_traveled = static_cast<double>(i) * 10.0;
    points.push_back(p);
  }
  return points;
}

// Stops around the shape: on vertices, beside segments at about the radius,
// at random places near and far, and with non-finite coordinates.
std::vector<MatchStop> random_stops(Random& rnd, const ShapeGeometry& shape, std::size_t count,
                                    bool non_finite) {
  std::vector<MatchStop> stops;
  const auto v = shape.vertices();
  for (std::size_t k = 0; k < count; ++k) {
    MatchStop s;
    // Distinct stop_time values let each problem be traced to its stop.
    s.stop_time = row_index(k);
    s.wide_radius = rnd.chance(0.2);
    // Needs a non-empty vertex list, which prepare_shape yields from at least one point.
    const ShapeVertex& a = v[rnd.below(v.size())];
    const double roll = rnd.uniform(0.0, 1.0);
    // Branch ranges: 20 % on a vertex, 40 % beside a segment (single-vertex shapes fall through),
    // 30 % within 0.003 degrees (about 334 m), 10 % within 2 degrees.
    if (roll < 0.2) {
      s.lat = a.lat;
      s.lon = a.lon;
    } else if (roll < 0.6 && v.size() > 1) {
      // Beside a segment, about one radius off (100 m or 400 m, +-3 %).
      const std::size_t i = rnd.below(v.size() - 1);
      const double t = rnd.uniform(0.0, 1.0);
      // 100 m is 100 / 111195 ≈ 0.000899 degrees; the ±3 % factor puts the stop just inside or
      // just outside the radius. The offset is in latitude only, so the stop is a full radius away
      // only from east–west segments and nearer to others.
      const double r_deg = (s.wide_radius ? 400.0 : 100.0) / 111195.0 * rnd.uniform(0.97, 1.03);
      s.lat = v[i].lat + t * (v[i + 1].lat - v[i].lat) + r_deg * (rnd.chance(0.5) ? 1 : -1);
      s.lon = v[i].lon + t * (v[i + 1].lon - v[i].lon);
    } else if (roll < 0.9) {
      s.lat = a.lat + rnd.uniform(-0.003, 0.003);
      s.lon = a.lon + rnd.uniform(-0.003, 0.003);
    } else {
      s.lat = a.lat + rnd.uniform(-2.0, 2.0);
      s.lon = a.lon + rnd.uniform(-2.0, 2.0);
    }
    if (non_finite && rnd.chance(0.05)) s.lat = rnd.non_finite();
    if (non_finite && rnd.chance(0.05)) s.lon = rnd.non_finite();
    stops.push_back(s);
  }
  return stops;
}

struct Indexed {
  std::vector<StopMatch> matches;
  std::vector<MatchProblem> problems;
};

// Each call starts with empty output vectors but reuses the caller's scratch, so results must not
// depend on what earlier searches left in it.
Indexed indexed_search(const ShapeGeometry& shape, const MatchStop& stop,
                       CandidateScratch& scratch) {
  Indexed out;
  // MatchSettings{} gives default settings, including the 100 m and 400 m radii.
  find_stop_shape_candidates(MatchSettings{}, shape, stop, out.matches, out.problems, scratch);
  return out;
}

void compare_search(const ShapeGeometry& shape, const MatchStop& stop, reference::Segments mode,
                    CandidateScratch& scratch) {
  const Indexed got = indexed_search(shape, stop, scratch);
  const reference::Search want = reference::search(shape, stop, mode);
  // Sizes are asserted before indexing want.candidates.
  ASSERT_EQ(got.matches.size(), want.candidates.size())
      << "stop (" << stop.lat << ", " << stop.lon << ")";
  for (std::size_t k = 0; k < got.matches.size(); ++k) {
    EXPECT_TRUE(same_match(got.matches[k], want.candidates[k])) << k;
  }
  expect_same_problems(got.problems, want.problems);
}

TEST(ShapeMatchingDifferential, IndexedSearchAgreesWithTheLinearBoxPass) {
  Random rnd(20240611);
  CandidateScratch scratch;
  std::size_t with_candidates = 0;
  std::size_t too_far = 0;
  std::size_t too_many = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // Every 10th round starts near the north pole and every 7th just west of the antimeridian;
    // round 70 does both.
    const double lat0 = round % 10 == 0 ? rnd.uniform(85.0, 89.99) : rnd.uniform(-60.0, 60.0);
    const double lon0 = round % 7 == 0 ? rnd.uniform(179.0, 179.999) : rnd.uniform(-170.0, 170.0);
    // Non-finite coordinates every 3rd round and long steps every 5th, for both shape and stops.
    const bool non_finite = round % 3 == 0;
    const std::vector<ShapePoint> points =
        random_shape(rnd, lat0, lon0, ShapeKind{non_finite, round % 5 == 0});
    const ShapeGeometry shape = prepare_shape(points);
    for (const MatchStop& stop : random_stops(rnd, shape, 40, non_finite)) {
      compare_search(shape, stop, reference::Segments::InBox, scratch);
      // A second search with the same scratch, used for the branch counts below.
      const Indexed got = indexed_search(shape, stop, scratch);
      with_candidates += got.matches.empty() ? 0 : 1;
      // Every problem that is not TooFar is counted as too many matches.
      for (const MatchProblem& p : got.problems) {
        (p.kind == MatchProblemKind::TooFar ? too_far : too_many) += 1;
      }
    }
  }
  // The data reach every branch.
  EXPECT_GT(with_candidates, 1000u);
  // The thresholds prove the generated stops reach each outcome of the search.
  EXPECT_GT(too_far, 1000u);
  EXPECT_GT(too_many, 0u);
}

TEST(ShapeMatchingDifferential, ScanningEverySegmentFindsTheSameCandidates) {
  // Finite data, short segments, away from the poles and the meridian: the
  // segments outside the query box are beyond the radius and only end runs.
  Random rnd(77);
  CandidateScratch scratch;
  // InBox scanning is checked above; here the reference scans Every segment, which the comment
  // above says can only differ on such data if the search is wrong.
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    const std::vector<ShapePoint> points =
        random_shape(rnd, rnd.uniform(-60.0, 60.0), rnd.uniform(-170.0, 170.0), ShapeKind{});
    const ShapeGeometry shape = prepare_shape(points);
    for (const MatchStop& stop : random_stops(rnd, shape, 40, false)) {
      compare_search(shape, stop, reference::Segments::Every, scratch);
    }
  }
}

TEST(ShapeMatchingDifferential, NearestSegmentWalkAgreesWithTheLinearScan) {
  // Far stops (the nearest point is often a vertex shared by two segments:
  // a tie the lower index wins), long and broken shapes, near the poles and
  // the meridian, and coordinates beyond 1000 degrees (linear scan).
  Random rnd(4242);
  std::size_t found = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // Every 4th round sits at 89 degrees north, every 5th at 179.9 degrees east.
    const double lat0 = round % 4 == 0 ? 89.0 : rnd.uniform(-60.0, 60.0);
    const double lon0 = round % 5 == 0 ? 179.9 : rnd.uniform(-170.0, 170.0);
    std::vector<ShapePoint> points =
        random_shape(rnd, lat0, lon0, ShapeKind{round % 3 == 0, round % 2 == 0});
    // Rounds 0, 50, …, 250 give six shapes whose first vertex is far outside the usual range.
    if (round % 50 == 0) points.front().shape_pt_lon = 5000.0;
    const ShapeGeometry shape = prepare_shape(points);
    for (int k = 0; k < 60; ++k) {
      const ShapeVertex& v = shape.vertices()[rnd.below(shape.vertices().size())];
      // spread cycles through 0.01, 1 and 30 degrees with k.
      const double spread = k % 3 == 0 ? 0.01 : (k % 3 == 1 ? 1.0 : 30.0);
      // Every 7th query is centred on a vertex and shifted east by spread; for k = 0 the spread is
      // 0.01, so lon lies in [v.lon, v.lon + 0.02]. Others scatter around the start.
      const double lat = (k % 7 == 0 ? v.lat : lat0) + rnd.uniform(-spread, spread);
      const double lon = (k % 7 == 0 ? v.lon + spread : lon0) + rnd.uniform(-spread, spread);
      const auto walked = nearest_segment_planar(shape, lat, lon);
      const auto scanned = nearest_segment_linear(shape, lat, lon);
      // Compared with ==, including the empty result; an ASSERT here ends the whole test at the
      // first disagreement.
      ASSERT_EQ(walked, scanned) << lat << ", " << lon;
      found += scanned ? 1 : 0;
    }
  }
  EXPECT_GT(found, 10000u);
}

// Runs the indexed ordering and compares it with trying every choice.
void compare_ordering(const std::vector<MatchStop>& stops,
                      const std::vector<std::vector<StopMatch>>& lists, std::size_t& unique_seen,
                      std::size_t& out_of_order_seen) {
  // Each stop's list is appended to one flat vector and close_stop is called once per stop after
  // its matches, which is how offsets gain a start for each stop.
  TripCandidates candidates;
  for (const auto& list : lists) {
    candidates.matches.insert(candidates.matches.end(), list.begin(), list.end());
    candidates.close_stop();
  }
  std::vector<MatchProblem> problems;
  OrderingScratch scratch;
  std::vector<std::size_t> chosen;
  // chosen holds indices into the flat candidates.matches vector.
  const bool ok = choose_ordered_stop_matches(stops, candidates, problems, scratch, chosen);
  const reference::Ordering want = reference::order(stops, lists);
  ASSERT_EQ(ok, want.feasible);
  if (ok) {
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(chosen.size(), stops.size());
    // The cost is summed in stop order and compared exactly with the reference minimum, so a
    // choice that is merely ordered but not cheapest fails.
    double cost = 0.0;
    std::vector<std::size_t> choice;
    for (std::size_t u = 0; u < stops.size(); ++u) {
      // Converts the flat index to a position in this stop's list; with list sizes 2 and 3 the
      // second stop starts at 2, so a flat 4 becomes k = 2.
      const std::size_t k = chosen[u] - candidates.offsets[u];
      ASSERT_LT(k, lists[u].size());
      choice.push_back(k);
      cost = cost + lists[u][k].distance_to_stop_m;
    }
    EXPECT_TRUE(reference::ordered(lists, choice));
    EXPECT_EQ(cost, want.min_cost);
    // With ties several choices share the minimum cost; the exact choice is compared only when the
    // reference found one.
    if (want.unique) {
      EXPECT_EQ(choice, want.choice);
      ++unique_seen;
    }
  } else {
    std::vector<MatchProblem> expected;
    // An infeasible ordering must report exactly the reference's single out-of-order problem, or
    // none if it has none.
    if (want.out_of_order) expected.push_back(*want.out_of_order);
    expect_same_problems(problems, expected);
    out_of_order_seen += expected.size();
  }
}

TEST(ShapeMatchingDifferential, OrderingAgreesWithTryingEveryChoice) {
  Random rnd(5);
  std::size_t unique_seen = 0;
  std::size_t out_of_order_seen = 0;
  // Candidates from small value sets, so that ties in distance along the
  // shape and in cost are common.
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // At most 6 stops with at most 4 candidates each, at most 4096 choices for the brute-force
    // reference.
    const std::size_t n = 1 + rnd.below(6);
    std::vector<MatchStop> stops(n);
    std::vector<std::vector<StopMatch>> lists(n);
    for (std::size_t u = 0; u < n; ++u) {
      stops[u].stop_time = row_index(100 + u);
      const std::size_t m = 1 + rnd.below(4);
      for (std::size_t k = 0; k < m; ++k) {
        StopMatch c;
        // lat and lon encode (stop, candidate) so same_match tells candidates apart.
        c.lat = static_cast<double>(u);
        c.lon = static_cast<double>(k);
        c.segment_index = k;
        // Eight values of distance along (0 to 350 m) and five of distance to stop (0 to 1 m in
        // quarters); quarters add exactly in binary, so the exact cost comparison is not upset by
        // rounding.
        c.distance_along_m = static_cast<double>(rnd.below(8)) * 50.0;
        c.distance_to_stop_m = static_cast<double>(rnd.below(5)) * 0.25;
        lists[u].push_back(c);
      }
    }
    compare_ordering(stops, lists, unique_seen, out_of_order_seen);
  }
  EXPECT_GT(unique_seen, 100u);
  EXPECT_GT(out_of_order_seen, 100u);
}

TEST(ShapeMatchingDifferential, OrderingOfCandidatesFoundOnRandomShapes) {
  Random rnd(99);
  CandidateScratch scratch;
  std::size_t trips = 0;
  std::size_t unique_seen = 0;
  std::size_t out_of_order_seen = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    const std::vector<ShapePoint> points =
        random_shape(rnd, rnd.uniform(-60.0, 60.0), rnd.uniform(-170.0, 170.0), ShapeKind{});
    const ShapeGeometry shape = prepare_shape(points);
    // Stops near the shape, in shape order or shuffled.
    std::vector<MatchStop> pool = random_stops(rnd, shape, 30, false);
    std::vector<MatchStop> stops;
    std::vector<std::vector<StopMatch>> lists;
    for (const MatchStop& stop : pool) {
      Indexed found = indexed_search(shape, stop, scratch);
      // Stops with no candidate or more than 4 are skipped to keep the brute force small; at most
      // 6 are kept.
      if (found.matches.empty() || found.matches.size() > 4) continue;
      stops.push_back(stop);
      lists.push_back(std::move(found.matches));
      if (stops.size() == 6) break;
    }
    // Rounds without a usable stop are not counted as trips.
    if (stops.empty()) continue;
    ++trips;
    compare_ordering(stops, lists, unique_seen, out_of_order_seen);
  }
  EXPECT_GT(trips, 300u);
  EXPECT_GT(out_of_order_seen, 10u);
}

}  // namespace
}  // namespace orvel::shapes
