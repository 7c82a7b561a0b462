/*
 * Checks how stop records nest under stations and where stop_access may appear, through four
 * validators that each read the stops table (and, for the last one, pathways) from the RuleContext
 * and emit the notice kinds declared here. ParentStationValidator does one pass over stops that
 * checks each child's parent and collects stations and the stations that platforms use, then a
 * second pass that reports unused stations. LocationTypeValidator and StopAccessValidator judge
 * each stop record on its own. PathwayStopAccessValidator first collects the stops that have
 * street access, then checks both ends of every pathway against them. Parent lookups go through
 * the index of the last record of each stop id.
 */
#include "rules/stops/station_hierarchy.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

struct WrongParentLocationType {
  // Emitted by ParentStationValidator when a child's parent has a different effective location
  // type from the one the child needs; the types are written as numbers through
  // rules::location_type_number or a cast of the expected enum.
  static constexpr NoticeKindInfo kind{"wrong_parent_location_type", NoticeSeverity::Error,
                                       "parent_station has invalid location_type"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"expectedLocationType", std::int32_t> expected_location_type;
  Field<"locationType", std::int32_t> location_type;
  Field<"parentCsvRowNumber", std::uint64_t> parent_csv_row_number;
  Field<"parentLocationType", std::int32_t> parent_location_type;
  Field<"parentStation", std::string_view> parent_station;
  Field<"parentStopName", std::string_view> parent_stop_name;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// Emitted for each station id that no stop or platform names as its parent; entrances, generic
// nodes and boarding areas do not count as uses.
struct UnusedStation {
  static constexpr NoticeKindInfo kind{"unused_station", NoticeSeverity::Info,
                                       "station is not referenced by any stop"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// Emitted by LocationTypeValidator for a station record whose parent_station takes part.
struct StationWithParentStation {
  static constexpr NoticeKindInfo kind{"station_with_parent_station", NoticeSeverity::Error,
                                       "station must not have parent_station"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"parentStation", std::string_view> parent_station;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// Emitted for entrances, generic nodes and boarding areas whose parent_station does not take part,
// judged by effective location type.
struct LocationWithoutParentStation {
  static constexpr NoticeKindInfo kind{"location_without_parent_station", NoticeSeverity::Error,
                                       "location requires parent_station"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"locationType", std::int32_t> location_type;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// Info notice for a parentless stop or platform that has a platform_code that is not blank.
struct PlatformWithoutParentStation {
  static constexpr NoticeKindInfo kind{"platform_without_parent_station", NoticeSeverity::Info,
                                       "platform has no parent_station"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// The schema lists no fields for the two stop_access notices.
struct StopAccessForStopWithNoParentStation {
  static constexpr NoticeKindInfo kind{
      "stop_access_specified_for_stop_with_no_parent_station", NoticeSeverity::Error,
      "stop_access is specified for a stop with no parent station"};
  // StopAccessValidator still fills in all five fields below, even though this flag is set.
  static constexpr bool schema_lists_no_fields = true;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
  Field<"stopAccess", std::int32_t> stop_access;
  Field<"locationType", std::int32_t> location_type;
};

struct StopAccessForIncorrectLocation {
  static constexpr NoticeKindInfo kind{"stop_access_specified_for_incorrect_location",
                                       NoticeSeverity::Error,
                                       "stop_access is specified for an incompatible location type"};
  static constexpr bool schema_lists_no_fields = true;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
  Field<"stopAccess", std::int32_t> stop_access;
  Field<"locationType", std::int32_t> location_type;
};

// Emitted once per pathway end that names a stop whose stop_access is One; platformCode is taken
// from that stop's record.
struct PathwayToStopWithStreetAccess {
  static constexpr NoticeKindInfo kind{
      "pathway_to_stop_with_access_outside_of_station_pathways", NoticeSeverity::Error,
      "a pathway references a stop that is not accessible via station pathways"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"platformCode", std::string_view> platform_code;
  Field<"pathwayId", std::string_view> pathway_id;
  Field<"stopId", std::string_view> stop_id;
};

// ---- helpers ---------------------------------------------------------------

using rules::text_or_empty;

// A parent counts only when rules::takes_part accepts the optional id, so an absent parent_station
// and an id that does not take part are treated the same way.
bool has_parent(const Stop& stop) noexcept { return rules::takes_part(stop.parent_station); }

// Compares the raw optional type, so a record with no location_type is never a station here,
// whatever its effective type is.
bool is_station(const Stop& stop) noexcept {
  return stop.location_type == LocationType::Station;
}

}  // namespace

// Children whose parent id has no record are skipped without a notice. A station id goes on the
// list once, at its first station record, so the unused-station notices follow that
// first-appearance order.
void ParentStationValidator::validate(RuleContext& ctx) const {
  const TableView<Stop> stops = ctx.table<Stop>();
  const IdIndex& stop_by_id = ctx.index().last<&Stop::stop_id>();
  // Stations in the order of their first station record, and the stations
  // some stop or platform names as its parent.
  std::vector<StringId> stations;
  // seen_stations removes duplicates, so a station id with several station records is listed only
  // once; id 0 is never listed.
  boost::unordered_flat_set<StringId> seen_stations;
  // Only a StopOrPlatform child adds its parent here, and only when the parent has a record.
  boost::unordered_flat_set<StringId> used;
  for (const auto& [i, stop, row] : stops) {
    if (is_station(stop)) {
      if (stop.stop_id != 0 && seen_stations.insert(stop.stop_id).second) {
        stations.push_back(stop.stop_id);
      }
      continue;
    }
    if (!has_parent(stop)) continue;
    const StringId parent_id = *stop.parent_station;
    const std::optional<RowIndex> parent_index = stop_by_id.find(parent_id);
    if (!parent_index) continue;
    // A child needs a Station parent by default, which covers entrances, generic nodes and stops;
    // a boarding area needs a StopOrPlatform parent. Stations and Other types leave the loop
    // before the parent is checked.
    LocationType expected = LocationType::Station;
    switch (rules::effective_location_type(stop)) {
      case LocationType::EntranceExit:
      case LocationType::GenericNode:
        break;
      case LocationType::BoardingArea:
        expected = LocationType::StopOrPlatform;
        break;
      case LocationType::StopOrPlatform:
        // The parent is marked used before its type is checked, so a platform whose parent is not
        // a station still marks that id used.
        used.insert(parent_id);
        break;
      case LocationType::Station:
      case LocationType::Other:
        continue;
    }
    // The parent is the last record of its id, so an earlier record of the same id with another
    // type is never looked at.
    const Stop& parent = stops[*parent_index];
    // Example: a boarding area whose parent resolves to a Station gets expected StopOrPlatform,
    // fails this test, and is reported.
    if (rules::effective_location_type(parent) == expected) continue;
    ctx.emit(WrongParentLocationType{
        .csv_row_number = row,
        .expected_location_type = static_cast<std::int32_t>(expected),
        .location_type = rules::location_type_number(stop),
        .parent_csv_row_number = stops.row_number(*parent_index),
        .parent_location_type = rules::location_type_number(parent),
        .parent_station = ctx.text(parent_id),
        .parent_stop_name = text_or_empty(parent.stop_name),
        .stop_id = ctx.text(stop.stop_id),
        .stop_name = text_or_empty(stop.stop_name)});
  }
  // Stations whose id appears in used are skipped. Each remaining station gets one notice, in the
  // order of its first station record.
  for (const StringId station_id : stations) {
    if (used.contains(station_id)) continue;
    // The row and the name are those of the id's last record.
    const RowIndex i = *stop_by_id.find(station_id);
    ctx.emit(UnusedStation{.csv_row_number = stops.row_number(i),
                           .stop_id = ctx.text(station_id),
                           .stop_name = text_or_empty(stops[i].stop_name)});
  }
}

// Each record is judged alone: a record with a parent is checked only for being a station, and a
// record without one is checked by its effective type.
void LocationTypeValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    // A non-station child with a parent is accepted here; the parent's type is checked by
    // ParentStationValidator.
    if (has_parent(stop)) {
      if (is_station(stop)) {
        ctx.emit(StationWithParentStation{.csv_row_number = row,
                                          .parent_station = ctx.text(stop.parent_station),
                                          .stop_id = ctx.text(stop.stop_id),
                                          .stop_name = text_or_empty(stop.stop_name)});
      }
      continue;
    }
    // Without a parent, entrances, generic nodes and boarding areas are errors, a stop or platform
    // is only flagged when it has a platform code, and stations and Other types pass.
    switch (rules::effective_location_type(stop)) {
      case LocationType::EntranceExit:
      case LocationType::GenericNode:
      case LocationType::BoardingArea:
        ctx.emit(LocationWithoutParentStation{.csv_row_number = row,
                                              .location_type = rules::location_type_number(stop),
                                              .stop_id = ctx.text(stop.stop_id),
                                              .stop_name = text_or_empty(stop.stop_name)});
        break;
      case LocationType::StopOrPlatform:
        // The platform code must be present and non-empty after unicode_trim, so a code of spaces
        // only counts as none.
        if (stop.platform_code && !unicode_trim(stop.platform_code->view()).empty()) {
          ctx.emit(PlatformWithoutParentStation{.csv_row_number = row,
                                                .stop_id = ctx.text(stop.stop_id),
                                                .stop_name = text_or_empty(stop.stop_name)});
        }
        break;
      case LocationType::Station:
      case LocationType::Other:
        break;
    }
  }
}

// The whole rule is skipped unless the stops header has a stop_access column, matched with
// header_has_column_ci.
void StopAccessValidator::validate(RuleContext& ctx) const {
  const TableView<Stop> stops = ctx.table<Stop>();
  if (!rules::header_has_column_ci(stops.headers(), "stop_access")) return;
  for (const auto& [i, stop, row] : stops) {
    // Only the values Zero and One take part; an absent stop_access or any other value is skipped.
    if (!(stop.stop_access == BinaryFlag::Zero || stop.stop_access == BinaryFlag::One)) continue;
    const std::int32_t access = static_cast<std::int32_t>(*stop.stop_access);
    // On a stop or platform, stop_access is allowed only with a parent. On any other effective
    // type it is an error whether or not there is a parent.
    if (rules::effective_location_type(stop) == LocationType::StopOrPlatform) {
      if (has_parent(stop)) continue;
      ctx.emit(StopAccessForStopWithNoParentStation{
          .csv_row_number = row,
          .stop_id = ctx.text(stop.stop_id),
          .stop_name = text_or_empty(stop.stop_name),
          .stop_access = access,
          .location_type = rules::location_type_number(stop)});
    } else {
      ctx.emit(StopAccessForIncorrectLocation{.csv_row_number = row,
                                              .stop_id = ctx.text(stop.stop_id),
                                              .stop_name = text_or_empty(stop.stop_name),
                                              .stop_access = access,
                                              .location_type = rules::location_type_number(stop)});
    }
  }
}

// The rule needs a pathways table and at least one stop with stop_access One; otherwise it emits
// nothing.
void PathwayStopAccessValidator::validate(RuleContext& ctx) const {
  const TableView<Pathway> pathways = ctx.table<Pathway>();
  if (!pathways.present()) return;
  // Stops reached from the street, with their platform code; the last record
  // of an id wins.
  boost::unordered_flat_map<StringId, std::string_view> street_access;
  // insert_or_assign lets the last record with stop_access One set the platform code. A later
  // record of the same id without One does not remove an earlier entry.
  for (const Stop& stop : ctx.table<Stop>().records()) {
    if (!(stop.stop_access == BinaryFlag::One)) continue;
    street_access.insert_or_assign(stop.stop_id, text_or_empty(stop.platform_code));
  }
  // With no street-access stops, no pathway can match, so the pathway scan is skipped.
  if (street_access.empty()) return;
  for (const auto& [i, pathway, row] : pathways) {
    // from_stop_id is checked before to_stop_id, so one pathway can yield two notices, in that
    // order.
    const std::array<StringId, 2> ends{pathway.from_stop_id, pathway.to_stop_id};
    for (std::size_t e = 0; e < ends.size(); ++e) {
      // A pathway from a stop to itself names it once.
      if (e == 1 && ends[1] == ends[0]) break;
      const auto it = street_access.find(ends[e]);
      if (it == street_access.end()) continue;
      ctx.emit(PathwayToStopWithStreetAccess{.csv_row_number = row,
                                             .platform_code = it->second,
                                             .pathway_id = ctx.text(pathway.pathway_id),
                                             .stop_id = ctx.text(ends[e])});
    }
  }
}

}  // namespace orvel
