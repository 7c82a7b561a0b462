/*
 * Checks the pickup and drop-off windows of flexible stop times in four independent validators.
 * Each reads tables through the rule context and reports through ctx.emit with one of the notice
 * structs declared below. Each validator first looks at table headers and returns at once when the
 * columns its check needs are absent. The type, window and booking checks walk stop_times row by
 * row. The continuous check walks routes, then their trips through the shared trip-by-route index,
 * then each trip's windowed stop times through a grouping it builds itself.
 */
#include "rules/flex/pickup_drop_off_window.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

// Window and time texts are "HH:MM:SS", or "" when absent.
struct ForbiddenPickupType {
  // Each notice kind pairs a static code, severity and message with named fields. The fields are
  // declared in the alphabetical order of their keys, and the designated initializers at every
  // emit must list them in that same order or the code will not compile.
  static constexpr NoticeKindInfo kind{"forbidden_pickup_type", NoticeSeverity::Error,
                                       "pickup_type forbids pickup/drop_off windows"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endPickupDropOffWindow", std::string> end_window;
  Field<"startPickupDropOffWindow", std::string> start_window;
};

struct ForbiddenDropOffType {
  static constexpr NoticeKindInfo kind{"forbidden_drop_off_type", NoticeSeverity::Error,
                                       "drop_off_type forbids pickup/drop_off windows"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endPickupDropOffWindow", std::string> end_window;
  Field<"startPickupDropOffWindow", std::string> start_window;
};

struct ForbiddenArrivalOrDepartureTime {
  static constexpr NoticeKindInfo kind{
      "forbidden_arrival_or_departure_time", NoticeSeverity::Error,
      "arrival_time or departure_time must be empty when pickup/drop_off windows are set"};
  Field<"arrivalTime", std::string> arrival_time;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"departureTime", std::string> departure_time;
  Field<"endPickupDropOffWindow", std::string> end_window;
  Field<"startPickupDropOffWindow", std::string> start_window;
};

struct MissingPickupOrDropOffWindow {
  static constexpr NoticeKindInfo kind{
      "missing_pickup_or_drop_off_window", NoticeSeverity::Error,
      "start_pickup_drop_off_window and end_pickup_drop_off_window must both be set"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endPickupDropOffWindow", std::string> end_window;
  Field<"startPickupDropOffWindow", std::string> start_window;
};

struct InvalidPickupDropOffWindow {
  static constexpr NoticeKindInfo kind{
      "invalid_pickup_drop_off_window", NoticeSeverity::Error,
      "end_pickup_drop_off_window must be later than start_pickup_drop_off_window"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endPickupDropOffWindow", std::string> end_window;
  Field<"startPickupDropOffWindow", std::string> start_window;
};

// The types are null when absent or unrecognised.
struct MissingPickupBookingRuleId {
  // This kind and the drop-off kind below share one code and differ only in message, so both sorts
  // of missing booking rule are reported under the same code.
  static constexpr NoticeKindInfo kind{
      "missing_pickup_drop_off_booking_rule_id", NoticeSeverity::Warning,
      "trip uses start_pickup_drop_off_window but pickup_booking_rule_id is empty"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"dropOffType", std::optional<std::int32_t>> drop_off_type;
  Field<"pickupType", std::optional<std::int32_t>> pickup_type;
};

struct MissingDropOffBookingRuleId {
  static constexpr NoticeKindInfo kind{
      "missing_pickup_drop_off_booking_rule_id", NoticeSeverity::Warning,
      "trip uses end_pickup_drop_off_window but drop_off_booking_rule_id is empty"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"dropOffType", std::optional<std::int32_t>> drop_off_type;
  Field<"pickupType", std::optional<std::int32_t>> pickup_type;
};

struct ForbiddenContinuousPickupDropOff {
  static constexpr NoticeKindInfo kind{
      "forbidden_continuous_pickup_drop_off", NoticeSeverity::Error,
      "continuous pickup/drop-off forbids pickup/drop-off windows"};
  Field<"endPickupDropOffWindow", std::string> end_window;
  Field<"routeCsvRowNumber", std::uint64_t> route_csv_row_number;
  Field<"startPickupDropOffWindow", std::string> start_window;
  Field<"stopTimeCsvRowNumber", std::uint64_t> stop_time_csv_row_number;
  Field<"tripId", std::string_view> trip_id;
};

// ---- helpers ---------------------------------------------------------------

std::string time_text(const std::optional<GtfsTime>& time) {
  // Absent times become empty text, so a notice can still be built when only one side of a window
  // is set.
  return time ? fmt_gtfs_time(*time) : std::string();
}

// Whether the stop_times header has either window column.
bool has_window_columns(std::span<const std::string> headers) noexcept {
  // Only the header is consulted. A file that declares a window column with every value empty
  // still reaches the row loops, while one without either column skips the validator entirely.
  return rules::header_has_column_ci(headers, "start_pickup_drop_off_window") ||
         rules::header_has_column_ci(headers, "end_pickup_drop_off_window");
}

bool has_window(const StopTime& stop_time) noexcept {
  return stop_time.start_pickup_drop_off_window().has_value() ||
         stop_time.end_pickup_drop_off_window().has_value();
}

// The code of a pickup or drop-off type; none when absent or unrecognised.
std::optional<std::int32_t> type_code(const std::optional<PickupDropOffType>& type) noexcept {
  // Other is folded into none together with an absent type, so a notice shows null rather than a
  // code for it; any other value is cast to its underlying integer.
  if (!type || *type == PickupDropOffType::Other) return std::nullopt;
  return static_cast<std::int32_t>(*type);
}

// Whether a route's continuous field asks for continuous stopping (0, 2 or
// 3; 1 and an unrecognised or absent value do not).
bool continuous(const std::optional<PickupDropOffType>& type) noexcept {
  // Comparing an optional with an enumerator is false when the optional is empty, so an absent
  // field never counts as continuous.
  return type == PickupDropOffType::Regular || type == PickupDropOffType::PhoneAgency ||
         type == PickupDropOffType::CoordinateWithDriver;
}

}  // namespace

void PickupDropOffTypeValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  if (!has_window_columns(stop_times.headers())) return;
  for (const auto& [i, stop_time, row] : stop_times) {
    // A row whose two windows are both absent is left alone; a row with only one of them is still
    // checked here.
    if (!has_window(stop_time)) continue;
    const std::optional<PickupDropOffType>& pickup = stop_time.pickup_type;
    // An absent pickup_type is rejected just like Regular, so a windowed row must state some other
    // pickup type to pass; PhoneAgency, for one, is accepted.
    if (!pickup || pickup == PickupDropOffType::Regular ||
        pickup == PickupDropOffType::CoordinateWithDriver) {
      ctx.emit(ForbiddenPickupType{
          .csv_row_number = row,
          .end_window = time_text(stop_time.end_pickup_drop_off_window()),
          .start_window = time_text(stop_time.start_pickup_drop_off_window())});
    }
    // Coordinating a drop-off with the driver is allowed with a window.
    const std::optional<PickupDropOffType>& drop_off = stop_time.drop_off_type;
    // The drop-off test is separate from the pickup test, so one row can yield both notices; here
    // only an absent type and Regular are rejected.
    if (!drop_off || drop_off == PickupDropOffType::Regular) {
      ctx.emit(ForbiddenDropOffType{
          .csv_row_number = row,
          .end_window = time_text(stop_time.end_pickup_drop_off_window()),
          .start_window = time_text(stop_time.start_pickup_drop_off_window())});
    }
  }
}

void PickupDropOffWindowValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  if (!has_window_columns(stop_times.headers())) return;
  for (const auto& [i, stop_time, row] : stop_times) {
    const std::optional<GtfsTime>& start = stop_time.start_pickup_drop_off_window();
    const std::optional<GtfsTime>& end = stop_time.end_pickup_drop_off_window();
    if (!start && !end) continue;
    // Either fixed time alone is enough to report, and the notice carries both times and both
    // windows, empty where absent.
    if (stop_time.arrival_time || stop_time.departure_time) {
      ctx.emit(ForbiddenArrivalOrDepartureTime{.arrival_time = time_text(stop_time.arrival_time),
                                               .csv_row_number = row,
                                               .departure_time = time_text(stop_time.departure_time),
                                               .end_window = time_text(end),
                                               .start_window = time_text(start)});
    }
    // With both windows set, equal times fail as well as reversed ones: a start of 10:00:00 and an
    // end of 10:00:00 makes !(start < end) true and is reported. With exactly one set, the absent
    // side appears as empty text in the notice.
    if (start && end) {
      if (!(*start < *end)) {
        ctx.emit(InvalidPickupDropOffWindow{
            .csv_row_number = row, .end_window = time_text(end), .start_window = time_text(start)});
      }
    } else {
      ctx.emit(MissingPickupOrDropOffWindow{
          .csv_row_number = row, .end_window = time_text(end), .start_window = time_text(start)});
    }
  }
}

void PickupBookingRuleIdValidator::validate(RuleContext& ctx) const {
  // Without a booking_rules table this check is skipped, whatever the stop times hold.
  if (!ctx.table<BookingRule>().present()) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const std::span<const std::string> headers = stop_times.headers();
  // An empty header list, or a header with neither type column, ends the check before the row
  // loop.
  if (headers.empty() || (!rules::header_has_column_ci(headers, "pickup_type") &&
                          !rules::header_has_column_ci(headers, "drop_off_type"))) {
    return;
  }
  for (const auto& [i, stop_time, row] : stop_times) {
    // A start window is paired only with the pickup side, and an end window only with the drop-off
    // side below. Each test stands alone, so a row can yield both notices.
    if (stop_time.start_pickup_drop_off_window() &&
        stop_time.pickup_type == PickupDropOffType::PhoneAgency &&
        !rules::takes_part(stop_time.pickup_booking_rule_id())) {
      // pickup_type is written as the fixed code 2 because the condition above has just required
      // PhoneAgency. The other side goes through type_code, so Other or an absent type shows as
      // null.
      ctx.emit(MissingPickupBookingRuleId{.csv_row_number = row,
                                          .drop_off_type = type_code(stop_time.drop_off_type),
                                          .pickup_type = std::int32_t{2}});
    }
    if (stop_time.end_pickup_drop_off_window() &&
        stop_time.drop_off_type == PickupDropOffType::PhoneAgency &&
        !rules::takes_part(stop_time.drop_off_booking_rule_id())) {
      ctx.emit(MissingDropOffBookingRuleId{.csv_row_number = row,
                                           .drop_off_type = std::int32_t{2},
                                           .pickup_type = type_code(stop_time.pickup_type)});
    }
  }
}

void ContinuousPickupDropOffValidator::validate(RuleContext& ctx) const {
  // Routes are checked first: with no route header, or with neither continuous column, nothing
  // below runs, not even the stop_times scan.
  const std::span<const std::string> route_headers = ctx.table<Route>().headers();
  if (route_headers.empty() ||
      (!rules::header_has_column_ci(route_headers, "continuous_pickup") &&
       !rules::header_has_column_ci(route_headers, "continuous_drop_off"))) {
    return;
  }
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  if (!has_window_columns(stop_times.headers())) return;

  // Only stop times with a window can be reported: group just those by trip,
  // in record order.
  std::vector<RowIndex> windowed;
  // First pass: the row indexes of the windowed stop times, in record order, so the groups built
  // next keep that order.
  for (const auto& [i, stop_time, row] : stop_times) {
    if (has_window(stop_time)) windowed.push_back(i);
  }
  if (windowed.empty()) return;
  // The groups hold positions into windowed, not stop_times rows; each member is turned back into
  // a row through windowed below.
  const GroupIndex windowed_by_trip = GroupIndex::build(
      windowed.size(), [&](std::size_t k) -> std::optional<StringId> {
        return stop_times[windowed[k]].trip_id;
      });

  const TableView<Trip> trips = ctx.table<Trip>();
  // The trip rows of each route come from the shared index keyed on Trip::route_id.
  const GroupIndex& trips_by_route = ctx.index().groups<&Trip::route_id>();
  for (const auto& [r, route, route_row] : ctx.table<Route>()) {
    if (route.route_id == 0) continue;
    const std::span<const RowIndex> route_trips = trips_by_route.find(route.route_id);
    if (route_trips.empty()) continue;
    // The route is skipped when neither continuous_pickup nor continuous_drop_off asks for
    // continuous stopping; either one alone is enough to report.
    if (!continuous(route.continuous_pickup) && !continuous(route.continuous_drop_off)) continue;
    for (const RowIndex t : route_trips) {
      const StringId trip_id = trips[t].trip_id;
      if (trip_id == 0) continue;
      // Every windowed stop time of every trip on such a route is reported, each as its own
      // notice. A trip with no windowed stop time finds an empty group and yields nothing.
      for (const RowIndex k : windowed_by_trip.find(trip_id)) {
        // index_of turns the group member k into a position in windowed, and windowed gives back
        // the stop_times row s.
        const RowIndex s = windowed[index_of(k)];
        const StopTime& stop_time = stop_times[s];
        // The route row comes straight from the route loop. The stop time row is looked up with
        // row_number because s is a row index, not a CSV row number.
        ctx.emit(ForbiddenContinuousPickupDropOff{
            .end_window = time_text(stop_time.end_pickup_drop_off_window()),
            .route_csv_row_number = route_row,
            .start_window = time_text(stop_time.start_pickup_drop_off_window()),
            .stop_time_csv_row_number = stop_times.row_number(s),
            .trip_id = ctx.text(trip_id)});
      }
    }
  }
}

}  // namespace orvel
