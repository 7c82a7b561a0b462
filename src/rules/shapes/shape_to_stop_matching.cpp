// Shape-to-stop matching: every trip's stops must lie along its shape, in
// the trip's order. Shapes are the unit of parallel work: each shape is
// prepared once and serves all its trips; trips of one shape with the same
// stop pattern are matched once.
//
// Per trip two variants run: the geometric one places every stop by
// searching the shape around it; the user-distance one, when the trip and
// the shape carry shape_dist_traveled, places the stops that have a positive
// distance by it. Each reports stops too far from the shape, stops with too
// many matches, and the first stop that cannot be placed after the previous
// one.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_list.hpp"
#include "rules/shapes/shape_geometry.hpp"
#include "util/parallel.hpp"
#include "rules/siphash.hpp"

namespace orvel {

namespace {

using shapes::MatchProblem;
using shapes::MatchProblemKind;
using shapes::MatchStop;
using shapes::ShapeGeometry;
using shapes::ShapeVertex;
using shapes::StopMatch;

// ---- notice kinds ----------------------------------------------------------------

// The two too-far codes share their fields; the schema lists none of them.
// "stopLocation" and the geometry are there only when the stop itself has
// coordinates.
template <bool UserDistance>
struct StopTooFarFromShape {
  static constexpr NoticeKindInfo kind =
      UserDistance ? NoticeKindInfo{"stop_too_far_from_shape_using_user_distance",
                                    NoticeSeverity::Warning,
                                    "stop is too far from shape using user distance"}
                   : NoticeKindInfo{"stop_too_far_from_shape", NoticeSeverity::Warning,
                                    "stop is too far from shape"};
  static constexpr bool schema_lists_no_fields = true;
  Field<"tripCsvRowNumber", std::uint64_t> trip_csv_row_number;
  Field<"shapeId", std::string_view> shape_id;
  Field<"tripId", std::string_view> trip_id;
  Field<"stopTimeCsvRowNumber", std::uint64_t> stop_time_csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
  OmittableField<"stopLocation", NoticeLatLon> stop_location;
  Field<"match", NoticeLatLon> match;
  Field<"geoDistanceToShape", double> geo_distance_to_shape;
  Field<"shapePath", JsonValue> shape_path;
  Field<"matchIndex", std::uint64_t> match_index;
  MaybeGeometry geometry;
};

struct StopHasTooManyMatchesForShape {
  static constexpr NoticeKindInfo kind{"stop_has_too_many_matches_for_shape",
                                       NoticeSeverity::Warning,
                                       "stop has too many matches for shape"};
  Field<"tripCsvRowNumber", std::uint64_t> trip_csv_row_number;
  Field<"shapeId", std::string_view> shape_id;
  Field<"tripId", std::string_view> trip_id;
  Field<"stopTimeCsvRowNumber", std::uint64_t> stop_time_csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
  Field<"match", NoticeLatLon> match;
  Field<"matchCount", std::uint64_t> match_count;
};

// The keys ending in 1 describe the stop that could not be placed, those
// ending in 2 the stop before it.
struct StopsMatchShapeOutOfOrder {
  static constexpr NoticeKindInfo kind{"stops_match_shape_out_of_order", NoticeSeverity::Warning,
                                       "stops match shape out of order"};
  Field<"tripCsvRowNumber", std::uint64_t> trip_csv_row_number;
  Field<"shapeId", std::string_view> shape_id;
  Field<"tripId", std::string_view> trip_id;
  Field<"stopTimeCsvRowNumber1", std::uint64_t> stop_time_csv_row_number1;
  Field<"stopId1", std::string_view> stop_id1;
  Field<"stopName1", std::string_view> stop_name1;
  Field<"match1", NoticeLatLon> match1;
  Field<"stopTimeCsvRowNumber2", std::uint64_t> stop_time_csv_row_number2;
  Field<"stopId2", std::string_view> stop_id2;
  Field<"stopName2", std::string_view> stop_name2;
  Field<"match2", NoticeLatLon> match2;
};

// ---- the rule's lookups -------------------------------------------------------------

constexpr shapes::MatchSettings kSettings{};
// A stop placed by its user distance is too far beyond this, whatever its
// search radius.
constexpr double kUserDistanceLimitM = 100.0;

// Read-only tables shared by every shape task.
struct Lookups {
  TableView<ShapePoint> shapes;
  TableView<Trip> trips;
  TableView<StopTime> stop_times;
  TableView<Stop> stops_table;
  TableView<Route> routes_table;
  const IdIndex& stops;        // last record wins
  const IdIndex& routes;       // last record wins
  const IdIndex& trip_rows;    // last record wins
  const GroupIndex& trips_by_shape;
  const GroupIndex& shape_groups;
  const GroupIndex& trip_stop_times;
};

const Stop* find_stop(const Lookups& l, StringId id) noexcept {
  if (id == 0) return nullptr;
  const std::optional<RowIndex> i = l.stops.find(id);
  return i ? &l.stops_table[*i] : nullptr;
}

bool has_coordinates(const Stop& stop) noexcept {
  return stop.stop_lat.has_value() && stop.stop_lon.has_value();
}

// The stop's name; the empty text for an empty or unknown id or a stop
// without a name.
std::string_view stop_name_by_id(const Lookups& l, StringId id) noexcept {
  const Stop* stop = find_stop(l, id);
  return stop != nullptr && stop->stop_name ? stop->stop_name->view() : std::string_view();
}

// The stop-pattern digest of a trip: SipHash-1-3 with zero keys over the
// number of stop times, then each stop time's stop_id and the bits of its
// shape_dist_traveled (0 when absent).
std::uint64_t stop_pattern_digest(const Lookups& l, std::span<const RowIndex> stop_times) noexcept {
  rules::SipHasher13 hasher;
  hasher.write_u64(static_cast<std::uint64_t>(stop_times.size()));
  for (const RowIndex i : stop_times) {
    const StopTime& st = l.stop_times[i];
    hasher.write_u32(static_cast<std::uint32_t>(st.stop_id));
    hasher.write_f64(st.shape_dist_traveled.value_or(0.0));
  }
  return hasher.finish();
}

NoticeLatLon lat_lon(const StopMatch& m) noexcept { return NoticeLatLon{m.lat, m.lon}; }

// The run of vertices around a match: at most ten steps each way while
// within 500 m along the shape, and never a single vertex when the shape has
// more.
std::pair<std::size_t, std::size_t> shape_path_range(std::span<const ShapeVertex> v,
                                                     std::uint64_t segment_index) noexcept {
  const std::size_t n = v.size();
  const std::size_t k = static_cast<std::size_t>(
      std::min<std::uint64_t>(segment_index, static_cast<std::uint64_t>(n - 1)));
  std::size_t start = k;
  for (int step = 0; step < 10 && start > 0 && v[k].distance_m - v[start - 1].distance_m <= 500.0;
       ++step) {
    --start;
  }
  std::size_t end = k;
  for (int step = 0; step < 10 && end + 1 < n && v[end + 1].distance_m - v[k].distance_m <= 500.0;
       ++step) {
    ++end;
  }
  if (start == end && n > 1) {
    if (k + 1 < n) {
      end = k + 1;
    } else {
      start = k - 1;
    }
  }
  return {start, end};
}

// ---- one shape ----------------------------------------------------------------------

enum class Variant : std::uint8_t { Geometric, UserDistance };

struct TaggedProblem {
  Variant variant = Variant::Geometric;
  MatchProblem problem;
};

// A trip whose stop pattern is matched on the shape.
struct TripToMatch {
  RowIndex trip{};
  bool rail = false;
};

// The shape's trips to match, in trips.txt order: one per stop pattern. The
// pattern counts as matched even when the trip's route turns out unknown.
std::vector<TripToMatch> trips_to_match(const Lookups& l, std::span<const RowIndex> trips) {
  std::vector<TripToMatch> out;
  boost::unordered_flat_set<std::uint64_t> patterns;
  for (const RowIndex t : trips) {
    const Trip& trip = l.trips[t];
    if (trip.trip_id == 0) continue;
    const std::span<const RowIndex> stop_times = l.trip_stop_times.find(trip.trip_id);
    if (stop_times.empty()) continue;
    if (!patterns.insert(stop_pattern_digest(l, stop_times)).second) continue;
    if (trip.route_id == 0 || l.routes.empty()) continue;
    const std::optional<RowIndex> route = l.routes.find(trip.route_id);
    if (!route) continue;
    out.push_back(TripToMatch{t, l.routes_table[*route].route_type.kind == RouteTypeKind::Rail});
  }
  return out;
}

// Matches trips on one shape and lists their problems; reads only the
// lookups and the shape, so several can work on one shape at once. Its
// buffers are reused from trip to trip.
class TripMatcher {
 public:
  TripMatcher(const Lookups& l, const ShapeGeometry& shape) : l_(l), shape_(shape) {}

  // Appends the trip's problems: the geometric variant's, then the
  // user-distance variant's.
  void match(const TripToMatch& trip, std::vector<TaggedProblem>& out);

 private:
  bool build_match_stops(std::span<const RowIndex> stop_times, bool rail);
  void geometric_variant();
  void user_distance_variant();
  void move_problems(Variant variant, std::vector<TaggedProblem>& out) const;

  const Lookups& l_;
  const ShapeGeometry& shape_;
  std::vector<MatchStop> stops_;
  shapes::TripCandidates candidates_;
  std::vector<MatchProblem> problems_;
  shapes::CandidateScratch search_;
  shapes::OrderingScratch ordering_;
  std::vector<std::size_t> chosen_;
};

void TripMatcher::match(const TripToMatch& trip, std::vector<TaggedProblem>& out) {
  const std::span<const RowIndex> stop_times =
      l_.trip_stop_times.find(l_.trips[trip.trip].trip_id);
  if (!build_match_stops(stop_times, trip.rail)) return;
  geometric_variant();
  move_problems(Variant::Geometric, out);
  if (stops_.back().user_distance > 0.0 && shape_.vertices().back().user_distance > 0.0) {
    user_distance_variant();
    move_problems(Variant::UserDistance, out);
  }
}

// The stops with coordinates of their own, or else of their parent station;
// the others take no part. Rail trips search their first and last stop
// within the wide radius.
bool TripMatcher::build_match_stops(std::span<const RowIndex> stop_times, bool rail) {
  stops_.clear();
  for (const RowIndex i : stop_times) {
    const StopTime& st = l_.stop_times[i];
    const Stop* stop = find_stop(l_, st.stop_id);
    if (stop == nullptr) continue;
    const Stop* located = stop;
    if (!has_coordinates(*stop)) {
      located = stop->parent_station ? find_stop(l_, *stop->parent_station) : nullptr;
      if (located == nullptr || !has_coordinates(*located)) continue;
    }
    MatchStop m;
    m.stop_time = i;
    m.lat = *located->stop_lat;
    m.lon = *located->stop_lon;
    m.user_distance = st.shape_dist_traveled.value_or(0.0);
    stops_.push_back(m);
  }
  if (stops_.empty()) return false;
  if (rail) {
    stops_.front().wide_radius = true;
    stops_.back().wide_radius = true;
  }
  return true;
}

void TripMatcher::geometric_variant() {
  candidates_.clear();
  problems_.clear();
  bool every_stop_found = true;
  for (const MatchStop& stop : stops_) {
    const std::size_t found = shapes::find_stop_shape_candidates(
        kSettings, shape_, stop, candidates_.matches, problems_, search_);
    candidates_.close_stop();
    if (found == 0) every_stop_found = false;
  }
  // Only the order is checked here; the chosen places are not used.
  if (every_stop_found) {
    shapes::choose_ordered_stop_matches(stops_, candidates_, problems_, ordering_, chosen_);
  }
}

void TripMatcher::user_distance_variant() {
  candidates_.clear();
  problems_.clear();
  std::size_t cursor = 0;
  for (const MatchStop& stop : stops_) {
    if (stop.user_distance > 0.0) {
      candidates_.matches.push_back(shapes::match_at_user_distance(shape_, stop, cursor));
    } else if (shapes::find_stop_shape_candidates(kSettings, shape_, stop, candidates_.matches,
                                                  problems_, search_) == 0) {
      // A stop that cannot be placed ends the variant with what it found.
      return;
    }
    candidates_.close_stop();
  }
  if (!shapes::choose_ordered_stop_matches(stops_, candidates_, problems_, ordering_, chosen_)) {
    return;
  }
  for (std::size_t u = 0; u < stops_.size(); ++u) {
    const StopMatch& m = candidates_.matches[chosen_[u]];
    if (m.distance_to_stop_m > kUserDistanceLimitM) {
      MatchProblem problem;
      problem.kind = MatchProblemKind::TooFar;
      problem.stop_time = stops_[u].stop_time;
      problem.match = m;
      problems_.push_back(problem);
    }
  }
}

void TripMatcher::move_problems(Variant variant, std::vector<TaggedProblem>& out) const {
  for (const MatchProblem& p : problems_) out.push_back(TaggedProblem{variant, p});
}

// Turns one shape's problems into notices, trip by trip; each stop is
// reported too far at most once per shape.
class ShapeNotices {
 public:
  ShapeNotices(const Lookups& l, RuleContext& out, const ShapeGeometry& shape)
      : l_(l), out_(out), shape_(shape) {}

  void emit(const Trip& trip, const TaggedProblem& tagged);

 private:
  void emit_too_far(const Trip& trip, const MatchProblem& p, Variant variant);
  // The row of the trip's last record in trips.txt.
  std::uint64_t trip_csv_row(const Trip& trip) const noexcept {
    return l_.trips.row_number(*l_.trip_rows.find(trip.trip_id));
  }

  const Lookups& l_;
  RuleContext& out_;
  const ShapeGeometry& shape_;
  boost::unordered_flat_set<StringId> reported_too_far_;
};

void ShapeNotices::emit(const Trip& trip, const TaggedProblem& tagged) {
  const MatchProblem& p = tagged.problem;
  if (p.kind == MatchProblemKind::TooFar) {
    emit_too_far(trip, p, tagged.variant);
    return;
  }
  const StopTime& st = l_.stop_times[p.stop_time];
  if (p.kind == MatchProblemKind::TooManyMatches) {
    out_.emit(StopHasTooManyMatchesForShape{
        .trip_csv_row_number = trip_csv_row(trip),
        .shape_id = out_.text(trip.shape_id),
        .trip_id = out_.text(trip.trip_id),
        .stop_time_csv_row_number = l_.stop_times.row_number(p.stop_time),
        .stop_id = out_.text(st.stop_id),
        .stop_name = stop_name_by_id(l_, st.stop_id),
        .match = lat_lon(p.match),
        .match_count = p.match_count});
    return;
  }
  const StopTime& previous = l_.stop_times[*p.previous_stop_time];
  out_.emit(StopsMatchShapeOutOfOrder{
      .trip_csv_row_number = trip_csv_row(trip),
      .shape_id = out_.text(trip.shape_id),
      .trip_id = out_.text(trip.trip_id),
      .stop_time_csv_row_number1 = l_.stop_times.row_number(p.stop_time),
      .stop_id1 = out_.text(st.stop_id),
      .stop_name1 = stop_name_by_id(l_, st.stop_id),
      .match1 = lat_lon(p.match),
      .stop_time_csv_row_number2 = l_.stop_times.row_number(*p.previous_stop_time),
      .stop_id2 = out_.text(previous.stop_id),
      .stop_name2 = stop_name_by_id(l_, previous.stop_id),
      .match2 = lat_lon(*p.previous_match)});
}

void ShapeNotices::emit_too_far(const Trip& trip, const MatchProblem& p, Variant variant) {
  const StopTime& st = l_.stop_times[p.stop_time];
  if (!reported_too_far_.insert(st.stop_id).second) return;

  const std::span<const ShapeVertex> v = shape_.vertices();
  const auto [start, end] = shape_path_range(v, p.match.segment_index);
  JsonArray path;
  path.reserve(end - start + 1);
  for (std::size_t i = start; i <= end; ++i) {
    path.push_back(notice_detail::to_json(NoticeLatLon{v[i].lat, v[i].lon}));
  }

  // Only the stop's own coordinates are shown, never its parent station's.
  const Stop* stop = find_stop(l_, st.stop_id);
  std::optional<NoticeLatLon> location;
  std::optional<NoticeGeometry> geometry;
  if (stop != nullptr && has_coordinates(*stop)) {
    location = NoticeLatLon{*stop->stop_lat, *stop->stop_lon};
    GeometryPointAndLine shown;
    shown.point = GeoPoint{*stop->stop_lat, *stop->stop_lon};
    shown.line.reserve(end - start + 1);
    for (std::size_t i = start; i <= end; ++i) shown.line.push_back(GeoPoint{v[i].lat, v[i].lon});
    shown.nearest_point = GeoPoint{p.match.lat, p.match.lon};
    geometry = NoticeGeometry(std::move(shown));
  }

  const auto emit_kind = [&]<bool User>() {
    out_.emit(StopTooFarFromShape<User>{
        .trip_csv_row_number = trip_csv_row(trip),
        .shape_id = out_.text(trip.shape_id),
        .trip_id = out_.text(trip.trip_id),
        .stop_time_csv_row_number = l_.stop_times.row_number(p.stop_time),
        .stop_id = out_.text(st.stop_id),
        .stop_name = stop_name_by_id(l_, st.stop_id),
        .stop_location = location,
        .match = lat_lon(p.match),
        .geo_distance_to_shape = p.match.distance_to_stop_m,
        .shape_path = JsonValue(std::move(path)),
        .match_index = p.match.segment_index,
        .geometry = MaybeGeometry{std::move(geometry)}});
  };
  if (variant == Variant::Geometric) {
    emit_kind.template operator()<false>();
  } else {
    emit_kind.template operator()<true>();
  }
}

// A shape with at least this many patterns to match spreads its trips over
// the pool; the notices are still made in trip order.
constexpr std::size_t kParallelTrips = 32;

void match_shape(const Lookups& l, std::size_t group, RuleContext& item) {
  const GroupIndex::Group g = l.shape_groups[group];
  const std::span<const RowIndex> trips = l.trips_by_shape.find(g.key);
  if (trips.empty()) return;
  const std::vector<TripToMatch> pending = trips_to_match(l, trips);
  if (pending.empty()) return;
  const ShapeGeometry shape = shapes::prepare_shape(l.shapes.records(), g.rows);
  std::vector<std::vector<TaggedProblem>> found(pending.size());
  const auto match_range = [&](std::size_t begin, std::size_t end) {
    TripMatcher matcher(l, shape);
    for (std::size_t i = begin; i < end; ++i) matcher.match(pending[i], found[i]);
  };
  if (pending.size() >= kParallelTrips) {
    run_isolated([&] { parallel_for_ranges(pending.size(), match_range); });
  } else {
    match_range(0, pending.size());
  }
  ShapeNotices notices(l, item, shape);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const Trip& trip = l.trips[pending[i].trip];
    for (const TaggedProblem& p : found[i]) notices.emit(trip, p);
  }
}

}  // namespace

void ShapeToStopMatchingValidator::validate(RuleContext& ctx) const {
  const TableView<ShapePoint> shape_points = ctx.table<ShapePoint>();
  if (shape_points.empty() || ctx.table<Stop>().empty() || ctx.table<Trip>().empty() ||
      ctx.table<StopTime>().empty()) {
    return;
  }
  const FeedIndexes index = ctx.index();
  const Lookups lookups{shape_points,
                        ctx.table<Trip>(),
                        ctx.table<StopTime>(),
                        ctx.table<Stop>(),
                        ctx.table<Route>(),
                        index.last<&Stop::stop_id>(),
                        index.last<&Route::route_id>(),
                        index.last<&Trip::trip_id>(),
                        index.groups<&Trip::shape_id>(),
                        index.groups<&ShapePoint::shape_id>(),
                        index.stop_times_by_trip()};

  ctx.parallel_groups_ordered(lookups.shape_groups.size(), [&](std::size_t g, RuleContext& item) {
    match_shape(lookups, g, item);
  });
}

}  // namespace orvel
