// A trip must not travel farther along its shape than the shape is long: the
// shape_dist_traveled of its last stop time is compared with the largest
// shape_dist_traveled of its shape. How bad it is depends on how far the
// last stop lies from the shape point that carries that largest distance.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_list.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

constexpr NoticeKindInfo kTripDistanceExceedsShapeDistance{
    "trip_distance_exceeds_shape_distance", NoticeSeverity::Error,
    "trip distance exceeds shape distance"};
constexpr NoticeKindInfo kTripDistanceExceedsShapeDistanceBelowThreshold{
    "trip_distance_exceeds_shape_distance_below_threshold", NoticeSeverity::Warning,
    "trip distance exceeds shape distance (below threshold)"};

// The schema lists no fields for either code; the keys keep the order in
// which the values are added.
template <const NoticeKindInfo& Info>
struct TripDistanceExceedsShape {
  static constexpr NoticeKindInfo kind = Info;
  static constexpr bool schema_lists_no_fields = true;
  Field<"tripId", std::string_view> trip_id;
  Field<"shapeId", std::string_view> shape_id;
  Field<"maxTripDistanceTraveled", double> max_trip_distance_traveled;
  Field<"maxShapeDistanceTraveled", double> max_shape_distance_traveled;
  Field<"geoDistanceToShape", double> geo_distance_to_shape;
};

// A last stop farther than this from the shape's farthest point is an
// error, closer a warning.
constexpr double kGeoDistanceErrorM = 11.1;

// The largest shape_dist_traveled of a shape and where it is first reached.
struct ShapeMaximum {
  double distance = 0.0;
  double lat = 0.0;
  double lon = 0.0;
};

}  // namespace

void TripShapeDistanceValidator::validate(RuleContext& ctx) const {
  const TableView<ShapePoint> points = ctx.table<ShapePoint>();
  if (!points.present()) return;

  // In table order: only a strictly greater distance replaces the entry, so
  // the first point carrying the maximum wins and a NaN never does.
  boost::unordered_flat_map<StringId, ShapeMaximum> maxima;
  for (const ShapePoint& p : points.records()) {
    if (p.shape_id == 0) continue;
    ShapeMaximum& entry = maxima[p.shape_id];
    const double distance = p.shape_dist_traveled.value_or(0.0);
    if (distance > entry.distance) entry = ShapeMaximum{distance, p.shape_pt_lat, p.shape_pt_lon};
  }

  const TableView<Trip> trips = ctx.table<Trip>();
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const TableView<Stop> stops_table = ctx.table<Stop>();
  const IdIndex& stops = ctx.index().last<&Stop::stop_id>();
  const GroupIndex& trip_stop_times = ctx.index().stop_times_by_trip();

  // One item per trips.txt record: a repeated trip_id is judged each time.
  ctx.parallel_groups_ordered(trips.size(), [&](std::size_t t, RuleContext& item) {
    const Trip& trip = trips[row_index(t)];
    if (trip.trip_id == 0 || !rules::takes_part(trip.shape_id)) return;
    const std::span<const RowIndex> rows = trip_stop_times.find(trip.trip_id);
    if (rows.empty()) return;
    const StopTime& last = stop_times[rows.back()];
    if (last.stop_id == 0) return;
    const std::optional<RowIndex> stop_row = stops.find(last.stop_id);
    if (!stop_row) return;
    const Stop& stop = stops_table[*stop_row];
    if (!stop.stop_lat.has_value() || !stop.stop_lon.has_value()) return;
    const double trip_distance = last.shape_dist_traveled.value_or(0.0);
    const auto entry = maxima.find(*trip.shape_id);
    if (entry == maxima.end()) return;
    const ShapeMaximum& shape = entry->second;
    if (!(shape.distance > 0.0)) return;
    if (!(trip_distance > shape.distance)) return;
    const double geo =
        rules::haversine_distance_m(shape.lat, shape.lon, *stop.stop_lat, *stop.stop_lon);
    const auto emit = [&]<const NoticeKindInfo& Info>() {
      item.emit(TripDistanceExceedsShape<Info>{.trip_id = item.text(trip.trip_id),
                                               .shape_id = item.text(trip.shape_id),
                                               .max_trip_distance_traveled = trip_distance,
                                               .max_shape_distance_traveled = shape.distance,
                                               .geo_distance_to_shape = geo});
    };
    if (geo > kGeoDistanceErrorM) {
      emit.template operator()<kTripDistanceExceedsShapeDistance>();
    } else {
      emit.template operator()<kTripDistanceExceedsShapeDistanceBelowThreshold>();
    }
  });
}

}  // namespace orvel
