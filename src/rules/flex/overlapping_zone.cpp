#include "rules/flex/overlapping_zone.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct OverlappingZoneAndPickupDropOffWindow {
  static constexpr NoticeKindInfo kind{
      "overlapping_zone_and_pickup_drop_off_window", NoticeSeverity::Error,
      "overlapping pickup/drop-off windows and zones for the same trip"};
  Field<"endPickupDropOffWindow1", GtfsTime> end_window_1;
  Field<"endPickupDropOffWindow2", GtfsTime> end_window_2;
  Field<"locationId1", std::string_view> location_id_1;
  Field<"locationId2", std::string_view> location_id_2;
  Field<"startPickupDropOffWindow1", GtfsTime> start_window_1;
  Field<"startPickupDropOffWindow2", GtfsTime> start_window_2;
  Field<"stopSequence1", std::uint32_t> stop_sequence_1;
  Field<"stopSequence2", std::uint32_t> stop_sequence_2;
  Field<"tripId", std::string_view> trip_id;
};

bool is_other(const std::optional<PickupDropOffType>& type) noexcept {
  return type == PickupDropOffType::Other;
}

// Only a stop time with both windows and no unrecognised type can take part
// in a finding.
bool is_candidate(const StopTime& s) noexcept {
  return s.start_pickup_drop_off_window().has_value() &&
         s.end_pickup_drop_off_window().has_value() && !is_other(s.pickup_type) &&
         !is_other(s.drop_off_type);
}

// Equal pickup types or equal drop-off types; absent equals absent.
bool same_arrangement(const StopTime& a, const StopTime& b) noexcept {
  return a.pickup_type == b.pickup_type || a.drop_off_type == b.drop_off_type;
}

// Strict overlap: windows that only touch do not overlap.
bool windows_overlap(const StopTime& a, const StopTime& b) noexcept {
  return *a.end_pickup_drop_off_window() > *b.start_pickup_drop_off_window() &&
         *a.start_pickup_drop_off_window() < *b.end_pickup_drop_off_window();
}

// Strict overlap on both axes; false when any bound is NaN.
bool boxes_overlap(const BoundingBox& a, const BoundingBox& b) noexcept {
  return a.max_lon > b.min_lon && a.min_lon < b.max_lon && a.max_lat > b.min_lat &&
         a.min_lat < b.max_lat;
}

bool same_id(const std::optional<StringId>& a, const std::optional<StringId>& b) noexcept {
  return rules::takes_part(a) && rules::takes_part(b) && *a == *b;
}

// Same location, same location group, or two locations whose boxes overlap.
bool zones_meet(const StopTime& a, const StopTime& b, const LocationsGeoJson* locations) {
  if (same_id(a.location_id(), b.location_id())) return true;
  if (same_id(a.location_group_id(), b.location_group_id())) return true;
  if (locations == nullptr || !rules::takes_part(a.location_id()) ||
      !rules::takes_part(b.location_id())) {
    return false;
  }
  const auto box_a = locations->bounds_by_id.find(*a.location_id());
  if (box_a == locations->bounds_by_id.end()) return false;
  const auto box_b = locations->bounds_by_id.find(*b.location_id());
  if (box_b == locations->bounds_by_id.end()) return false;
  return boxes_overlap(box_a->second, box_b->second);
}

}  // namespace

void OverlappingPickupDropOffZoneValidator::validate(RuleContext& ctx) const {
  if (!ctx.thorough_mode()) return;
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  // Most feeds have no flexible stop times at all: a pass in file order says
  // so without touching the trip index.
  std::size_t candidate_count = 0;
  for (const StopTime& stop_time : stop_times.records()) {
    if (is_candidate(stop_time) && ++candidate_count == 2) break;
  }
  if (candidate_count < 2) return;
  const GroupIndex& by_trip = ctx.index().stop_times_by_trip();

  // The candidates of each trip in record order, trips in the order of their
  // first stop time; only trips with two candidates or more are checked.
  std::vector<RowIndex> candidates;
  struct TripCandidates {
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::vector<TripCandidates> items;
  for (const GroupIndex::Group group : by_trip) {
    const std::size_t begin = candidates.size();
    for (const RowIndex i : group.rows) {
      if (is_candidate(stop_times[i])) candidates.push_back(i);
    }
    if (candidates.size() - begin < 2) {
      candidates.resize(begin);
      continue;
    }
    std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(begin), candidates.end());
    items.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(candidates.size())});
  }
  if (items.empty()) return;

  const LocationsGeoJson* locations = ctx.feed().locations ? &*ctx.feed().locations : nullptr;
  ctx.parallel_groups_ordered(items.size(), [&](std::size_t item_index, RuleContext& item) {
    const std::span<const RowIndex> trip(candidates.data() + items[item_index].begin,
                                         items[item_index].end - items[item_index].begin);
    for (std::size_t i = 0; i < trip.size(); ++i) {
      const StopTime& a = stop_times[trip[i]];
      for (std::size_t j = i + 1; j < trip.size(); ++j) {
        const StopTime& b = stop_times[trip[j]];
        if (!same_arrangement(a, b) || !windows_overlap(a, b) || !zones_meet(a, b, locations)) {
          continue;
        }
        item.emit(OverlappingZoneAndPickupDropOffWindow{
            .end_window_1 = *a.end_pickup_drop_off_window(),
            .end_window_2 = *b.end_pickup_drop_off_window(),
            .location_id_1 = rules::takes_part(a.location_id())
                                 ? item.text(a.location_id())
                                 : item.text(a.location_group_id()),
            .location_id_2 = rules::takes_part(b.location_id())
                                 ? item.text(b.location_id())
                                 : item.text(b.location_group_id()),
            .start_window_1 = *a.start_pickup_drop_off_window(),
            .start_window_2 = *b.start_pickup_drop_off_window(),
            .stop_sequence_1 = a.stop_sequence,
            .stop_sequence_2 = b.stop_sequence,
            .trip_id = item.text(a.trip_id)});
      }
    }
  });
}

}  // namespace orvel
