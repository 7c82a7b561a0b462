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

// Whether B overlaps A, where B comes after A in start order and starts
// before A ends: unless B begins at the very stop time where A ends.
bool overlaps_after_start(const BlockTripSpan& a, const BlockTripSpan& b) noexcept {
  return !(a.last_arrival == b.first_arrival && a.last_departure == b.first_departure);
}

// The number of notices of one block whose spans are `sorted` by start, then
// end, without building them: pairs (i, j), i < j, where j starts before i
// ends, overlaps it, and both services share a day. When the pairs that
// start in time are few (against spans times services) they are walked as
// the notices are; otherwise they are counted per service by binary search
// in the positions of each service's spans, and the pairs that merely touch
// are counted likewise and taken off: n * s * log n for n spans of s
// services, however many pairs overlap.
std::uint64_t count_block_overlaps(std::span<const BlockTripSpan* const> sorted,
                                   FirstCommonDays& first_common_day) {
  const std::size_t n = sorted.size();
  // hi[i]: the first position after i whose span starts at or after i's end.
  std::vector<std::uint32_t> hi(n);
  std::uint64_t candidates = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const GtfsTime end = sorted[i]->end();
    const auto it = std::partition_point(sorted.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         sorted.end(),
                                         [&](const BlockTripSpan* b) { return b->start() < end; });
    hi[i] = static_cast<std::uint32_t>(it - sorted.begin());
    candidates += hi[i] - i - 1;
  }
  // The block's services, numbered in order of first appearance.
  std::vector<StringId> services;
  std::vector<std::uint32_t> service_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto found = std::find(services.begin(), services.end(), sorted[i]->service_id);
    service_of[i] = static_cast<std::uint32_t>(found - services.begin());
    if (found == services.end()) services.push_back(sorted[i]->service_id);
  }
  const std::size_t s_count = services.size();

  std::uint64_t count = 0;
  if (candidates <= 4 * static_cast<std::uint64_t>(n) * s_count) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < hi[i]; ++j) {
        if (overlaps_after_start(*sorted[i], *sorted[j]) &&
            first_common_day(sorted[i]->service_id, sorted[j]->service_id)) {
          ++count;
        }
      }
    }
    return count;
  }

  // Whether two services share a day, by their numbers.
  std::vector<std::uint8_t> common(s_count * s_count);
  for (std::size_t a = 0; a < s_count; ++a) {
    for (std::size_t b = a; b < s_count; ++b) {
      const bool shared = first_common_day(services[a], services[b]).has_value();
      common[a * s_count + b] = common[b * s_count + a] = shared ? 1 : 0;
    }
  }
  // Positions of each service's spans, ascending; and the spans by service,
  // first arrival, first departure, position, to find those that begin
  // exactly where a span ends.
  std::vector<std::vector<std::uint32_t>> positions(s_count);
  struct Start {
    std::uint32_t service;
    GtfsTime arrival;
    GtfsTime departure;
    std::uint32_t position;
    auto operator<=>(const Start&) const = default;
  };
  std::vector<Start> starts(n);
  for (std::size_t j = 0; j < n; ++j) {
    positions[service_of[j]].push_back(static_cast<std::uint32_t>(j));
    starts[j] = Start{service_of[j], sorted[j]->first_arrival, sorted[j]->first_departure,
                      static_cast<std::uint32_t>(j)};
  }
  std::sort(starts.begin(), starts.end());
  for (std::size_t i = 0; i < n; ++i) {
    const BlockTripSpan& a = *sorted[i];
    const auto first = static_cast<std::uint32_t>(i + 1);
    const std::uint32_t last = hi[i];
    if (first >= last) continue;
    for (std::size_t s = 0; s < s_count; ++s) {
      if (common[service_of[i] * s_count + s] == 0) continue;
      const std::vector<std::uint32_t>& p = positions[s];
      count += static_cast<std::uint64_t>(std::lower_bound(p.begin(), p.end(), last) -
                                          std::lower_bound(p.begin(), p.end(), first));
      const auto svc = static_cast<std::uint32_t>(s);
      const auto touching_from = std::lower_bound(
          starts.begin(), starts.end(), Start{svc, a.last_arrival, a.last_departure, first});
      const auto touching_to = std::lower_bound(
          starts.begin(), starts.end(), Start{svc, a.last_arrival, a.last_departure, last});
      count -= static_cast<std::uint64_t>(touching_to - touching_from);
    }
  }
  return count;
}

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
    // Once the notices before this block fill the cap, the block's are only
    // counted.
    using Overlap = BlockTripsWithOverlappingStopTimes;
    if (!notice_would_be_kept(out.notices(), Overlap::kind.code, Overlap::kind.severity)) {
      count_dropped_notice(out.notices(), Overlap::kind.code, Overlap::kind.severity,
                           count_block_overlaps(sorted, first_common_day));
      return;
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const BlockTripSpan& a = *sorted[i];
      // Spans after A start no earlier than A; the first one that starts at
      // or after A's end, and all after it, do not overlap A.
      for (std::size_t j = i + 1; j < sorted.size() && sorted[j]->start() < a.end(); ++j) {
        const BlockTripSpan& b = *sorted[j];
        if (!overlaps_after_start(a, b)) continue;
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
