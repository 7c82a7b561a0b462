/*
 * Checks the timing fields of stop_times: arrival and departure pairing and order, timepoint
 * consistency, times at trip edges, and trips made of a single phone-booked window. Each validator
 * reads the StopTime table through the RuleContext and emits its own notice kinds through it. The
 * arrival/departure and trip-edge checks walk the per-trip group index, so rows come in that
 * index's order within each trip. The timepoint and window checks walk the table in file order and
 * look at one record at a time. Only the window check, via the trip index, looks beyond a single
 * record.
 */
#include "rules/stop_times/stop_time_times.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// specified_field names the one of the two times that is set.
struct StopTimeWithOnlyArrivalOrDepartureTime {
  static constexpr NoticeKindInfo kind{
      "stop_time_with_only_arrival_or_departure_time", NoticeSeverity::Error,
      "arrival_time and departure_time must both be set or both empty"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"specifiedField", std::string_view> specified_field;
  Field<"stopSequence", std::uint32_t> stop_sequence;
  Field<"tripId", std::string_view> trip_id;
};

struct StopTimeWithArrivalBeforePreviousDepartureTime {
  static constexpr NoticeKindInfo kind{"stop_time_with_arrival_before_previous_departure_time",
                                       NoticeSeverity::Error,
                                       "arrival_time is before previous stop departure_time"};
  Field<"arrivalTime", GtfsTime> arrival_time;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"departureTime", GtfsTime> departure_time;
  Field<"prevCsvRowNumber", std::uint64_t> prev_csv_row_number;
  Field<"tripId", std::string_view> trip_id;
};

struct MissingTimepointValue {
  static constexpr NoticeKindInfo kind{
      "missing_timepoint_value", NoticeSeverity::Warning,
      "timepoint is required when arrival_time or departure_time is provided"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopSequence", std::uint32_t> stop_sequence;
  Field<"tripId", std::string_view> trip_id;
};

// One notice per missing time, so a timepoint=1 row with neither time yields two.
struct StopTimeTimepointWithoutTimes {
  static constexpr NoticeKindInfo kind{"stop_time_timepoint_without_times", NoticeSeverity::Error,
                                       "timepoint=1 requires arrival_time and departure_time"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"specifiedField", std::string_view> specified_field;
  Field<"stopSequence", std::uint32_t> stop_sequence;
  Field<"tripId", std::string_view> trip_id;
};

// Raised for a row with both window bounds and phone-agency pickup and drop-off whose trip has no
// other stop time.
struct MissingStopTimesRecord {
  static constexpr NoticeKindInfo kind{
      "missing_stop_times_record", NoticeSeverity::Error,
      "only one stop_times record present for pickup/dropoff window"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"locationGroupId", std::string_view> location_group_id;
  Field<"locationId", std::string_view> location_id;
  Field<"tripId", std::string_view> trip_id;
};

struct MissingTripEdge {
  static constexpr NoticeKindInfo kind{"missing_trip_edge", NoticeSeverity::Error,
                                       "missing arrival_time or departure_time at trip edge"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"specifiedField", std::string_view> specified_field;
  Field<"stopSequence", std::uint32_t> stop_sequence;
  Field<"tripId", std::string_view> trip_id;
};

// The first or last stop time of a trip must carry both times, unless it
// serves a pickup and drop-off window.
void check_trip_edge_times(RuleContext& ctx, const StopTime& stop_time, std::uint64_t row) {
  // Either window bound alone exempts the row, even when the other is absent.
  if (stop_time.start_pickup_drop_off_window().has_value() ||
      stop_time.end_pickup_drop_off_window().has_value()) {
    return;
  }
  // Called once per absent time, so an edge row can yield two notices.
  const auto missing = [&](std::string_view field) {
    ctx.emit(MissingTripEdge{.csv_row_number = row,
                             .specified_field = field,
                             .stop_sequence = stop_time.stop_sequence,
                             .trip_id = ctx.text(stop_time.trip_id)});
  };
  if (!stop_time.arrival_time.has_value()) missing("arrival_time");
  if (!stop_time.departure_time.has_value()) missing("departure_time");
}

}  // namespace

// Per trip, each row is checked for a one-sided pair, for departure before its own arrival, and
// for arrival before the latest earlier departure in the trip.
void StopTimeArrivalDepartureTimeValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  for (const auto& [trip_id, rows] : trips) {
    // The departure of the nearest earlier stop time of this trip that has
    // one, and that stop time's row.
    std::optional<GtfsTime> previous_departure;
    // Read only when previous_departure is set, so the 0 start value never reaches a notice.
    std::uint64_t previous_row = 0;
    for (const RowIndex i : rows) {
      const StopTime& stop_time = stop_times[i];
      const std::uint64_t row = stop_times.row_number(i);
      const bool has_arrival = stop_time.arrival_time.has_value();
      const bool has_departure = stop_time.departure_time.has_value();
      // Example: arrival 08:00:00 with departure empty gives specified_field "arrival_time".
      if (has_arrival != has_departure) {
        ctx.emit(StopTimeWithOnlyArrivalOrDepartureTime{
            .csv_row_number = row,
            .specified_field = has_arrival ? "arrival_time" : "departure_time",
            .stop_sequence = stop_time.stop_sequence,
            .trip_id = ctx.text(trip_id)});
      }
      if (has_arrival) {
        const GtfsTime arrival = *stop_time.arrival_time;
        // Equal times pass; only a departure strictly earlier than the arrival is reported,
        // through the shared range-order notice rather than an emitted kind.
        if (has_departure && *stop_time.departure_time < arrival) {
          const std::string start = fmt_gtfs_time(arrival);
          const std::string end = fmt_gtfs_time(*stop_time.departure_time);
          ctx.push(notice_start_and_end_range_out_of_order(
              RangeOutOfOrder{.message = "arrival_time must be <= departure_time",
                              .filename = "stop_times.txt",
                              .start_field_name = "arrival_time",
                              .start_value = start,
                              .end_field_name = "departure_time",
                              .end_value = end,
                              .csv_row_number = row}));
        }
        // Example: previous departure 08:10:00, this arrival 08:05:00, so the notice carries both
        // times and the earlier row. Rows without a departure leave the previous one in place, so
        // the comparison reaches back past them.
        if (previous_departure && arrival < *previous_departure) {
          ctx.emit(StopTimeWithArrivalBeforePreviousDepartureTime{
              .arrival_time = arrival,
              .csv_row_number = row,
              .departure_time = *previous_departure,
              .prev_csv_row_number = previous_row,
              .trip_id = ctx.text(trip_id)});
        }
      }
      // Updated only after the checks, so a row is never compared with its own departure.
      if (has_departure) {
        previous_departure = *stop_time.departure_time;
        previous_row = row;
      }
    }
  }
}

void TimepointTimeValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  // The header test ignores case while the record reader does not: a column
  // spelled "TimePoint" passes here and yet reads as absent in every record.
  if (!rules::header_has_column_ci(stop_times.headers(), "timepoint")) return;
  // File order, including rows with no trip_id; their trip_id text is then whatever ctx.text gives
  // for id 0.
  for (const auto& [i, stop_time, row] : stop_times) {
    const bool has_arrival = stop_time.arrival_time.has_value();
    const bool has_departure = stop_time.departure_time.has_value();
    // A row with no times at all needs no timepoint.
    if ((has_arrival || has_departure) && !stop_time.timepoint.has_value()) {
      ctx.emit(MissingTimepointValue{.csv_row_number = row,
                                     .stop_sequence = stop_time.stop_sequence,
                                     .trip_id = ctx.text(stop_time.trip_id)});
    }
    // An optional compared with a value is false when empty, so absent timepoints and timepoint=0
    // both skip the time check.
    if (!(stop_time.timepoint == BinaryFlag::One)) continue;
    const auto without = [&](std::string_view field) {
      ctx.emit(StopTimeTimepointWithoutTimes{.csv_row_number = row,
                                             .specified_field = field,
                                             .stop_sequence = stop_time.stop_sequence,
                                             .trip_id = ctx.text(stop_time.trip_id)});
    };
    if (!has_arrival) without("arrival_time");
    if (!has_departure) without("departure_time");
  }
}

// Skipped entirely when stop_times.txt already has file-level errors.
void StopTimesRecordValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::StopTimes)) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const std::span<const std::string> headers = stop_times.headers();
  // All four columns must appear in the header, matched ignoring case; if any is missing the check
  // does nothing.
  for (const std::string_view column : {"start_pickup_drop_off_window",
                                        "end_pickup_drop_off_window", "pickup_type",
                                        "drop_off_type"}) {
    if (!rules::header_has_column_ci(headers, column)) return;
  }
  // The trip index counts the stop times of every non-empty trip_id.
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  for (const auto& [i, stop_time, row] : stop_times) {
    // Rows without a trip_id have no group in the trip index to count.
    if (stop_time.trip_id == 0) continue;
    if (!stop_time.start_pickup_drop_off_window().has_value() ||
        !stop_time.end_pickup_drop_off_window().has_value()) {
      continue;
    }
    if (!(stop_time.pickup_type == PickupDropOffType::PhoneAgency) ||
        !(stop_time.drop_off_type == PickupDropOffType::PhoneAgency)) {
      continue;
    }
    // find gives the trip's rows; a size of 1 means this row is the trip's only stop time.
    // Example: a trip with two such window rows yields no notice.
    if (trips.find(stop_time.trip_id).size() != 1) continue;
    ctx.emit(MissingStopTimesRecord{.csv_row_number = row,
                                    .location_group_id = ctx.text(stop_time.location_group_id()),
                                    .location_id = ctx.text(stop_time.location_id()),
                                    .trip_id = ctx.text(stop_time.trip_id)});
  }
}

void MissingTripEdgeValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  // Groups may run in parallel; each emits through its own item context and the output keeps group
  // order.
  ctx.parallel_groups_ordered(trips.size(), [&](std::size_t g, RuleContext& item) {
    const std::span<const RowIndex> rows = trips.rows(g);
    // Guards front() and back() against a trip with no rows.
    if (rows.empty()) return;
    // A trip of one stop time has it as both edges, and it is checked twice.
    check_trip_edge_times(item, stop_times[rows.front()], stop_times.row_number(rows.front()));
    check_trip_edge_times(item, stop_times[rows.back()], stop_times.row_number(rows.back()));
  });
}

}  // namespace orvel
