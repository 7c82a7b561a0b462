#include "rules/transfers/transfers_in_seat_transfer_type.hpp"

#include <cstdint>
#include <span>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct InSeatTransferModeChange {
  static constexpr NoticeKindInfo kind{"inconsistent_route_type_for_in_seat_transfer",
                                       NoticeSeverity::Warning,
                                       "an in-seat transfer connects routes with different modes"};
  // The schema lists the route types as text, in alphabetical key order; the
  // notice carries the numbers, from route before to route.
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"fromRouteType"},
                                                             std::string_view{"toRouteType"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fromRouteId", std::string_view> from_route_id;
  Field<"toRouteId", std::string_view> to_route_id;
  Field<"fromRouteType", std::int32_t> from_route_type;
  Field<"toRouteType", std::int32_t> to_route_type;
};

struct InSeatTransferMidTrip {
  static constexpr NoticeKindInfo kind{"transfer_with_suspicious_mid_trip_in_seat",
                                       NoticeSeverity::Warning,
                                       "in-seat transfer stop is not at expected trip edge"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopIdFieldName", std::string_view> stop_id_field_name;
  Field<"tripId", std::string_view> trip_id;
  Field<"tripIdFieldName", std::string_view> trip_id_field_name;
};

// One side of an in-seat transfer, in the order: missing trip, station, trip
// edge.
void check_in_seat_side(RuleContext& ctx, const Transfer& transfer, const TransferSide& side,
                        const IdIndex& stops, std::uint64_t row) {
  const std::optional<StringId>& trip_id = transfer.*side.trip_id;
  const bool has_trip = rules::takes_part(trip_id);
  if (!has_trip) ctx.push(transfer_missing_stop_id_notice(side.trip_field, row));

  const std::optional<StringId>& stop_id = transfer.*side.stop_id;
  const Stop* named_stop = transfer_stop(ctx, stops, stop_id);
  if (named_stop == nullptr) return;
  if (rules::effective_location_type(*named_stop) == LocationType::Station) {
    ctx.push(invalid_transfer_stop_notice("in-seat transfers cannot reference stations", row,
                                          "STATION", 1, ctx.text(stop_id), side.stop_field));
  }
  if (!has_trip) return;

  // The from trip must end at the stop and the to trip start there. A stop
  // the trip does not serve at all is the trip reference rule's.
  const std::span<const RowIndex> trip_stop_times =
      ctx.index().stop_times_by_trip().find(*trip_id);
  if (trip_stop_times.empty()) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const StringId stop = *stop_id;
  if (!trip_serves(trip_stop_times, stop_times, [stop](StringId id) { return id == stop; })) {
    return;
  }
  const RowIndex edge = side.from ? trip_stop_times.back() : trip_stop_times.front();
  if (stop_times[edge].stop_id == *stop_id) return;
  ctx.emit(InSeatTransferMidTrip{.csv_row_number = row,
                                 .stop_id = ctx.text(stop_id),
                                 .stop_id_field_name = side.stop_field,
                                 .trip_id = ctx.text(trip_id),
                                 .trip_id_field_name = side.trip_field});
}

}  // namespace

void InconsistentRouteTypeForInSeatTransferValidator::validate(RuleContext& ctx) const {
  const TableView<Transfer> transfers = ctx.table<Transfer>();
  if (!transfers.present()) return;
  // route_id -> its basic route type number. Extended and unknown types
  // neither enter nor replace an entry. Every route_id enters, the empty one
  // too, and a transfer's route id is looked up as it is.
  const TableView<Route> routes = ctx.table<Route>();
  boost::unordered_flat_map<StringId, std::int32_t> route_modes;
  route_modes.reserve(routes.size());
  for (const Route& route : routes.records()) {
    if (const std::optional<std::int32_t> mode = rules::basic_route_type_number(route.route_type)) {
      route_modes.insert_or_assign(route.route_id, *mode);
    }
  }
  if (transfers.empty() || route_modes.empty()) return;
  for (const auto& [i, transfer, row] : transfers) {
    if (transfer.transfer_type != TransferType::InSeat) continue;
    if (!transfer.from_route_id.has_value() || !transfer.to_route_id.has_value()) continue;
    const auto from = route_modes.find(*transfer.from_route_id);
    const auto to = route_modes.find(*transfer.to_route_id);
    if (from == route_modes.end() || to == route_modes.end() || from->second == to->second) {
      continue;
    }
    ctx.emit(InSeatTransferModeChange{.csv_row_number = row,
                                      .from_route_id = ctx.text(transfer.from_route_id),
                                      .to_route_id = ctx.text(transfer.to_route_id),
                                      .from_route_type = from->second,
                                      .to_route_type = to->second});
  }
}

void TransfersInSeatTransferTypeValidator::validate(RuleContext& ctx) const {
  const TableView<Transfer> transfers = ctx.table<Transfer>();
  if (!transfers.present()) return;
  const IdIndex& stops = transfer_stop_lookup(ctx);
  for (const auto& [i, transfer, row] : transfers) {
    if (!is_in_seat_transfer(transfer.transfer_type)) continue;
    for (const TransferSide& side : kTransferSides) check_in_seat_side(ctx, transfer, side, stops, row);
  }
}

}  // namespace orvel
