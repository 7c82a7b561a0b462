/*
 * Reports locations inside stations that pathways reach but that cannot be reached from any
 * entrance, or cannot lead to any exit, along those pathways. The validator first collects the
 * stations that hold some pathway end, found by climbing at most two parent links with
 * station_of_stop. Two breadth-first walks of the pathway graph, both seeded with every
 * EntranceExit stop, give the ids reachable from an entrance (Forward) and the ids that can reach
 * one (Backward). Each childless platform, generic node or boarding area in a collected station
 * must appear in both sets, or one notice says which side fails.
 */
#include "rules/pathways/pathway_reachability.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/pathways/pathways.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct PathwayUnreachableLocation {
  static constexpr NoticeKindInfo kind{"pathway_unreachable_location", NoticeSeverity::Error,
                                       "location is not reachable from entrances or to exits"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"hasEntrance", bool> has_entrance;
  Field<"hasExit", bool> has_exit;
  Field<"locationType", std::int32_t> location_type;
  Field<"parentStation", std::string_view> parent_station;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

using IdSet = boost::unordered_flat_set<StringId>;

using rules::text_or_empty;

bool is_station(const Stop& stop) noexcept {
  return stop.location_type == LocationType::Station;
}

// The station a location belongs to: the location itself, its parent or its
// grandparent, whichever is a station first; none when the chain breaks or
// no station is met within those three.
std::optional<StringId> station_of_stop(StringId id, const IdIndex& stop_by_id,
                                        const TableView<Stop>& stops) {
  // Example: a boarding area whose parent is a platform whose parent is a station gives the
  // station at the third step. A parent id with no stop record, or a station three links up, gives
  // none.
  for (int level = 0; level < 3; ++level) {
    const std::optional<RowIndex> i = stop_by_id.find(id);
    if (!i) return std::nullopt;
    const Stop& stop = stops[*i];
    if (is_station(stop)) return id;
    if (!rules::takes_part(stop.parent_station)) return std::nullopt;
    id = *stop.parent_station;
  }
  return std::nullopt;
}

enum class Direction : bool { Forward, Backward };

// The ids reached from the entrances of the whole feed along the pathways:
// forward along each pathway's direction, backward against it, and both ways
// along a bidirectional one. The walk passes through ids that name no stop.
IdSet walk_pathways_from_entrances(Direction direction, const TableView<Stop>& stops,
                                   const TableView<Pathway>& pathways,
                                   const GroupIndex& leaving, const GroupIndex& arriving) {
  const bool forward = direction == Direction::Forward;
  IdSet reached;
  std::vector<StringId> queue;
  // Every EntranceExit stop seeds both walks; the set insert keeps a duplicated stop_id from being
  // queued twice.
  for (const Stop& stop : stops.records()) {
    if (stop.stop_id == 0 || !(stop.location_type == LocationType::EntranceExit)) continue;
    if (reached.insert(stop.stop_id).second) queue.push_back(stop.stop_id);
  }
  const auto visit = [&](StringId candidate) {
    if (candidate != 0 && reached.insert(candidate).second) queue.push_back(candidate);
  };
  // The queue grows while it is read by index, which gives a breadth-first walk without popping;
  // an index, unlike an iterator, stays valid when push_back reallocates. Each id is queued at
  // most once, so the loop ends.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const StringId id = queue[head];
    for (const RowIndex p : leaving.find(id)) {
      const Pathway& pathway = pathways[p];
      // Backward, a pathway leaving the current id can be crossed in reverse only when
      // bidirectional, while every pathway arriving at it is followed back to its from_stop_id;
      // Forward mirrors this. Example: a one-way pathway from A to B puts B in the forward set
      // from A, and A in the backward set from B.
      if (forward || pathway.is_bidirectional == BinaryFlag::One) visit(pathway.to_stop_id);
    }
    for (const RowIndex p : arriving.find(id)) {
      const Pathway& pathway = pathways[p];
      if (!forward || pathway.is_bidirectional == BinaryFlag::One) visit(pathway.from_stop_id);
    }
  }
  return reached;
}

}  // namespace

void PathwayReachableLocationValidator::validate(RuleContext& ctx) const {
  const TableView<Pathway> pathways = ctx.table<Pathway>();
  if (!pathways.present()) return;
  const TableView<Stop> stops = ctx.table<Stop>();
  const IdIndex& stop_by_id = ctx.index().last<&Stop::stop_id>();
  const GroupIndex& leaving = ctx.index().groups<&Pathway::from_stop_id>();
  const GroupIndex& arriving = ctx.index().groups<&Pathway::to_stop_id>();

  // The stations that hold a pathway end.
  IdSet stations;
  for (const GroupIndex* ends : {&leaving, &arriving}) {
    for (std::size_t g = 0; g < ends->size(); ++g) {
      if (const std::optional<StringId> station = station_of_stop(ends->key(g), stop_by_id, stops)) {
        stations.insert(*station);
      }
    }
  }
  if (stations.empty()) return;

  // A platform with boarding areas is not checked itself.
  const IdSet parents = stops_named_as_parent(stops);
  const IdSet from_entrances =
      walk_pathways_from_entrances(Direction::Forward, stops, pathways, leaving, arriving);
  const IdSet to_exits =
      walk_pathways_from_entrances(Direction::Backward, stops, pathways, leaving, arriving);

  // Each record is judged on its own type. station_of_stop, however, looks the id up through the
  // last-record index, so with duplicate ids the station comes from the last record.
  for (const Stop& stop : stops.records()) {
    if (stop.stop_id == 0) continue;
    const std::optional<StringId> station = station_of_stop(stop.stop_id, stop_by_id, stops);
    if (!station || !stations.contains(*station)) continue;
    const LocationType type = rules::effective_location_type(stop);
    // Childless platforms, generic nodes and boarding areas are checked; stations, entrances and
    // any other types are passed over.
    if (type == LocationType::StopOrPlatform) {
      if (parents.contains(stop.stop_id)) continue;
    } else if (type != LocationType::GenericNode && type != LocationType::BoardingArea) {
      continue;
    }
    const bool has_entrance = from_entrances.contains(stop.stop_id);
    const bool has_exit = to_exits.contains(stop.stop_id);
    if (has_entrance && has_exit) continue;
    // The row is that of the id's last record.
    ctx.emit(PathwayUnreachableLocation{
        .csv_row_number = stops.row_number(*stop_by_id.find(stop.stop_id)),
        .has_entrance = has_entrance,
        .has_exit = has_exit,
        .location_type = rules::location_type_number(stop),
        .parent_station = ctx.text(stop.parent_station),
        .stop_id = ctx.text(stop.stop_id),
        .stop_name = text_or_empty(stop.stop_name)});
  }
}

}  // namespace orvel
