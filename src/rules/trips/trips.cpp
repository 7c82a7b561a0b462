#include "rules/trips/trips.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct UnusedTrip {
  static constexpr NoticeKindInfo kind{"unused_trip", NoticeSeverity::Warning,
                                       "trip is not referenced in stop_times"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"tripId", std::string_view> trip_id;
};

struct UnusableTrip {
  static constexpr NoticeKindInfo kind{
      "unusable_trip", NoticeSeverity::Warning,
      "trip must have at least two stop_times entries to be usable"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"tripId", std::string_view> trip_id;
};

struct TripHeadsignMatchesIntermediateStop {
  static constexpr NoticeKindInfo kind{
      "trip_headsign_matches_intermediate_stop", NoticeSeverity::Info,
      "trip_headsign matches an intermediate stop rather than the final stop"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"tripId", std::string_view> trip_id;
  Field<"tripHeadsign", std::string_view> trip_headsign;
  Field<"stopId1", std::string_view> stop_id1;
  Field<"stopSequence", std::uint32_t> stop_sequence;
  Field<"stopId2", std::string_view> stop_id2;
};

}  // namespace

void TripUsageValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Trips) || ctx.file_has_errors(FeedFile::StopTimes)) return;
  // The trip index holds every non-empty trip_id of stop_times.txt.
  const GroupIndex& stop_times_by_trip = ctx.index().stop_times_by_trip();
  // A trip_id repeated in trips.txt is judged once, on its first row.
  boost::unordered_flat_set<StringId> seen;
  for (const auto& [i, trip, row] : ctx.table<Trip>()) {
    if (trip.trip_id == 0 || !seen.insert(trip.trip_id).second) continue;
    if (stop_times_by_trip.contains(trip.trip_id)) continue;
    ctx.emit(UnusedTrip{.csv_row_number = row, .trip_id = ctx.text(trip.trip_id)});
  }
}

void TripUsabilityValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Trips) || ctx.file_has_errors(FeedFile::StopTimes)) return;
  const GroupIndex& stop_times_by_trip = ctx.index().stop_times_by_trip();
  // Every row is judged, a repeated trip_id once per row.
  for (const auto& [i, trip, row] : ctx.table<Trip>()) {
    if (trip.trip_id == 0 || stop_times_by_trip.find(trip.trip_id).size() > 1) continue;
    ctx.emit(UnusableTrip{.csv_row_number = row, .trip_id = ctx.text(trip.trip_id)});
  }
}

void TripServiceIdForeignKeyValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Trips) || ctx.file_has_errors(FeedFile::Calendar) ||
      ctx.file_has_errors(FeedFile::CalendarDates)) {
    return;
  }
  const TableView<Trip> trips = ctx.table<Trip>();
  if (!rules::header_has_column_ci(trips.headers(), "service_id")) return;
  // The services either calendar file defines; empty when neither is there.
  boost::unordered_flat_set<StringId> services;
  for (const Calendar& row : ctx.table<Calendar>().records()) {
    if (row.service_id != 0) services.insert(row.service_id);
  }
  for (const CalendarDate& row : ctx.table<CalendarDate>().records()) {
    if (row.service_id != 0) services.insert(row.service_id);
  }
  for (const auto& [i, trip, row] : trips) {
    if (trip.service_id == 0 || services.contains(trip.service_id)) continue;
    ctx.push(notice_unlocated_foreign_key_violation(
        "missing referenced service_id in calendar.txt or calendar_dates.txt", "trips.txt",
        "service_id", "calendar.txt or calendar_dates.txt", "service_id",
        ctx.text(trip.service_id), row));
  }
}

void TripHeadsignMatchesIntermediateStopValidator::validate(RuleContext& ctx) const {
  const TableView<Trip> trips = ctx.table<Trip>();
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  const TableView<Stop> stops = ctx.table<Stop>();
  const GroupIndex& stop_times_by_trip = ctx.index().stop_times_by_trip();
  if (trips.empty() || stop_times_by_trip.empty()) return;
  // Every stop is indexed, an empty stop_id too, so that a stop time without
  // a stop_id finds a stop whose stop_id is empty.
  const IdIndex stop_by_id = id_index_last(ctx.feed().stops, &Stop::stop_id, KeepEmptyId::Yes);
  if (stop_by_id.empty()) return;

  // Trips are independent: each is walked on the pool, and the notices come
  // out in trips.txt order.
  ctx.parallel_groups_ordered(trips.size(), [&](std::size_t t, RuleContext& item) {
    const Trip& trip = trips[row_index(t)];
    if (!trip.trip_headsign.has_value()) return;
    const std::string_view headsign = *trip.trip_headsign;
    if (headsign.empty()) return;
    const std::span<const RowIndex> rows = stop_times_by_trip.find(trip.trip_id);
    if (rows.size() < 2) return;
    const StringId last_stop_id = stop_times[rows.back()].stop_id;
    // A loop trip ends where it starts; its headsign may well name its first
    // stop. Only this trip is left out.
    if (stop_times[rows.front()].stop_id == last_stop_id) return;
    for (const RowIndex st : rows.first(rows.size() - 1)) {
      const StopTime& stop_time = stop_times[st];
      const std::optional<RowIndex> stop = stop_by_id.find(stop_time.stop_id);
      if (!stop || !stops[*stop].stop_name.has_value()) continue;
      const std::string_view stop_name = *stops[*stop].stop_name;
      if (!rules::ascii_iequals(stop_name, headsign)) continue;
      item.emit(TripHeadsignMatchesIntermediateStop{
          .csv_row_number = trips.row_number(row_index(t)),
          .trip_id = item.text(trip.trip_id),
          .trip_headsign = headsign,
          .stop_id1 = item.text(stop_time.stop_id),
          .stop_sequence = stop_time.stop_sequence,
          .stop_id2 = item.text(last_stop_id)});
    }
  });
}

}  // namespace orvel
