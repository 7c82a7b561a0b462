/*
 * Holds six independent pathway validators and the stops_named_as_parent helper that the
 * reachability rule also uses. Each validator reads pathways.txt and, where it needs locations,
 * stops.txt through the rule context. Stop ids are resolved through the shared last-record index,
 * and results go out as the notice structs below. The length, stair-count and missing-level checks
 * run only in thorough mode; the remaining checks do not depend on it.
 */
#include "rules/pathways/pathways.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

// The value notices of pathways_basic are located at the field; their keys
// start with the row.
struct PathwayLengthMissing {
  // This kind and the stair-count kind below share one code and one set of location fields, and
  // differ only in message and in the field they name.
  static constexpr NoticeKindInfo kind{"missing_recommended_field", NoticeSeverity::Warning,
                                       "pathway length is missing"};
  LocRow row;
  LocField field;
  LocFile file;
};

struct PathwayStairCountMissing {
  static constexpr NoticeKindInfo kind{"missing_recommended_field", NoticeSeverity::Warning,
                                       "stair_count should be provided for stairs"};
  LocRow row;
  LocField field;
  LocFile file;
};

// Only a traversal_time of zero is reported, so field_value is always 0 at the emit.
struct TraversalTimeOutOfRange {
  static constexpr NoticeKindInfo kind{"number_out_of_range", NoticeSeverity::Error,
                                       "value out of range"};
  LocRow row;
  LocField field;
  Field<"fieldType", std::string_view> field_type;
  Field<"fieldValue", std::uint64_t> field_value;
  LocFile file;
};

struct BidirectionalExitGate {
  static constexpr NoticeKindInfo kind{"bidirectional_exit_gate", NoticeSeverity::Error,
                                       "exit gate pathways must not be bidirectional"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"isBidirectional", std::int32_t> is_bidirectional;
  Field<"pathwayMode", std::int32_t> pathway_mode;
};

struct MissingLevelId {
  static constexpr NoticeKindInfo kind{
      "missing_level_id", NoticeSeverity::Error,
      "stops.level_id is required when levels.txt is present and stop is part of a pathway"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

struct PathwayLoop {
  static constexpr NoticeKindInfo kind{"pathway_loop", NoticeSeverity::Warning,
                                       "pathway from_stop_id and to_stop_id must be different"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"pathwayId", std::string_view> pathway_id;
  Field<"stopId", std::string_view> stop_id;
};

struct PathwayToWrongLocationType {
  static constexpr NoticeKindInfo kind{"pathway_to_wrong_location_type", NoticeSeverity::Error,
                                       "pathway endpoints must not reference stations"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"pathwayId", std::string_view> pathway_id;
  Field<"stopId", std::string_view> stop_id;
};

struct PathwayToPlatformWithBoardingAreas {
  static constexpr NoticeKindInfo kind{
      "pathway_to_platform_with_boarding_areas", NoticeSeverity::Error,
      "pathway endpoints should reference boarding areas when a platform has them"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"pathwayId", std::string_view> pathway_id;
  Field<"stopId", std::string_view> stop_id;
};

struct PathwayDanglingGenericNode {
  static constexpr NoticeKindInfo kind{"pathway_dangling_generic_node", NoticeSeverity::Warning,
                                       "generic node is incident to only one pathway endpoint"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"parentStation", std::string_view> parent_station;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

// ---- helpers ---------------------------------------------------------------

using IdSet = boost::unordered_flat_set<StringId>;

using rules::text_or_empty;

// The GTFS code of a pathway mode (the enumeration stores it less one).
constexpr std::int32_t gtfs_pathway_mode(PathwayMode mode) noexcept {
  // Example: a mode stored as 0 is reported as 1.
  return static_cast<std::int32_t>(mode) + 1;
}

}  // namespace

IdSet stops_named_as_parent(const TableView<Stop>& stops) {
  IdSet parents;
  for (const Stop& stop : stops.records()) {
    // Stops whose own id is zero add nothing. A parent named by several children, or by duplicate
    // records, is kept once by the set.
    if (stop.stop_id != 0 && rules::takes_part(stop.parent_station)) {
      parents.insert(*stop.parent_station);
    }
  }
  return parents;
}

void PathwaysBasicValidator::validate(RuleContext& ctx) const {
  const TableView<Pathway> pathways = ctx.table<Pathway>();
  if (pathways.empty()) return;
  const bool thorough = ctx.thorough_mode();
  for (const auto& [i, pathway, row] : pathways) {
    // Exit gates are exempt from the length warning; the stair-count check below has no such
    // exemption.
    if (thorough && !pathway.length && pathway.pathway_mode != PathwayMode::ExitGate) {
      ctx.emit(PathwayLengthMissing{.row = row, .field = "length", .file = "pathways.txt"});
    }
    // The value is compared with zero, the one out-of-range case this rule reports.
    if (pathway.traversal_time == std::uint32_t{0}) {
      ctx.emit(TraversalTimeOutOfRange{.row = row,
                                       .field = "traversal_time",
                                       .field_type = "integer",
                                       .field_value = std::uint64_t{0},
                                       .file = "pathways.txt"});
    }
    if (thorough && pathway.pathway_mode == PathwayMode::Stairs && !pathway.stair_count) {
      ctx.emit(
          PathwayStairCountMissing{.row = row, .field = "stair_count", .file = "pathways.txt"});
    }
  }
}

void BidirectionalExitGateValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, pathway, row] : ctx.table<Pathway>()) {
    // Only a pathway that is both an exit gate and marked bidirectional is reported. The cast and
    // gtfs_pathway_mode turn the stored values into the numbers the notice shows.
    if (pathway.pathway_mode != PathwayMode::ExitGate || pathway.is_bidirectional != BinaryFlag::One) {
      continue;
    }
    ctx.emit(BidirectionalExitGate{
        .csv_row_number = row,
        .is_bidirectional = static_cast<std::int32_t>(pathway.is_bidirectional),
        .pathway_mode = gtfs_pathway_mode(pathway.pathway_mode)});
  }
}

void MissingLevelIdValidator::validate(RuleContext& ctx) const {
  // Requires thorough mode, a pathways table and a levels table; without levels.txt no stop is
  // judged for a level_id.
  if (!ctx.thorough_mode()) return;
  const TableView<Pathway> pathways = ctx.table<Pathway>();
  if (!pathways.present() || !ctx.table<Level>().present()) return;
  // ends gathers every nonzero from_stop_id and to_stop_id once, so stops that no pathway touches
  // are never judged.
  IdSet ends;
  for (const Pathway& pathway : pathways.records()) {
    if (pathway.from_stop_id != 0) ends.insert(pathway.from_stop_id);
    if (pathway.to_stop_id != 0) ends.insert(pathway.to_stop_id);
  }
  if (ends.empty()) return;
  // Each pathway end is judged by its last stop record and reported with
  // that record's row, in file order.
  const IdIndex& stop_by_id = ctx.index().last<&Stop::stop_id>();
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    if (stop.stop_id == 0 || !ends.contains(stop.stop_id)) continue;
    // Earlier records of a duplicated id are skipped, so each id is reported at most once.
    // Example: if stop S appears on rows 4 and 9, only row 9 is judged.
    if (stop_by_id.find(stop.stop_id) != i) continue;
    if (rules::takes_part(stop.level_id)) continue;
    ctx.emit(MissingLevelId{.csv_row_number = row,
                            .stop_id = ctx.text(stop.stop_id),
                            .stop_name = text_or_empty(stop.stop_name)});
  }
}

void PathwayLoopValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, pathway, row] : ctx.table<Pathway>()) {
    if (pathway.from_stop_id == 0 || pathway.from_stop_id != pathway.to_stop_id) continue;
    ctx.emit(PathwayLoop{.csv_row_number = row,
                         .pathway_id = ctx.text(pathway.pathway_id),
                         .stop_id = ctx.text(pathway.from_stop_id)});
  }
}

void PathwayEndpointTypeValidator::validate(RuleContext& ctx) const {
  const TableView<Pathway> pathways = ctx.table<Pathway>();
  if (!pathways.present()) return;
  const TableView<Stop> stops = ctx.table<Stop>();
  const IdIndex& stop_by_id = ctx.index().last<&Stop::stop_id>();
  // With no indexed stop, no end can be resolved, so the check ends.
  if (stop_by_id.empty()) return;
  // A platform that any stop names as its parent has boarding areas,
  // whatever that stop's own type.
  const IdSet parents = stops_named_as_parent(stops);
  // An end that names no stop record is passed over; only resolved ends are judged by type.
  const auto check = [&](const Pathway& pathway, std::uint64_t row, StringId end,
                         std::string_view field_name) {
    if (end == 0) return;
    const std::optional<RowIndex> i = stop_by_id.find(end);
    if (!i) return;
    const std::optional<LocationType>& type = stops[*i].location_type;
    // The type comes from the last record of the id. A station end gets the wrong-type notice,
    // while an end with no type, or a platform type that some stop names as parent, gets the
    // boarding-area notice.
    if (type == LocationType::Station) {
      ctx.emit(PathwayToWrongLocationType{.csv_row_number = row,
                                          .field_name = field_name,
                                          .pathway_id = ctx.text(pathway.pathway_id),
                                          .stop_id = ctx.text(end)});
    } else if ((!type.has_value() || type == LocationType::StopOrPlatform) &&
               parents.contains(end)) {
      ctx.emit(PathwayToPlatformWithBoardingAreas{.csv_row_number = row,
                                                  .field_name = field_name,
                                                  .pathway_id = ctx.text(pathway.pathway_id),
                                                  .stop_id = ctx.text(end)});
    }
  };
  for (const auto& [i, pathway, row] : pathways) {
    // Both ends are checked, so one pathway can give two notices, told apart by field_name.
    check(pathway, row, pathway.from_stop_id, "from_stop_id");
    check(pathway, row, pathway.to_stop_id, "to_stop_id");
  }
}

void PathwayDanglingGenericNodeValidator::validate(RuleContext& ctx) const {
  const TableView<Pathway> pathways = ctx.table<Pathway>();
  if (!pathways.present()) return;
  // For each pathway end: its first neighbour and whether it has a second,
  // distinct one. Direction plays no part; a pathway from a stop to itself
  // makes the stop its own neighbour.
  struct Neighbours {
    StringId first = 0;
    bool several = false;
  };
  boost::unordered_flat_map<StringId, Neighbours> neighbours;
  // Each pathway adds up to two ends, so pathways.size() is only a first guess; the map still
  // grows past it.
  neighbours.reserve(pathways.size());
  const auto add = [&](StringId stop, StringId neighbour) {
    // The first pathway seen fixes first, and a later, different neighbour sets several. Example:
    // a node with a pathway to A and another back from A keeps several false and counts as
    // dangling, while pathways to A and to B set several.
    const auto [it, inserted] = neighbours.try_emplace(stop, Neighbours{neighbour, false});
    if (!inserted && it->second.first != neighbour) it->second.several = true;
  };
  for (const Pathway& pathway : pathways.records()) {
    // A pathway with a zero end adds nothing to either of its ends.
    if (pathway.from_stop_id == 0 || pathway.to_stop_id == 0) continue;
    add(pathway.from_stop_id, pathway.to_stop_id);
    add(pathway.to_stop_id, pathway.from_stop_id);
  }
  if (neighbours.empty()) return;
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    // Only generic nodes are judged.
    if (!(stop.location_type == LocationType::GenericNode) || stop.stop_id == 0) continue;
    const auto it = neighbours.find(stop.stop_id);
    // A generic node on no pathway is not in the map and is not reported by this rule; one with
    // two or more distinct neighbours passes.
    if (it == neighbours.end() || it->second.several) continue;
    ctx.emit(PathwayDanglingGenericNode{.csv_row_number = row,
                                        .parent_station = ctx.text(stop.parent_station),
                                        .stop_id = ctx.text(stop.stop_id),
                                        .stop_name = text_or_empty(stop.stop_name)});
  }
}

}  // namespace orvel
