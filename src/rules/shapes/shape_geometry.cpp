/*
 * Matches the stops of a trip to positions along a shape's polyline. Shape points are sorted by
 * sequence into vertices that carry unit vectors, cumulative great-circle distance and a running
 * maximum of the given travelled distance; each segment whose two ends are finite is entered into
 * a spatial index under its latitude/longitude box. A stop gets geometric candidates by querying
 * that index with a box around it and scanning the hits in segment order, one match per approach
 * within the radius, or a single position by interpolating the travelled distance.
 * choose_ordered_stop_matches then picks one candidate per stop so that distance along the shape
 * never falls, at the least summed distance to the stops.
 */
#include "rules/shapes/shape_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

#include <boost/geometry.hpp>

#include "rules/rule_support.hpp"

namespace orvel::shapes {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using rules::kDegreesToRadians;
using rules::kEarthRadiusM;
using rules::kRadiansToDegrees;
// Serves as "no match yet" in comparisons and as the distance of infinitely_far.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

Vec3 cross(const Vec3& u, const Vec3& v) noexcept {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot(const Vec3& u, const Vec3& v) noexcept {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

Vec3 plus(const Vec3& u, const Vec3& v) noexcept { return {u[0] + v[0], u[1] + v[1], u[2] + v[2]}; }
Vec3 minus(const Vec3& u, const Vec3& v) noexcept { return {u[0] - v[0], u[1] - v[1], u[2] - v[2]}; }
Vec3 scaled(const Vec3& u, double f) noexcept { return {u[0] * f, u[1] * f, u[2] * f}; }

double length(const Vec3& u) noexcept { return std::sqrt(dot(u, u)); }

// Divides by the length; a zero vector stays zero.
Vec3 normalized(const Vec3& u) noexcept {
  const double len = length(u);
  if (len == 0.0) return u;
  return {u[0] / len, u[1] / len, u[2] / len};
}

// Exact equality, used to tell when a closest point is one of the segment's own end vectors.
bool same(const Vec3& u, const Vec3& v) noexcept {
  return u[0] == v[0] && u[1] == v[1] && u[2] == v[2];
}

// (lat, lon) in degrees of a vector, by atan2.
std::pair<double, double> degrees_of(const Vec3& c) noexcept {
  // Latitude comes from z against the horizontal length, so it stays within [-90, 90]; longitude
  // lies in [-180, 180].
  const double lat = std::atan2(c[2], std::sqrt(c[0] * c[0] + c[1] * c[1])) * kRadiansToDegrees;
  const double lon = std::atan2(c[1], c[0]) * kRadiansToDegrees;
  return {lat, lon};
}

// The helper vector whose cross product with A gives a normal of any great
// circle through A, for a segment whose ends are equal or opposite.
Vec3 fallback_tangent(const Vec3& a) noexcept {
  // The helper's large component sits on an axis on which A's magnitude is not strictly the
  // largest, so the helper is far from parallel to A and their cross product does not vanish.
  const double ax = std::fabs(a[0]);
  const double ay = std::fabs(a[1]);
  const double az = std::fabs(a[2]);
  if (ax > ay && ax > az) return {0.012, 0.0053, 1.0};
  if (ax > ay && ax <= az) return {0.012, 1.0, 0.00457};
  if (ax <= ay && ay > az) return {1.0, 0.0053, 0.00457};
  return {0.012, 1.0, 0.00457};
}

// Coordinates up to this size keep the rounding of planar distances far below
// the margin of the nearest-segment walk.
constexpr double kBoundedDegrees = 1000.0;

// A not-a-number coordinate fails the comparison, so it counts as unbounded.
bool bounded(double lat, double lon) noexcept {
  return std::fabs(lat) <= kBoundedDegrees && std::fabs(lon) <= kBoundedDegrees;
}

bool finite_point(double lat, double lon) noexcept {
  return std::isfinite(lat) && std::isfinite(lon);
}

// Completes a geometric match: its distance along the shape, measured from
// the vertex at its segment index to the position's own degrees.
void complete_match(const ShapeGeometry& shape, StopMatch& match) noexcept {
  // The arc from the segment's start vertex is added to that vertex's cumulative distance, and a
  // geometric match sets its user distance along to 0.
  const ShapeVertex& vertex = shape.vertices()[match.segment_index];
  match.distance_along_m =
      vertex.distance_m + arc_distance_m(vertex.unit, unit_vector(match.lat, match.lon));
  match.user_distance_along = 0.0;
}

// An infinite distance exceeds any radius, so find_stop_shape_candidates reports such a result as
// too far.
StopMatch infinitely_far() noexcept {
  StopMatch match;
  match.distance_to_stop_m = kInfinity;
  return match;
}

// Squared planar distance in degree space from (lat, lon) to the segment
// A-B: to the projection with its parameter clamped to [0, 1], or to A for a
// segment of zero length.
double planar_distance_sq(double lat, double lon, const ShapeVertex& a,
                          const ShapeVertex& b) noexcept {
  const double d_lat = b.lat - a.lat;
  const double d_lon = b.lon - a.lon;
  const double len_sq = d_lat * d_lat + d_lon * d_lon;
  double near_lat = a.lat;
  double near_lon = a.lon;
  if (len_sq != 0.0) {
    // Example: A = (0, 0), B = (0, 2), point (1, 3): t = (1*0 + 3*2) / 4 = 1.5, clamped to 1, so
    // the nearest point is B and the squared distance is 1 + 1 = 2.
    double t = ((lat - a.lat) * d_lat + (lon - a.lon) * d_lon) / len_sq;
    if (t < 0.0) {
      t = 0.0;
    } else if (t > 1.0) {
      t = 1.0;
    }
    near_lat = a.lat + t * d_lat;
    near_lon = a.lon + t * d_lon;
  }
  const double e_lat = lat - near_lat;
  const double e_lon = lon - near_lon;
  return e_lat * e_lat + e_lon * e_lon;
}

}  // namespace

// ---- distances -----------------------------------------------------------------

Vec3 unit_vector(double lat_deg, double lon_deg) noexcept {
  // x points to latitude 0, longitude 0 and z to the north pole; the length is 1 up to rounding.
  const double lat = lat_deg * kDegreesToRadians;
  const double lon = lon_deg * kDegreesToRadians;
  const double cos_lat = std::cos(lat);
  return {cos_lat * std::cos(lon), cos_lat * std::sin(lon), std::sin(lat)};
}

double segment_length_m(double lat1, double lon1, double lat2, double lon2) noexcept {
  const double phi1 = lat1 * kDegreesToRadians;
  const double phi2 = lat2 * kDegreesToRadians;
  const double lambda1 = lon1 * kDegreesToRadians;
  const double lambda2 = lon2 * kDegreesToRadians;
  const double sin_half_lat = std::sin((phi2 - phi1) / 2.0);
  const double sin_half_lon = std::sin((lambda2 - lambda1) / 2.0);
  double a = sin_half_lat * sin_half_lat +
             std::cos(phi1) * std::cos(phi2) * (sin_half_lon * sin_half_lon);
  // A not-a-number term is not "more than 1" and stays not a number.
  if (a > 1.0) a = 1.0;
  // Haversine form: the great-circle angle times the earth radius.
  const double length = 2.0 * std::asin(std::sqrt(a)) * kEarthRadiusM;
  // A not-a-number length fails the comparison and becomes 0, so a segment with a non-finite end
  // adds nothing to the cumulative distance.
  return length >= 0.0 ? length : 0.0;
}

double arc_distance_m(const Vec3& u, const Vec3& v) noexcept {
  // |u x v| and u . v are the sine and cosine scaled by the same lengths, so the angle does not
  // depend on the vectors' lengths, and atan2 keeps precision for tiny and near-opposite angles
  // where acos of a dot product would not.
  return std::atan2(length(cross(u, v)), dot(u, v)) * kEarthRadiusM;
}

// ---- the prepared shape ----------------------------------------------------------------

ShapeGeometry::ShapeGeometry(std::vector<ShapeVertex> vertices) : vertices_(std::move(vertices)) {
  for (const ShapeVertex& v : vertices_) {
    // Non-finite coordinates are read as 0 here, so they do not turn the whole shape unbounded;
    // their segments stay out of the index anyway.
    if (!bounded(std::isfinite(v.lat) ? v.lat : 0.0, std::isfinite(v.lon) ? v.lon : 0.0)) {
      coordinates_bounded_ = false;
    }
  }
  std::vector<Entry> entries;
  const std::size_t segments = segment_count();
  entries.reserve(segments);
  for (std::size_t i = 0; i < segments; ++i) {
    // A segment with a non-finite end gets no entry, so index queries never return it; the entry
    // keeps the segment index, which is also the index of its first vertex.
    if (!segment_is_finite(i)) continue;
    const ShapeVertex& a = vertices_[i];
    const ShapeVertex& b = vertices_[i + 1];
    // The min and max keep the box's corners ordered whatever the segment's direction.
    const Box box(Point(std::min(a.lat, b.lat), std::min(a.lon, b.lon)),
                  Point(std::max(a.lat, b.lat), std::max(a.lon, b.lon)));
    entries.emplace_back(box, static_cast<std::uint32_t>(i));
  }
  // The range constructor packs the tree in one pass.
  tree_ = Tree(entries.begin(), entries.end());
}

bool ShapeGeometry::segment_is_finite(std::size_t i) const noexcept {
  const ShapeVertex& a = vertices_[i];
  const ShapeVertex& b = vertices_[i + 1];
  return finite_point(a.lat, a.lon) && finite_point(b.lat, b.lon);
}

ShapeGeometry prepare_shape(std::span<const ShapePoint> points, std::span<const RowIndex> rows) {
  std::vector<RowIndex> order(rows.begin(), rows.end());
  // Stable, so points with equal sequence numbers keep the order in which the rows were given.
  std::stable_sort(order.begin(), order.end(), [&](RowIndex x, RowIndex y) {
    return points[index_of(x)].shape_pt_sequence < points[index_of(y)].shape_pt_sequence;
  });
  std::vector<ShapeVertex> vertices;
  vertices.reserve(order.size());
  for (const RowIndex r : order) {
    const ShapePoint& point = points[index_of(r)];
    ShapeVertex vertex;
    vertex.lat = point.shape_pt_lat;
    vertex.lon = point.shape_pt_lon;
    vertex.unit = unit_vector(vertex.lat, vertex.lon);
    // A running maximum written out, so that a not-a-number value is ignored
    // whichever side it is on.
    const double user = point.shape_dist_traveled.value_or(0.0);
    // Example of the running maximum: given distances 0, 5, 3, NaN, 8 become 0, 5, 5, 5, 8; a
    // missing value counts as 0, and a negative first value is raised to 0.
    if (vertices.empty()) {
      vertex.distance_m = 0.0;
      vertex.user_distance = 0.0;
    } else {
      const ShapeVertex& previous = vertices.back();
      vertex.distance_m = previous.distance_m +
                          segment_length_m(previous.lat, previous.lon, vertex.lat, vertex.lon);
      vertex.user_distance = previous.user_distance;
    }
    if (user > vertex.user_distance) vertex.user_distance = user;
    vertices.push_back(vertex);
  }
  return ShapeGeometry(std::move(vertices));
}

ShapeGeometry prepare_shape(std::span<const ShapePoint> points) {
  // Every row of the table, in table order.
  std::vector<RowIndex> rows(points.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = row_index(i);
  return prepare_shape(points, rows);
}

// ---- the closest point of a segment -------------------------------------------------------

ArcPoint closest_point_on_arc(const Vec3& p, const Vec3& a, const Vec3& b, double a_lat,
                              double a_lon, double b_lat, double b_lon) noexcept {
  // (A + B) x (B - A) is 2 A x B, with less cancellation.
  Vec3 n = cross(plus(a, b), minus(b, a));
  // A and B equal or opposite leave no single great circle, so any circle through A is taken; with
  // equal ends the two tests below have opposite signs, so an end is always chosen.
  if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) {
    n = normalized(cross(a, fallback_tangent(a)));
  }
  // Q is P projected onto the plane of the great circle.
  const Vec3 q = minus(p, scaled(n, dot(p, n) / dot(n, n)));
  ArcPoint out;
  Vec3 c;
  // Both tests hold only when Q lies on the arc between A and B; otherwise the nearer end, by
  // chord length, is taken, which for unit vectors orders the same as arc length.
  if (dot(cross(q, n), a) > 0.0 && dot(cross(n, q), b) > 0.0) {
    c = normalized(q);
  } else {
    const Vec3 pa = minus(p, a);
    const Vec3 pb = minus(p, b);
    c = dot(pa, pa) <= dot(pb, pb) ? a : b;
  }
  out.unit = c;
  // An end keeps its given degrees instead of the ones atan2 would round or wrap.
  if (same(c, a)) {
    out.lat = a_lat;
    out.lon = a_lon;
  } else if (same(c, b)) {
    out.lat = b_lat;
    out.lon = b_lon;
  } else {
    std::tie(out.lat, out.lon) = degrees_of(c);
  }
  out.distance_m = arc_distance_m(p, c);
  return out;
}

// ---- candidates ----------------------------------------------------------------------------

QueryBox stop_query_box(double lat, double lon, double radius_m) noexcept {
  // About 111111 m per degree of latitude, widened by a factor 1.5; longitude is also divided by
  // cos(latitude), floored at 0.01 so the box stays finite near the poles. Example: 100 m at
  // latitude 60 gives d_lat = 0.0009 * 1.5 = 0.00135 and d_lon = 0.0009 / 0.5 * 1.5 = 0.0027.
  const double d_lat = (radius_m / 111111.0) * 1.5;
  const double d_lon =
      (radius_m / 111111.0) / std::max(std::fabs(std::cos(lat * kDegreesToRadians)), 0.01) * 1.5;
  QueryBox box;
  // The min and max keep the box ordered even for a negative radius.
  box.min_lat = std::min(lat - d_lat, lat + d_lat);
  box.max_lat = std::max(lat - d_lat, lat + d_lat);
  box.min_lon = std::min(lon - d_lon, lon + d_lon);
  box.max_lon = std::max(lon - d_lon, lon + d_lon);
  return box;
}

double search_radius_m(const MatchSettings& settings, const MatchStop& stop) noexcept {
  return settings.radius_m * (stop.wide_radius ? settings.wide_radius_factor : 1.0);
}

void scan_candidate_segments(const ShapeGeometry& shape, const MatchStop& stop, double radius_m,
                             std::span<const std::uint32_t> segments,
                             std::vector<StopMatch>& out) {
  // Segments must come sorted ascending; a stretch of consecutive indices within the radius gives
  // one match, at its nearest point, per approach of the shape to the stop.
  const std::size_t first = out.size();
  const std::span<const ShapeVertex> vertices = shape.vertices();
  const Vec3 s = unit_vector(stop.lat, stop.lon);
  std::optional<StopMatch> best;
  std::optional<std::uint64_t> previous;
  bool rising = false;
  double end_distance = kInfinity;
  for (const std::uint32_t segment : segments) {
    const std::uint64_t index = segment;
    if (previous && index == *previous) continue;
    if (previous && index > *previous + 1) {
      // The run of consecutive segments is broken.
      if (best) {
        out.push_back(*best);
        best.reset();
      }
      rising = false;
      end_distance = kInfinity;
    }
    previous = index;
    const ShapeVertex& a = vertices[index];
    const ShapeVertex& b = vertices[index + 1];
    const ArcPoint c = closest_point_on_arc(s, a.unit, b.unit, a.lat, a.lon, b.lat, b.lon);
    const double d = c.distance_m;
    if (d <= radius_m) {
      // The distance fell again after rising: a second approach.
      if (best && rising && d < end_distance) {
        out.push_back(*best);
        best.reset();
      }
      if (d < (best ? best->distance_to_stop_m : kInfinity)) {
        StopMatch match;
        match.lat = c.lat;
        match.lon = c.lon;
        match.segment_index = index;
        match.distance_to_stop_m = d;
        best = match;
      }
    }
    // Beyond the radius, or not a number.
    if (!(d <= radius_m) && best) {
      out.push_back(*best);
      best.reset();
    }
    // The end vertex's distance, compared with the next segment's closest distance to detect a
    // turn back toward the stop.
    end_distance = arc_distance_m(s, b.unit);
    rising = end_distance > d;
  }
  if (best && std::isfinite(best->distance_to_stop_m)) out.push_back(*best);
  // Only the matches appended by this call are completed.
  for (std::size_t k = first; k < out.size(); ++k) complete_match(shape, out[k]);
}

namespace {

// Squared planar distance from (lat, lon) to a box; 0 inside.
double box_distance_sq(double lat, double lon, const ShapeGeometry::Box& box) noexcept {
  const double lat_lo = bg::get<bg::min_corner, 0>(box);
  const double lat_hi = bg::get<bg::max_corner, 0>(box);
  const double lon_lo = bg::get<bg::min_corner, 1>(box);
  const double lon_hi = bg::get<bg::max_corner, 1>(box);
  const double d_lat = lat < lat_lo ? lat_lo - lat : (lat > lat_hi ? lat - lat_hi : 0.0);
  const double d_lon = lon < lon_lo ? lon_lo - lon : (lon > lon_hi ? lon - lon_hi : 0.0);
  return d_lat * d_lat + d_lon * d_lon;
}

// Takes segment i if it is nearer than the best so far, or as near with a
// lower index.
void consider(const ShapeGeometry& shape, double lat, double lon, std::size_t i,
              std::optional<std::size_t>& nearest, double& nearest_sq) noexcept {
  const std::span<const ShapeVertex> v = shape.vertices();
  const double d = planar_distance_sq(lat, lon, v[i], v[i + 1]);
  if (!std::isfinite(d)) return;
  if (!nearest || d < nearest_sq || (d == nearest_sq && i < *nearest)) {
    nearest = i;
    nearest_sq = d;
  }
}

}  // namespace

std::optional<std::size_t> nearest_segment_linear(const ShapeGeometry& shape, double lat,
                                                  double lon) noexcept {
  std::optional<std::size_t> nearest;
  double nearest_sq = kInfinity;
  for (std::size_t i = 0; i < shape.segment_count(); ++i) {
    // The reference result, also used when coordinates are too large for the margin of the indexed
    // walk.
    if (shape.segment_is_finite(i)) consider(shape, lat, lon, i, nearest, nearest_sq);
  }
  return nearest;
}

std::optional<std::size_t> nearest_segment_planar(const ShapeGeometry& shape, double lat,
                                                  double lon) {
  if (!shape.coordinates_bounded() || !bounded(lat, lon)) {
    return nearest_segment_linear(shape, lat, lon);
  }
  // Best first over the segments' boxes: a box's squared distance is a lower
  // bound of its segment's, so the walk may stop at the first box clearly
  // farther than the nearest segment so far. The margin covers rounding, so
  // that every segment the linear scan could choose is still looked at.
  const ShapeGeometry::Point p(lat, lon);
  std::optional<std::size_t> nearest;
  double nearest_sq = kInfinity;
  const ShapeGeometry::Tree& tree = shape.index();
  // Asking for as many nearest boxes as the index holds yields every box in order of increasing
  // distance, produced lazily, so the break below ends the walk early.
  for (auto it = tree.qbegin(bgi::nearest(p, static_cast<unsigned>(tree.size())));
       it != tree.qend(); ++it) {
    const double lower = box_distance_sq(lat, lon, it->first);
    // A relative margin of 1e-6 plus a tiny absolute term, which still lets boxes through when the
    // nearest distance so far is 0.
    if (nearest && lower > nearest_sq * (1.0 + 1e-6) + 1e-18) break;
    consider(shape, lat, lon, it->second, nearest, nearest_sq);
  }
  return nearest;
}

StopMatch nearest_position(const ShapeGeometry& shape, const MatchStop& stop) {
  const std::span<const ShapeVertex> vertices = shape.vertices();
  if (vertices.empty()) return infinitely_far();
  const Vec3 s = unit_vector(stop.lat, stop.lon);
  // One vertex has no segment: the match is that vertex, with segment index and distance along
  // left at StopMatch's defaults.
  if (vertices.size() == 1) {
    StopMatch match;
    match.lat = vertices[0].lat;
    match.lon = vertices[0].lon;
    match.distance_to_stop_m = arc_distance_m(s, vertices[0].unit);
    return match;
  }
  // No segment with finite ends, or a non-finite stop, gives none and so an infinitely far match.
  const std::optional<std::size_t> segment = nearest_segment_planar(shape, stop.lat, stop.lon);
  if (!segment) return infinitely_far();
  const ShapeVertex& a = vertices[*segment];
  const ShapeVertex& b = vertices[*segment + 1];
  const ArcPoint c = closest_point_on_arc(s, a.unit, b.unit, a.lat, a.lon, b.lat, b.lon);
  if (!std::isfinite(c.distance_m)) return infinitely_far();
  StopMatch match;
  match.lat = c.lat;
  match.lon = c.lon;
  match.segment_index = *segment;
  match.distance_to_stop_m = c.distance_m;
  complete_match(shape, match);
  return match;
}

std::size_t find_stop_shape_candidates(const MatchSettings& settings, const ShapeGeometry& shape,
                                       const MatchStop& stop, std::vector<StopMatch>& out,
                                       std::vector<MatchProblem>& problems,
                                       CandidateScratch& scratch) {
  const double radius = search_radius_m(settings, stop);
  // The scratch buffers are reused across calls, so they are emptied first.
  scratch.hits.clear();
  scratch.segments.clear();
  // A non-finite stop or an empty index gives no segments, so found is 0 and the fallback below
  // runs.
  if (finite_point(stop.lat, stop.lon) && !shape.index().empty()) {
    const QueryBox q = stop_query_box(stop.lat, stop.lon, radius);
    const ShapeGeometry::Box box(ShapeGeometry::Point(q.min_lat, q.min_lon),
                                 ShapeGeometry::Point(q.max_lat, q.max_lon));
    shape.index().query(bgi::intersects(box), std::back_inserter(scratch.hits));
    for (const ShapeGeometry::Entry& hit : scratch.hits) scratch.segments.push_back(hit.second);
    // The index returns hits in no particular order, and the scan needs ascending indices to find
    // runs of consecutive segments.
    std::sort(scratch.segments.begin(), scratch.segments.end());
  }
  const std::size_t first = out.size();
  scan_candidate_segments(shape, stop, radius, scratch.segments, out);
  const std::size_t found = out.size() - first;

  // All matches stay in out; the problem carries the nearest of them, the earliest one on a tie.
  if (found > settings.max_matches) {
    std::size_t nearest = first;
    for (std::size_t k = first + 1; k < out.size(); ++k) {
      if (out[k].distance_to_stop_m < out[nearest].distance_to_stop_m) nearest = k;
    }
    MatchProblem problem;
    problem.kind = MatchProblemKind::TooManyMatches;
    problem.stop_time = stop.stop_time;
    problem.match = out[nearest];
    problem.match_count = found;
    problems.push_back(problem);
  } else if (found == 0) {
    // When nothing is within the radius, the nearest position is computed, and TooFar is reported
    // only if it also lies beyond the radius.
    const StopMatch nearest = nearest_position(shape, stop);
    if (nearest.distance_to_stop_m > radius) {
      MatchProblem problem;
      problem.kind = MatchProblemKind::TooFar;
      problem.stop_time = stop.stop_time;
      problem.match = nearest;
      problems.push_back(problem);
    }
  }
  return found;
}

// ---- the place by user distance -------------------------------------------------------------

StopMatch match_at_user_distance(const ShapeGeometry& shape, const MatchStop& stop,
                                 std::size_t& cursor) noexcept {
  // Needs at least one vertex and cursor below their count; user distances are a running maximum,
  // so they never fall and the walk only moves forward.
  const std::span<const ShapeVertex> v = shape.vertices();
  const std::size_t n = v.size();
  const double u = stop.user_distance;
  std::size_t j = cursor;
  double f = 0.0;
  // When the cursor's vertex is already past u, j stays at the cursor and f stays 0, so the match
  // is that vertex.
  if (!(v[j].user_distance > u)) {
    while (j + 1 < n && v[j + 1].user_distance <= u) ++j;
    if (j + 1 < n) {
      const double uj = v[j].user_distance;
      const double uk = v[j + 1].user_distance;
      const bool close =
          std::isfinite(uj) && std::isfinite(uk) &&
          std::fabs(uj - uk) <= std::max(3.2e-8 * std::max(std::fabs(uj), std::fabs(uk)), 3.2e-8);
      // Ends whose distances differ by at most a relative 3.2e-8 give f = 0 instead of a division
      // by a near-zero span. Example: uj = 100, uk = 200, u = 150 give f = 0.5.
      f = close ? 0.0 : (u - uj) / (uk - uj);
    }
  }
  const ShapeVertex& p1 = v[j];
  const ShapeVertex& p2 = j + 1 < n ? v[j + 1] : p1;

  StopMatch match;
  match.lat = p1.lat;
  match.lon = p1.lon;
  // Spherical interpolation by f between the two end vectors; ends within 1e-9 degrees, or an
  // angle below 1e-12, keep p1's degrees.
  if (!(std::fabs(p1.lat - p2.lat) < 1e-9 && std::fabs(p1.lon - p2.lon) < 1e-9)) {
    double cos_theta = dot(p1.unit, p2.unit);
    if (cos_theta < -1.0) {
      cos_theta = -1.0;
    } else if (cos_theta > 1.0) {
      cos_theta = 1.0;
    }
    const double theta = std::acos(cos_theta);
    if (!(std::fabs(theta) < 1e-12)) {
      const double sin_theta = std::sin(theta);
      const double wa = std::sin((1.0 - f) * theta) / sin_theta;
      const double wb = std::sin(f * theta) / sin_theta;
      const Vec3 w = plus(scaled(p1.unit, wa), scaled(p2.unit, wb));
      std::tie(match.lat, match.lon) = degrees_of(w);
    }
  }
  match.segment_index = j;
  // Both distances are interpolated linearly with the same f; at the last vertex p2 is p1 and f is
  // 0.
  match.user_distance_along = p1.user_distance + (p2.user_distance - p1.user_distance) * f;
  match.distance_along_m = p1.distance_m + (p2.distance_m - p1.distance_m) * f;
  match.distance_to_stop_m =
      arc_distance_m(unit_vector(stop.lat, stop.lon), unit_vector(match.lat, match.lon));
  // The next stop resumes from here, so stops given in order of user distance walk the vertices
  // once in all.
  cursor = j;
  return match;
}

// ---- ordering ---------------------------------------------------------------------------------

bool choose_ordered_stop_matches(std::span<const MatchStop> stops,
                                 const TripCandidates& candidates,
                                 std::vector<MatchProblem>& problems, OrderingScratch& scratch,
                                 std::vector<std::size_t>& chosen) {
  using State = OrderingScratch::State;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<State>& states = scratch.states;
  states.clear();
  chosen.clear();
  // The root state, with cost 0 and distance along 0; each later level holds one state per
  // reachable candidate of a stop, linked to its parent in the level before.
  states.push_back(State{0.0, 0.0, kNone, kNone});
  std::size_t level_begin = 0;
  std::size_t level_end = 1;

  // The first state of strictly smallest cost in [begin, end).
  const auto cheapest = [&](std::size_t begin, std::size_t end) {
    std::size_t best = begin;
    for (std::size_t s = begin + 1; s < end; ++s) {
      if (states[s].cost < states[best].cost) best = s;
    }
    return best;
  };

  for (std::size_t u = 0; u < stops.size(); ++u) {
    const std::size_t next_begin = states.size();
    const std::size_t offset = candidates.offsets[u];
    const std::span<const StopMatch> options = candidates.of(u);
    for (std::size_t k = 0; k < options.size(); ++k) {
      const StopMatch& m = options[k];
      std::size_t predecessor = kNone;
      for (std::size_t s = level_begin; s < level_end; ++s) {
        // Only states at or before the candidate along the shape may precede it; a not-a-number
        // distance fails this test. The cheapest such state wins, the first one on a tie.
        if (!(states[s].along <= m.distance_along_m)) continue;
        if (predecessor == kNone || states[s].cost < states[predecessor].cost) predecessor = s;
      }
      if (predecessor == kNone) continue;
      // Example: stop 0 has candidates at 100 m along (5 m away) and 900 m (1 m away), stop 1 one
      // at 500 m (2 m away); only the 100 m state may precede it, so the chosen total is 7 and
      // stop 0 takes the farther candidate.
      const double cost = states[predecessor].cost + m.distance_to_stop_m;
      states.push_back(State{cost, m.distance_along_m, predecessor, offset + k});
    }
    if (states.size() == next_begin) {
      // The first stop can follow the root only with distance along at least 0, so failing there
      // reports no problem.
      if (u == 0) return false;
      std::size_t nearest = 0;
      for (std::size_t k = 1; k < options.size(); ++k) {
        if (options[k].distance_to_stop_m < options[nearest].distance_to_stop_m) nearest = k;
      }
      // The problem names the current stop's nearest option and the previous stop's cheapest state
      // as the pair out of order.
      const State& previous = states[cheapest(level_begin, level_end)];
      MatchProblem problem;
      problem.kind = MatchProblemKind::OutOfOrder;
      problem.stop_time = stops[u].stop_time;
      problem.match = options[nearest];
      problem.previous_stop_time = stops[u - 1].stop_time;
      problem.previous_match = candidates.matches[previous.candidate];
      problems.push_back(problem);
      return false;
    }
    level_begin = next_begin;
    level_end = states.size();
  }

  chosen.resize(stops.size());
  // From the cheapest state of the last level, the parent links give one candidate index into
  // candidates.matches per stop, written from the last stop back; with no stops the root is taken
  // and chosen stays empty.
  std::size_t s = cheapest(level_begin, level_end);
  for (std::size_t u = stops.size(); u-- > 0;) {
    chosen[u] = states[s].candidate;
    s = states[s].parent;
  }
  return true;
}

}  // namespace orvel::shapes
