// Geometry on the sphere for matching stops to shapes: the two distance
// formulas of shape matching, a prepared shape (vertices with cumulative
// distances and a spatial index over its segments), the closest point of a
// great-circle segment, the search for the places where a stop may lie on a
// shape, and the place of a stop given by its own shape_dist_traveled.
//
// Everything here is a pure function of its arguments. The search reports
// what it finds wrong as MatchProblem records; the rule turns them into
// notices.
//
// Non-finite coordinates reach this code (shape points and stops are matched
// even when their files have errors). A segment with a non-finite endpoint
// coordinate is kept out of the spatial index and is never chosen as the
// nearest segment; a stop with a non-finite coordinate makes no box query.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/geometry/strategies/strategies.hpp>

#include "model/gtfs_table.hpp"
#include "model/records.hpp"

namespace orvel::shapes {

using Vec3 = std::array<double, 3>;

// The unit vector of a point given in degrees: (cos lat cos lon, cos lat sin
// lon, sin lat).
Vec3 unit_vector(double lat_deg, double lon_deg) noexcept;

// Great-circle length of the step between two points (degrees), by the
// haversine term limited to 1 before the arc sine. A result that is negative
// or not a number counts as 0.
double segment_length_m(double lat1, double lon1, double lat2, double lon2) noexcept;

// Angle between two unit vectors, atan2(|u x v|, u . v), times the Earth's
// radius.
double arc_distance_m(const Vec3& u, const Vec3& v) noexcept;

// ---- the prepared shape ----------------------------------------------------------

struct ShapeVertex {
  double lat = 0.0;
  double lon = 0.0;
  double distance_m = 0.0;     // along the shape from the first vertex
  double user_distance = 0.0;  // running maximum of shape_dist_traveled
  Vec3 unit{};
};

// Segment i joins vertices i and i + 1. The index holds the segments whose
// four endpoint coordinates are finite, under their (lat, lon) boxes.
class ShapeGeometry {
 public:
  using Point = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
  using Box = boost::geometry::model::box<Point>;
  using Entry = std::pair<Box, std::uint32_t>;
  using Tree = boost::geometry::index::rtree<Entry, boost::geometry::index::quadratic<16>>;

  ShapeGeometry() = default;
  // Takes the vertices in shape order and bulk-loads the index.
  explicit ShapeGeometry(std::vector<ShapeVertex> vertices);

  std::span<const ShapeVertex> vertices() const noexcept { return vertices_; }
  std::size_t segment_count() const noexcept {
    return vertices_.empty() ? 0 : vertices_.size() - 1;
  }
  // Whether segment i has four finite endpoint coordinates.
  bool segment_is_finite(std::size_t i) const noexcept;
  const Tree& index() const noexcept { return tree_; }
  // Whether every finite coordinate lies within +-1000 degrees.
  bool coordinates_bounded() const noexcept { return coordinates_bounded_; }

 private:
  std::vector<ShapeVertex> vertices_;
  Tree tree_;
  bool coordinates_bounded_ = true;
};

// Prepares the shape made of the given points (positions into `points`, in
// file order): sorted stably by shape_pt_sequence, with the cumulative
// lengths and the running maximum of shape_dist_traveled (absent counts 0,
// not-a-number is ignored, vertex 0 starts at 0).
ShapeGeometry prepare_shape(std::span<const ShapePoint> points, std::span<const RowIndex> rows);
// The same over every point given, in that order.
ShapeGeometry prepare_shape(std::span<const ShapePoint> points);

// ---- matching ------------------------------------------------------------------------

struct MatchSettings {
  double radius_m = 100.0;
  double wide_radius_factor = 4.0;
  std::size_t max_matches = 20;
};

// One stop time taking part in matching.
struct MatchStop {
  RowIndex stop_time{};  // position in stop_times.txt
  double lat = 0.0;
  double lon = 0.0;
  double user_distance = 0.0;  // shape_dist_traveled, 0 when absent
  bool wide_radius = false;
};

// A position of a stop on the shape.
struct StopMatch {
  double lat = 0.0;
  double lon = 0.0;
  std::uint64_t segment_index = 0;
  double user_distance_along = 0.0;
  double distance_along_m = 0.0;
  double distance_to_stop_m = 0.0;
};

enum class MatchProblemKind : std::uint8_t { TooFar, TooManyMatches, OutOfOrder };

struct MatchProblem {
  MatchProblemKind kind = MatchProblemKind::TooFar;
  RowIndex stop_time{};
  StopMatch match;
  std::optional<StopMatch> previous_match;  // out of order only
  std::uint64_t match_count = 0;            // too many matches only
  std::optional<RowIndex> previous_stop_time;  // out of order only
};

// The closest point C of the segment A-B to P (unit vectors), with the
// segment ends also in degrees. When C is A or B exactly, the given degrees
// are returned as they are.
struct ArcPoint {
  double lat = 0.0;
  double lon = 0.0;
  Vec3 unit{};
  double distance_m = 0.0;
};
ArcPoint closest_point_on_arc(const Vec3& p, const Vec3& a, const Vec3& b, double a_lat,
                              double a_lon, double b_lat, double b_lon) noexcept;

// The query box of a stop for radius r, in (lat, lon) degrees: min and max
// of each axis; not wrapped at +-180 degrees.
struct QueryBox {
  double min_lat = 0.0;
  double min_lon = 0.0;
  double max_lat = 0.0;
  double max_lon = 0.0;
};
QueryBox stop_query_box(double lat, double lon, double radius_m) noexcept;

// The search radius of a stop.
double search_radius_m(const MatchSettings& settings, const MatchStop& stop) noexcept;

// Reused between searches so that a search allocates nothing once warm.
struct CandidateScratch {
  std::vector<ShapeGeometry::Entry> hits;
  std::vector<std::uint32_t> segments;
};

// Runs the candidate scan over the given segment indices (ascending; equal
// neighbours are skipped): one match per local minimum of the stop's
// distance to the shape within the radius, appended to `out` and completed
// with their distances along the shape.
void scan_candidate_segments(const ShapeGeometry& shape, const MatchStop& stop, double radius_m,
                             std::span<const std::uint32_t> segments, std::vector<StopMatch>& out);

// The segment nearest to the stop under the squared planar distance in
// degrees (lowest index among equal distances), skipping segments with a
// non-finite endpoint and non-finite distances; none when no segment is left.
// Walks the index best first; the linear form looks at every segment and is
// used for coordinates beyond +-1000 degrees.
std::optional<std::size_t> nearest_segment_planar(const ShapeGeometry& shape, double lat,
                                                  double lon);
std::optional<std::size_t> nearest_segment_linear(const ShapeGeometry& shape, double lat,
                                                  double lon) noexcept;

// The nearest position of the stop on the shape when it has no candidate,
// and whether it is too far (distance > r).
StopMatch nearest_position(const ShapeGeometry& shape, const MatchStop& stop);

// Appends the stop's candidates to `out` and returns how many. Appends one
// too-many-matches problem when there are more than max_matches, or one
// too-far problem when there are none and the nearest position is beyond the
// radius.
std::size_t find_stop_shape_candidates(const MatchSettings& settings, const ShapeGeometry& shape,
                                       const MatchStop& stop, std::vector<StopMatch>& out,
                                       std::vector<MatchProblem>& problems,
                                       CandidateScratch& scratch);

// The place of a stop with a positive user distance, searched from vertex
// `cursor` on; `cursor` becomes the vertex before the place. The shape has at
// least one vertex and `cursor` is one of them.
StopMatch match_at_user_distance(const ShapeGeometry& shape, const MatchStop& stop,
                                 std::size_t& cursor) noexcept;

// The candidates of a trip's stops: those of stop k are
// matches[offsets[k] .. offsets[k + 1]).
struct TripCandidates {
  std::vector<StopMatch> matches;
  std::vector<std::size_t> offsets{0};

  std::size_t stop_count() const noexcept { return offsets.size() - 1; }
  std::span<const StopMatch> of(std::size_t k) const noexcept {
    return std::span<const StopMatch>(matches).subspan(offsets[k], offsets[k + 1] - offsets[k]);
  }
  void close_stop() { offsets.push_back(matches.size()); }
  void clear() noexcept {
    matches.clear();
    offsets.resize(1);
  }
};

// Reused between trips by choose_ordered_stop_matches.
struct OrderingScratch {
  struct State {
    double cost = 0.0;
    double along = 0.0;
    std::size_t parent = 0;     // position in `states`; all ones for the start
    std::size_t candidate = 0;  // position in TripCandidates::matches
  };
  std::vector<State> states;  // every state built, level after level
};

// Chooses one candidate per stop so that the distances along the shape never
// decrease, at the smallest total distance to the stops. On success `chosen`
// holds, per stop, the position of its candidate in `candidates.matches`.
// When no choice exists it returns false and appends one out-of-order
// problem, unless it is the first stop that cannot be placed. Every stop
// must have at least one candidate.
bool choose_ordered_stop_matches(std::span<const MatchStop> stops,
                                 const TripCandidates& candidates,
                                 std::vector<MatchProblem>& problems, OrderingScratch& scratch,
                                 std::vector<std::size_t>& chosen);

}  // namespace orvel::shapes
