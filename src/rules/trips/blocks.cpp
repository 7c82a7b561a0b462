#include "rules/trips/blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"
#include "rules/service_dates.hpp"

namespace orvel {

namespace {

struct BlockTripsWithOverlappingStopTimes {
  static constexpr NoticeKindInfo kind{"block_trips_with_overlapping_stop_times",
                                       NoticeSeverity::Error,
                                       "trips in the same block have overlapping stop times"};
  Field<"blockId", std::string_view> block_id;
  Field<"csvRowNumberA", std::uint64_t> csv_row_number_a;
  Field<"csvRowNumberB", std::uint64_t> csv_row_number_b;
  Field<"intersection", std::string> intersection;
  Field<"serviceIdA", std::string_view> service_id_a;
  Field<"serviceIdB", std::string_view> service_id_b;
  Field<"tripIdA", std::string_view> trip_id_a;
  Field<"tripIdB", std::string_view> trip_id_b;
};

struct InconsistentRouteTypeForBlockId {
  static constexpr NoticeKindInfo kind{"inconsistent_route_type_for_block_id",
                                       NoticeSeverity::Warning,
                                       "a block contains trips with different route modes"};
  Field<"blockId", std::string_view> block_id;
  Field<"routeIds", std::string> route_ids;
  Field<"routeTypes", std::string> route_types;
};

// A trip of a block from its first to its last stop time.
struct BlockTripSpan {
  std::uint64_t row = 0;  // in trips.txt
  StringId block_id = 0;
  StringId trip_id = 0;
  StringId service_id = 0;
  GtfsTime first_arrival;
  GtfsTime first_departure;
  GtfsTime last_arrival;
  GtfsTime last_departure;

  GtfsTime start() const noexcept { return first_arrival; }
  GtfsTime end() const noexcept { return last_departure; }
};

// The service days, built on first use and then only read: a feed whose
// blocks never overlap needs none. Blocks are judged on several threads.
class SharedServiceDays {
 public:
  explicit SharedServiceDays(const RuleContext& ctx) : ctx_(&ctx) {}

  const ServiceDateTable& get() {
    std::call_once(built_, [&] {
      table_ = ServiceDateTable::build(ctx_->table<Calendar>(), ctx_->table<CalendarDate>(),
                                       ServiceDatePolicy::block_dates());
    });
    return *table_;
  }

 private:
  const RuleContext* ctx_;
  std::once_flag built_;
  std::optional<ServiceDateTable> table_;
};

// The first day two services both run, per unordered pair, computed when a
// pair is first met within one block.
class FirstCommonDays {
 public:
  explicit FirstCommonDays(SharedServiceDays& days) : days_(&days) {}

  std::optional<std::int64_t> operator()(StringId a, StringId b) {
    const std::pair<StringId, StringId> key = a < b ? std::pair(a, b) : std::pair(b, a);
    const auto [it, added] = memo_.try_emplace(key);
    if (added) it->second = compute(a, b);
    return it->second;
  }

 private:
  std::optional<std::int64_t> compute(StringId a, StringId b) {
    const ServiceDateTable& dates = days_->get();
    const std::optional<std::size_t> sa = dates.find(a);
    const std::optional<std::size_t> sb = dates.find(b);
    if (!sa || !sb) return std::nullopt;
    return dates.first_common_day(*sa, *sb);
  }

  SharedServiceDays* days_;
  boost::unordered_flat_map<std::pair<StringId, StringId>, std::optional<std::int64_t>> memo_;
};

}  // namespace

void BlockTripsWithOverlappingStopTimesValidator::validate(RuleContext& ctx) const {
  const TableView<Trip> trips = ctx.table<Trip>();
  const TableView<StopTime> stop_times = ctx.table<StopTime>();
  if (trips.empty() || stop_times.empty()) return;
  const GroupIndex& stop_times_by_trip = ctx.index().stop_times_by_trip();

  // One span per trips row of a block whose first and last stop times both
  // have an arrival and a departure.
  std::vector<BlockTripSpan> spans;
  for (const auto& [i, trip, row] : trips) {
    if (!rules::takes_part(trip.block_id) || trip.trip_id == 0 || trip.service_id == 0) continue;
    const std::span<const RowIndex> rows = stop_times_by_trip.find(trip.trip_id);
    if (rows.empty()) continue;
    const StopTime& first = stop_times[rows.front()];
    const StopTime& last = stop_times[rows.back()];
    if (!first.arrival_time.has_value() || !first.departure_time.has_value() ||
        !last.arrival_time.has_value() || !last.departure_time.has_value()) {
      continue;
    }
    spans.push_back(BlockTripSpan{row, *trip.block_id, trip.trip_id, trip.service_id,
                                  *first.arrival_time, *first.departure_time, *last.arrival_time,
                                  *last.departure_time});
  }
  if (spans.empty()) return;

  // Blocks in the byte order of their texts; each block's spans by start,
  // then end, equal ones in trips.txt order.
  const GroupIndex blocks = GroupIndex::build(
      spans.size(), [&](std::size_t s) { return std::optional<StringId>(spans[s].block_id); });
  std::vector<std::uint32_t> block_order(blocks.size());
  for (std::uint32_t b = 0; b < block_order.size(); ++b) block_order[b] = b;
  std::sort(block_order.begin(), block_order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return ctx.text(blocks.key(a)) < ctx.text(blocks.key(b));
  });

  // Each block is judged on its own, its notices merged in block order.
  std::vector<std::uint32_t> shared_blocks;
  for (const std::uint32_t b : block_order) {
    if (blocks.rows(b).size() >= 2) shared_blocks.push_back(b);
  }
  SharedServiceDays service_days(ctx);
  ctx.parallel_groups_ordered(shared_blocks.size(), [&](std::size_t item, RuleContext& out) {
    const std::span<const RowIndex> members = blocks.rows(shared_blocks[item]);
    std::vector<const BlockTripSpan*> sorted;
    sorted.reserve(members.size());
    for (const RowIndex s : members) sorted.push_back(&spans[index_of(s)]);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BlockTripSpan* x, const BlockTripSpan* y) {
                       if (x->start() != y->start()) return x->start() < y->start();
                       return x->end() < y->end();
                     });
    FirstCommonDays first_common_day(service_days);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const BlockTripSpan& a = *sorted[i];
      // Spans after A start no earlier than A; the first one that starts at
      // or after A's end, and all after it, do not overlap A.
      for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->start() < a.end(); ++j) {
        const BlockTripSpan& b = *sorted[j];
        // B begins at the very stop time where A ends.
        if (a.last_arrival == b.first_arrival && a.last_departure == b.first_departure) continue;
        const std::optional<std::int64_t> day = first_common_day(a.service_id, b.service_id);
        if (!day) continue;
        out.emit(BlockTripsWithOverlappingStopTimes{.block_id = out.text(a.block_id),
                                                    .csv_row_number_a = a.row,
                                                    .csv_row_number_b = b.row,
                                                    .intersection = fmt_compact_day(*day),
                                                    .service_id_a = out.text(a.service_id),
                                                    .service_id_b = out.text(b.service_id),
                                                    .trip_id_a = out.text(a.trip_id),
                                                    .trip_id_b = out.text(b.trip_id)});
      }
    }
  });
}

void InconsistentRouteTypeForBlockIdValidator::validate(RuleContext& ctx) const {
  // route_id -> route type number; extended and unknown types are left out,
  // and a later row with such a type does not erase an earlier number.
  boost::unordered_flat_map<StringId, std::int32_t> type_of_route;
  for (const Route& route : ctx.table<Route>().records()) {
    const std::optional<std::int32_t> number = rules::basic_route_type_number(route.route_type);
    if (number) type_of_route.insert_or_assign(route.route_id, *number);
  }
  const TableView<Trip> trips = ctx.table<Trip>();
  if (trips.empty() || type_of_route.empty()) return;

  // The trips of each block whose route has a number, blocks in the order
  // of their first such trip.
  const GroupIndex blocks = GroupIndex::build(trips.size(), [&](std::size_t i) {
    const Trip& trip = trips[row_index(i)];
    return rules::takes_part(trip.block_id) && type_of_route.contains(trip.route_id)
               ? std::optional<StringId>(*trip.block_id)
               : std::nullopt;
  });
  std::vector<std::int32_t> types;
  std::vector<StringId> routes;
  boost::unordered_flat_set<StringId> seen_routes;
  for (const auto& [block_id, rows] : blocks) {
    types.clear();
    for (const RowIndex i : rows) {
      const std::int32_t type = type_of_route.find(trips[i].route_id)->second;
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    if (types.size() < 2) continue;
    routes.clear();
    seen_routes.clear();
    for (const RowIndex i : rows) {
      if (seen_routes.insert(trips[i].route_id).second) routes.push_back(trips[i].route_id);
    }
    std::string route_ids;
    for (const StringId route_id : routes) {
      if (!route_ids.empty()) route_ids += ", ";
      route_ids += ctx.text(route_id);
    }
    ctx.emit(InconsistentRouteTypeForBlockId{
        .block_id = ctx.text(block_id),
        .route_ids = std::move(route_ids),
        .route_types = fmt::format("{}", fmt::join(types, ", "))});
  }
}

}  // namespace orvel
