/*
 * Checks each transfer side that names a trip against that trip: the side's route must equal the
 * trip's route, and the trip's stop times must reach the side's stop. transfer_trip_lookups
 * gathers three indexes (trips by id, stops through transfer_stop_lookup, and child stops by
 * parent_station). The validator builds them once and passes them to
 * transfer_trip_reference_notices for the from side and then the to side of every row. Dangling
 * ids and stops that are not stops, platforms or stations are left to other rules.
 */
#include "rules/transfers/transfers_trip_reference.hpp"

#include <span>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// expectedRouteId is the trip's route; routeId is the one the transfer gave.
struct TransferTripRouteMismatch {
  static constexpr NoticeKindInfo kind{"transfer_with_invalid_trip_and_route",
                                       NoticeSeverity::Error,
                                       "transfer route_id does not match trip route_id"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"expectedRouteId", std::string_view> expected_route_id;
  Field<"routeFieldName", std::string_view> route_field_name;
  Field<"routeId", std::string_view> route_id;
  Field<"tripFieldName", std::string_view> trip_field_name;
  Field<"tripId", std::string_view> trip_id;
};

struct TransferStopNotServed {
  static constexpr NoticeKindInfo kind{"transfer_with_invalid_trip_and_stop",
                                       NoticeSeverity::Error,
                                       "transfer stop_id is not included in trip stop_times"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopFieldName", std::string_view> stop_field_name;
  Field<"stopId", std::string_view> stop_id;
  Field<"tripFieldName", std::string_view> trip_field_name;
  Field<"tripId", std::string_view> trip_id;
};

}  // namespace

TransferTripLookups transfer_trip_lookups(const RuleContext& ctx) {
  const IdIndex& trips = ctx.index().last<&Trip::trip_id>();
  return TransferTripLookups{trips, transfer_stop_lookup(ctx),
                             ctx.index().groups<&Stop::parent_station>()};
}

void transfer_trip_reference_notices(RuleContext& ctx, const Transfer& transfer,
                                     const TransferSide& side, const TransferTripLookups& lookups,
                                     std::uint64_t csv_row_number) {
  // A trip id that names no trip is the reference check's; without a trip
  // there is nothing to compare.
  const std::optional<StringId>& trip_id = transfer.*side.trip_id;
  // Without a usable trip id, neither the route check nor the stop check runs.
  if (!rules::takes_part(trip_id)) return;
  const std::optional<RowIndex> trip_row = lookups.trips.find(*trip_id);
  if (!trip_row) return;
  const Trip& trip = ctx.table<Trip>()[*trip_row];

  const std::optional<StringId>& route_id = transfer.*side.route_id;
  // The route check is made only when the side gives a route, and it does not stop the stop check,
  // so one side can raise both notices.
  if (rules::takes_part(route_id) && *route_id != trip.route_id) {
    ctx.emit(TransferTripRouteMismatch{.csv_row_number = csv_row_number,
                                       .expected_route_id = ctx.text(trip.route_id),
                                       .route_field_name = side.route_field,
                                       .route_id = ctx.text(route_id),
                                       .trip_field_name = side.trip_field,
                                       .trip_id = ctx.text(trip_id)});
  }

  const std::optional<StringId>& stop_id = transfer.*side.stop_id;
  const Stop* stop = transfer_stop(ctx, lookups.stops, stop_id);
  // A missing or dangling stop ends only the stop check; a route notice already emitted stands.
  if (stop == nullptr) return;

  const TableView<Stop> stops = ctx.table<Stop>();
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  // A trip with no stop times gives an empty span, so trip_serves returns false and a stop or
  // station with children is reported as not served.
  const std::span<const RowIndex> trip_stop_times =
      ctx.index().stop_times_by_trip().find(*trip_id);
  bool served = false;
  switch (rules::effective_location_type(*stop)) {
    case LocationType::StopOrPlatform: {
      const StringId own_id = stop->stop_id;
      // A stop or platform counts as served when any stop time of the trip names its own id.
      served = trip_serves(trip_stop_times, stop_times, [own_id](StringId id) { return id == own_id; });
      break;
    }
    case LocationType::Station: {
      // A station is served through its child stops, never by itself. A
      // station without children cannot be tested.
      const std::span<const RowIndex> children = lookups.children.find(stop->stop_id);
      // Scans the children for every stop time, so the cost is the trip's stop times times the
      // station's children; id 0 never matches.
      const auto is_child = [&](StringId id) {
        if (id == 0) return false;
        for (const RowIndex child : children) {
          if (stops[child].stop_id == id) return true;
        }
        return false;
      };
      bool has_children = false;
      // Only a child with a nonzero id counts; if a station's children all have id 0, it returns
      // without a notice.
      for (const RowIndex child : children) has_children = has_children || stops[child].stop_id != 0;
      if (!has_children) return;
      served = trip_serves(trip_stop_times, stop_times, is_child);
      break;
    }
    default:
      return;  // entrances, nodes and boarding areas: the stop type rule's
  }
  if (served) return;
  ctx.emit(TransferStopNotServed{.csv_row_number = csv_row_number,
                                 .stop_field_name = side.stop_field,
                                 .stop_id = ctx.text(stop_id),
                                 .trip_field_name = side.trip_field,
                                 .trip_id = ctx.text(trip_id)});
}

void TransfersTripReferenceValidator::validate(RuleContext& ctx) const {
  const TableView<Transfer> transfers = ctx.table<Transfer>();
  if (!transfers.present()) return;
  // Built once for the whole table rather than per row.
  const TransferTripLookups lookups = transfer_trip_lookups(ctx);
  for (const auto& [i, transfer, row] : transfers) {
    // from_* is checked before to_*, so each row's notices come in that order.
    for (const TransferSide& side : kTransferSides) {
      transfer_trip_reference_notices(ctx, transfer, side, lookups, row);
    }
  }
}

}  // namespace orvel
