#include "rules/stop_times/stop_time_times.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include "notice/notice_kind.hpp"

namespace orvel {

namespace {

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
  if (stop_time.start_pickup_drop_off_window.has_value() ||
      stop_time.end_pickup_drop_off_window.has_value()) {
    return;
  }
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

void MissingTripEdgeValidator::validate(RuleContext& ctx) const {
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  ctx.parallel_groups_ordered(trips.size(), [&](std::size_t g, RuleContext& item) {
    const std::span<const RowIndex> rows = trips.rows(g);
    if (rows.empty()) return;
    // A trip of one stop time has it as both edges, and it is checked twice.
    check_trip_edge_times(item, stop_times[rows.front()], stop_times.row_number(rows.front()));
    check_trip_edge_times(item, stop_times[rows.back()], stop_times.row_number(rows.back()));
  });
}

}  // namespace orvel
