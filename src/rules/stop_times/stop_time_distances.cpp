/*
 * Checks the shape_dist_traveled values in stop_times.txt with three independent validators. The
 * first walks each trip's stop times, as the stop-times-by-trip index lists them, and reports
 * every consecutive pair of fixed-stop rows whose distance fails to rise. The second runs only in
 * thorough mode and reports distances on rows that have a pickup/drop-off window or name a
 * location instead of a stop. The third counts each shape's points and how many of them carry a
 * distance. It then reports each trip whose stop times give distances while its shape has points
 * without one.
 */
#include "rules/stop_times/stop_time_distances.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// One notice per offending pair. The stop and sequence fields describe the later stop time, and
// tripId comes from the group key rather than from the row.
struct DecreasingOrEqualStopTimeDistance {
  static constexpr NoticeKindInfo kind{"decreasing_or_equal_stop_time_distance",
                                       NoticeSeverity::Error,
                                       "shape_dist_traveled must increase between stop_times"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"prevCsvRowNumber", std::uint64_t> prev_csv_row_number;
  Field<"prevShapeDistTraveled", double> prev_shape_dist_traveled;
  Field<"prevStopSequence", std::uint32_t> prev_stop_sequence;
  Field<"shapeDistTraveled", double> shape_dist_traveled;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopSequence", std::uint32_t> stop_sequence;
  Field<"tripId", std::string_view> trip_id;
};

// A distance given on a stop time that serves a pickup and drop-off window.
struct ShapeDistTraveledWithWindow {
  // Shares its code with ShapeDistTraveledWithoutStop but has different fields, so the two notices
  // can be told apart only by their fields.
  static constexpr NoticeKindInfo kind{
      "forbidden_shape_dist_traveled", NoticeSeverity::Error,
      "shape_dist_traveled is forbidden when pickup/drop-off windows are defined"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"shapeDistTraveled", double> shape_dist_traveled;
  Field<"tripId", std::string_view> trip_id;
};

// A distance given on a stop time that names a location instead of a stop.
struct ShapeDistTraveledWithoutStop {
  static constexpr NoticeKindInfo kind{"forbidden_shape_dist_traveled", NoticeSeverity::Error,
                                       "shape_dist_traveled is forbidden without stop_id"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"locationGroupId", std::string_view> location_group_id;
  Field<"locationId", std::string_view> location_id;
  Field<"shapeDistTraveled", double> shape_dist_traveled;
  Field<"tripId", std::string_view> trip_id;
};

// Raised at most once per trip_id, with the row of that trip's first stop time that has a
// distance.
struct TripWithShapeDistTraveledButNoShapeDistances {
  static constexpr NoticeKindInfo kind{
      "trip_with_shape_dist_traveled_but_no_shape_distances", NoticeSeverity::Info,
      "stop times contain shape distances but the referenced shape is incomplete"};
  Field<"tripCsvRowNumber", std::uint64_t> trip_csv_row_number;
  Field<"tripId", std::string_view> trip_id;
  Field<"shapeId", std::string_view> shape_id;
  Field<"stopTimeCsvRowNumber", std::uint64_t> stop_time_csv_row_number;
};

// True when either location field is set. It takes flexible rows out of the distance chain and
// selects the without-stop notice.
bool names_a_location(const StopTime& stop_time) noexcept {
  return stop_time.location_group_id().has_value() || stop_time.location_id().has_value();
}

}  // namespace

void StopTimeIncreasingDistanceValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const std::span<const std::string> headers = stop_times.headers();
  // The columns are matched by case-insensitive header name. Without both of them the rule emits
  // nothing.
  if (!rules::header_has_column_ci(headers, "stop_id") ||
      !rules::header_has_column_ci(headers, "shape_dist_traveled")) {
    return;
  }
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  ctx.parallel_groups_ordered(trips.size(), [&](std::size_t g, RuleContext& item) {
    // Reset for each trip, so comparisons never cross from one trip to the next.
    std::optional<RowIndex> previous;
    for (const RowIndex i : trips.rows(g)) {
      const StopTime& stop_time = stop_times[i];
      // Flexible stop times take no part in the chain.
      if (stop_time.stop_id == 0 || names_a_location(stop_time)) continue;
      if (previous) {
        const StopTime& prev = stop_times[*previous];
        if (prev.shape_dist_traveled.has_value() && stop_time.shape_dist_traveled.has_value()) {
          const double before = *prev.shape_dist_traveled;
          const double now = *stop_time.shape_dist_traveled;
          // Equal values are reported as well as falling ones: 5.0 followed by 5.0 is reported,
          // and so is 5.0 followed by 4.0. A NaN on either side skips the comparison. That row
          // still becomes the previous one, so its successor is compared with nothing.
          if (!std::isnan(before) && !std::isnan(now) && now <= before) {
            item.emit(DecreasingOrEqualStopTimeDistance{
                .csv_row_number = stop_times.row_number(i),
                .prev_csv_row_number = stop_times.row_number(*previous),
                .prev_shape_dist_traveled = before,
                .prev_stop_sequence = prev.stop_sequence,
                .shape_dist_traveled = now,
                .stop_id = item.text(stop_time.stop_id),
                .stop_sequence = stop_time.stop_sequence,
                .trip_id = item.text(trips.key(g))});
          }
        }
      }
      // A stop time without a distance still becomes the previous one, so
      // the next one is compared with nothing.
      previous = i;
    }
  });
}

void StopTimesShapeDistTraveledPresenceValidator::validate(RuleContext& ctx) const {
  // Only thorough mode runs this rule.
  if (!ctx.thorough_mode()) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const std::span<const std::string> headers = stop_times.headers();
  if (!rules::header_has_column_ci(headers, "shape_dist_traveled")) return;
  // If the header has none of the four columns, the table is not scanned.
  if (!rules::header_has_column_ci(headers, "start_pickup_drop_off_window") &&
      !rules::header_has_column_ci(headers, "end_pickup_drop_off_window") &&
      !rules::header_has_column_ci(headers, "location_id") &&
      !rules::header_has_column_ci(headers, "location_group_id")) {
    return;
  }
  for (const auto& [i, stop_time, row] : stop_times) {
    if (!stop_time.shape_dist_traveled.has_value()) continue;
    const double distance = *stop_time.shape_dist_traveled;
    // The window test comes first, so a row with both a window and a location gets only the window
    // notice.
    if (stop_time.start_pickup_drop_off_window().has_value() ||
        stop_time.end_pickup_drop_off_window().has_value()) {
      ctx.emit(ShapeDistTraveledWithWindow{.csv_row_number = row,
                                           .shape_dist_traveled = distance,
                                           .trip_id = ctx.text(stop_time.trip_id)});
    } else if (stop_time.stop_id == 0 && names_a_location(stop_time)) {
      // Requires an empty stop_id together with a location. A row with a stop_id and a location
      // but no window is not reported here.
      ctx.emit(ShapeDistTraveledWithoutStop{
          .csv_row_number = row,
          .location_group_id = ctx.text(stop_time.location_group_id()),
          .location_id = ctx.text(stop_time.location_id()),
          .shape_dist_traveled = distance,
          .trip_id = ctx.text(stop_time.trip_id)});
    }
  }
}

void TripWithShapeDistTraveledButNoShapeDistancesValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const TableView<ShapePoint> shapes = ctx.table<ShapePoint>();
  if (!rules::header_has_column_ci(stop_times.headers(), "shape_dist_traveled") ||
      !shapes.present()) {
    return;
  }
  // Per shape: its points, and those of them that carry a distance.
  struct PointCounts {
    std::uint64_t all = 0;
    std::uint64_t with_distance = 0;
  };
  boost::unordered_flat_map<StringId, PointCounts> counts;
  // Every point is counted, including those with an empty shape_id.
  for (const ShapePoint& point : shapes.records()) {
    PointCounts& c = counts[point.shape_id];
    ++c.all;
    if (point.shape_dist_traveled.has_value()) ++c.with_distance;
  }
  // Trips by id, the last row winning; an empty trip_id is kept, since it
  // matches stop times without trip_id like any other id.
  const TableView<Trip> trips = ctx.table<Trip>();
  const IdIndex trip_by_id = id_index_last(ctx.feed().trips, &Trip::trip_id, KeepEmptyId::Yes);

  // Trips in the order of their first stop time with a distance.
  boost::unordered_flat_set<StringId> noted;
  for (const auto& [i, stop_time, row] : stop_times) {
    if (!stop_time.shape_dist_traveled.has_value()) continue;
    // The trip_id is marked on its first stop time with a distance. If that id has no trip or
    // shape, later stop times of the same id are not examined again.
    if (!noted.insert(stop_time.trip_id).second) continue;
    const std::optional<RowIndex> t = trip_by_id.find(stop_time.trip_id);
    if (!t) continue;
    const Trip& trip = trips[*t];
    if (!rules::takes_part(trip.shape_id)) continue;
    const auto c = counts.find(*trip.shape_id);
    // Reported only when some point lacks a distance. For example, 4 points of which 3 have
    // distances gives 4 ≠ 3, so the trip is reported. A shape_id absent from shapes.txt is
    // skipped.
    if (c == counts.end() || c->second.all == c->second.with_distance) continue;
    ctx.emit(TripWithShapeDistTraveledButNoShapeDistances{
        .trip_csv_row_number = trips.row_number(*t),
        .trip_id = ctx.text(trip.trip_id),
        .shape_id = ctx.text(trip.shape_id),
        .stop_time_csv_row_number = row});
  }
}

}  // namespace orvel
