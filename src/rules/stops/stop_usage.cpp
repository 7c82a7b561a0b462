/*
 * Reports stops that nothing uses, fare-zone stops without a zone, long transfers and stop
 * headsigns with unwanted characters, through four independent validators over the stops,
 * stop_times, trips, fare_rules and transfers tables. UnusedStopValidator runs only in thorough
 * mode and StopHeadsignFormatValidator only when Google rules are on. Stop lookups use the index
 * of the last record of each id; transfer_stop_location walks at most two parent levels to find
 * coordinates for a transfer end.
 */
#include "rules/stops/stop_usage.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

struct UnusedStop {
  // The file location is always stops.txt.
  static constexpr NoticeKindInfo kind{"unused_stop", NoticeSeverity::Warning,
                                       "stop is not used by any trip"};
  // The report shows the file; the schema does not list it.
  static constexpr std::array keys_not_in_schema{std::string_view{"filename"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
  LocFile file;
};

struct StopWithoutZoneId {
  static constexpr NoticeKindInfo kind{"stop_without_zone_id", NoticeSeverity::Info,
                                       "stop is missing zone_id required by fare rules"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// The schema lists no fields for the two transfer distance notices.
struct TransferDistanceTooLarge {
  // At most one of the two transfer notices is emitted per transfer: above 10 km gives this
  // warning, otherwise above 2 km gives the info notice.
  static constexpr NoticeKindInfo kind{"transfer_distance_too_large", NoticeSeverity::Warning,
                                       "transfer distance is larger than 10 km"};
  static constexpr bool schema_lists_no_fields = true;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fromStopId", std::string_view> from_stop_id;
  Field<"toStopId", std::string_view> to_stop_id;
  Field<"distanceKm", double> distance_km;
};

struct TransferDistanceAbove2Km {
  static constexpr NoticeKindInfo kind{"transfer_distance_above_2_km", NoticeSeverity::Info,
                                       "transfer distance is larger than 2 km"};
  static constexpr bool schema_lists_no_fields = true;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fromStopId", std::string_view> from_stop_id;
  Field<"toStopId", std::string_view> to_stop_id;
  Field<"distanceKm", double> distance_km;
};

// Located at the field; the message repeats the whole headsign.
struct StopHeadsignInvalidChar {
  // The message text is built by message() rather than fixed in the kind.
  static constexpr NoticeKindInfo kind{"stop_headsign_invalid_char", NoticeSeverity::Warning};
  LocFile file;
  LocRow row;
  LocField field;
  MessageArg<std::string_view> headsign;
  std::string message() const {
    return std::string("Stop headsign contains invalid characters: ").append(headsign.value);
  }
};

// ---- helpers ---------------------------------------------------------------

using IdSet = boost::unordered_flat_set<StringId>;

using rules::text_or_empty;

struct LatLon {
  double lat = 0.0;
  double lon = 0.0;
};

// Both coordinates must be present; one alone gives no location.
std::optional<LatLon> coordinates(const Stop& stop) noexcept {
  if (!stop.stop_lat || !stop.stop_lon) return std::nullopt;
  return LatLon{*stop.stop_lat, *stop.stop_lon};
}

// Where a transfer end lies: the stop's own coordinates, else its parent's,
// else its grandparent's; no level further up is consulted, and the values
// are taken as they are.
std::optional<LatLon> transfer_stop_location(StringId stop_id, const IdIndex& stop_by_id,
                                             const TableView<Stop>& stops) {
  // Level 0 is the stop itself, 1 its parent, 2 its grandparent. Example: a platform and its
  // station without coordinates, under a station that has them, resolve to the upper station's
  // point. An id with no record ends the walk with no location, even if an id further up would
  // have one.
  std::optional<StringId> id = stop_id;
  for (int level = 0; level < 3 && id; ++level) {
    const std::optional<RowIndex> i = stop_by_id.find(*id);
    if (!i) return std::nullopt;
    const Stop& stop = stops[*i];
    if (const std::optional<LatLon> here = coordinates(stop)) return here;
    id = rules::takes_part(stop.parent_station) ? std::optional<StringId>(*stop.parent_station)
                                                : std::nullopt;
  }
  return std::nullopt;
}

// These seven ASCII characters are the only ones that make a headsign invalid.
bool is_invalid_headsign_char(char c) noexcept {
  switch (c) {
    case '!':
    case '$':
    case '%':
    case '*':
    case '=':
    case '\\':
    case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

// A stop counts as used when some stop time names it, or when it is an ancestor of such a stop
// through parent_station links.
void UnusedStopValidator::validate(RuleContext& ctx) const {
  if (!ctx.thorough_mode()) return;
  const TableView<Stop> stops = ctx.table<Stop>();
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  IdSet used;
  used.reserve(stops.size());
  std::vector<StringId> served;  // the ids stop times name, once each
  for (const StopTime& stop_time : stop_times.records()) {
    // Each id is recorded once, in first-appearance order, because used doubles as the duplicate
    // filter; id 0 is skipped.
    if (stop_time.stop_id != 0 && used.insert(stop_time.stop_id).second) {
      served.push_back(stop_time.stop_id);
    }
  }
  // Every ancestor of a served stop is used too. A walk up stops where it
  // meets an id already used: that id's own ancestors are taken care of by
  // the walk that added it, or by its own walk.
  if (!served.empty()) {
    // Each step of the walk follows the parent named by the last record of the current id.
    const IdIndex& stop_by_id = ctx.index().last<&Stop::stop_id>();
    for (const StringId start : served) {
      StringId id = start;
      while (true) {
        const std::optional<RowIndex> i = stop_by_id.find(id);
        if (!i) break;
        const std::optional<StringId>& parent = stops[*i].parent_station;
        // A failed insert means the parent was already marked, so the walk stops there; this also
        // ends the walk on a parent cycle such as A to B to A.
        if (!rules::takes_part(parent) || !used.insert(*parent).second) break;
        id = *parent;
      }
    }
  }
  // Each record is judged on its own, so an unused id with two records gets two notices.
  for (const auto& [i, stop, row] : stops) {
    if (stop.stop_id == 0 || used.contains(stop.stop_id)) continue;
    ctx.emit(UnusedStop{.csv_row_number = row,
                        .stop_id = ctx.text(stop.stop_id),
                        .stop_name = text_or_empty(stop.stop_name),
                        .file = "stops.txt"});
  }
}

// A stop is reported only when fares are zone based for specific routes and some trip on such a
// route serves it.
void StopZoneIdValidator::validate(RuleContext& ctx) const {
  const TableView<FareRule> fare_rules = ctx.table<FareRule>();
  if (fare_rules.empty()) return;
  const auto names_a_zone = [](const FareRule& rule) {
    return rules::takes_part(rule.origin_id) || rules::takes_part(rule.destination_id) ||
           rules::takes_part(rule.contains_id);
  };
  // zone_routes holds only the route_ids of rules that name a zone. If no such rule has a route,
  // the rule returns before reading trips, so it emits nothing.
  bool zone_based = false;
  IdSet zone_routes;
  for (const FareRule& rule : fare_rules.records()) {
    if (!names_a_zone(rule)) continue;
    zone_based = true;
    if (rules::takes_part(rule.route_id)) zone_routes.insert(*rule.route_id);
  }
  if (!zone_based || zone_routes.empty()) return;

  // Whether each trip runs on a zone route; the last record of a trip id
  // decides.
  const TableView<Trip> trips = ctx.table<Trip>();
  boost::unordered_flat_map<StringId, bool> zone_trip;
  zone_trip.reserve(trips.size());
  for (const Trip& trip : trips.records()) {
    if (trip.trip_id == 0 || trip.route_id == 0) continue;
    // insert_or_assign lets the last record of a trip id decide whether that trip runs on a zone
    // route.
    zone_trip.insert_or_assign(trip.trip_id, zone_routes.contains(trip.route_id));
  }
  // The stops some zone-route trip serves.
  IdSet served;
  for (const StopTime& stop_time : ctx.table<StopTime>().records()) {
    if (stop_time.stop_id == 0 || stop_time.trip_id == 0) continue;
    const auto it = zone_trip.find(stop_time.trip_id);
    // Stop times of unknown trips, or of trips on other routes, do not mark their stop.
    if (it != zone_trip.end() && it->second) served.insert(stop_time.stop_id);
  }
  if (served.empty()) return;
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    // A stop with a zone_id that takes part passes. Only stops with no location_type or with
    // StopOrPlatform are checked; stations and other types are skipped.
    if (stop.stop_id == 0 || rules::takes_part(stop.zone_id)) continue;
    if (stop.location_type.has_value() &&
        !(stop.location_type == LocationType::StopOrPlatform)) {
      continue;
    }
    if (!served.contains(stop.stop_id)) continue;
    ctx.emit(StopWithoutZoneId{.csv_row_number = row,
                               .stop_id = ctx.text(stop.stop_id),
                               .stop_name = text_or_empty(stop.stop_name)});
  }
}

// Needs transfers.txt with both stop id columns in its header; transfers missing either id, or
// whose ends have no location, are skipped.
void TransferDistanceValidator::validate(RuleContext& ctx) const {
  const TableView<Transfer> transfers = ctx.table<Transfer>();
  if (!transfers.present()) return;
  if (!rules::header_has_column_ci(transfers.headers(), "from_stop_id") ||
      !rules::header_has_column_ci(transfers.headers(), "to_stop_id")) {
    return;
  }
  const TableView<Stop> stops = ctx.table<Stop>();
  const IdIndex& stop_by_id = ctx.index().last<&Stop::stop_id>();
  for (const auto& [i, transfer, row] : transfers) {
    if (!rules::takes_part(transfer.from_stop_id) || !rules::takes_part(transfer.to_stop_id)) {
      continue;
    }
    const std::optional<LatLon> from = transfer_stop_location(*transfer.from_stop_id, stop_by_id, stops);
    if (!from) continue;
    const std::optional<LatLon> to = transfer_stop_location(*transfer.to_stop_id, stop_by_id, stops);
    if (!to) continue;
    // rules::haversine_distance_m returns metres, and the notices report kilometres. Example:
    // 12345 m gives TransferDistanceTooLarge with 12.345, 3000 m gives the above-2-km notice with
    // 3.0, and exactly 2000 m gives none.
    const double metres = rules::haversine_distance_m(from->lat, from->lon, to->lat, to->lon);
    // Both bounds are strict; NaN passes neither.
    if (metres > 10000.0) {
      ctx.emit(TransferDistanceTooLarge{.csv_row_number = row,
                                        .from_stop_id = ctx.text(transfer.from_stop_id),
                                        .to_stop_id = ctx.text(transfer.to_stop_id),
                                        .distance_km = metres / 1000.0});
    } else if (metres > 2000.0) {
      ctx.emit(TransferDistanceAbove2Km{.csv_row_number = row,
                                        .from_stop_id = ctx.text(transfer.from_stop_id),
                                        .to_stop_id = ctx.text(transfer.to_stop_id),
                                        .distance_km = metres / 1000.0});
    }
  }
}

// Applies only when Google rules are enabled; rows without a stop_headsign are skipped.
void StopHeadsignFormatValidator::validate(RuleContext& ctx) const {
  if (!ctx.google_rules()) return;
  for (const auto& [i, stop_time, row] : ctx.table<StopTime>()) {
    if (!stop_time.stop_headsign()) continue;
    // All the characters looked for are ASCII, and no byte of a multi-byte
    // UTF-8 sequence is, so a byte scan finds exactly them.
    const std::string_view headsign = stop_time.stop_headsign()->view();
    bool invalid = false;
    for (const char c : headsign) {
      // The scan stops at the first invalid character, so a row gets at most one notice however
      // many such characters it has.
      if (is_invalid_headsign_char(c)) {
        invalid = true;
        break;
      }
    }
    if (!invalid) continue;
    ctx.emit(StopHeadsignInvalidChar{
        .file = "stop_times.txt", .row = row, .field = "stop_headsign", .headsign = headsign});
  }
}

}  // namespace orvel
