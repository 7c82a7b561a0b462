// The fixed fork-join plan that loads the 32 files of a feed on the worker
// pool: stop_times, shapes, trips, calendar_dates, stops and routes each in a
// branch of its own, beside four groups whose steps run one after another.
//
// Results travel up the tree by position, never in completion order, and the
// notices of the 26 group steps are merged in group order, so nothing the
// plan returns depends on timing.
#pragma once

#include <tuple>

#include "load/load_step.hpp"
#include "model/feed.hpp"

namespace orvel {

// The steps of each group, in the order the group runs them.
using GroupA = std::tuple<TableLoadResult<Agency>, TableLoadResult<Calendar>,
                          TableLoadResult<FareAttribute>, TableLoadResult<FareRule>,
                          TableLoadResult<FareMedia>, TableLoadResult<FareProduct>,
                          TableLoadResult<FareLegRule>>;
using GroupB = std::tuple<TableLoadResult<FareTransferRule>, TableLoadResult<FareLegJoinRule>,
                          TableLoadResult<Area>, TableLoadResult<StopArea>,
                          TableLoadResult<Timeframe>, TableLoadResult<RiderCategory>,
                          TableLoadResult<Frequency>>;
using GroupC = std::tuple<TableLoadResult<Transfer>, TableLoadResult<LocationGroup>,
                          TableLoadResult<LocationGroupStop>, GeoJsonLoadResult,
                          TableLoadResult<BookingRule>, TableLoadResult<Network>>;
using GroupD = std::tuple<TableLoadResult<RouteNetwork>, TableLoadResult<FeedInfo>,
                          TableLoadResult<Attribution>, TableLoadResult<Level>,
                          TableLoadResult<Pathway>, TableLoadResult<Translation>>;

// What the four groups return: one container with the notices of all 26
// steps, merged in group order, and each step's outcome and status (the
// steps' own containers are left empty by the merge).
struct GroupResults {
  NoticeContainer notices;
  GroupA a;
  GroupB b;
  GroupC c;
  GroupD d;
};

// What the root of the plan returns to load_feed. The six branch steps keep
// their own containers; load_feed merges them in its fixed order.
struct PlanResults {
  TableLoadResult<StopTime> stop_times;
  GroupIndex trip_index;
  TableLoadResult<ShapePoint> shapes;
  TableLoadResult<Trip> trips;
  TableLoadResult<CalendarDate> calendar_dates;
  TableLoadResult<Stop> stops;
  TableLoadResult<Route> routes;
  GroupResults groups;
};

// The root of the plan. Runs every step to its end, whatever the outcomes;
// an exception in any step comes out only after every running branch has
// ended (the first side's when both sides of a join threw).
PlanResults load_stop_times_and_rest(const LoadContext& context);

// The same steps one after another on this thread, in the order of the
// feed's files (row parsing inside a step still uses the pool), with their
// results in the same places. An exception in a step leaves at once.
PlanResults load_in_file_order(const LoadContext& context);

}  // namespace orvel

namespace orvel {

// Loads the whole feed from an opened input. Notices go into `notices` in
// both cases: the steps' notices in plan order, then a "missing_required_file"
// notice per absent required file (agency, stops, routes, trips, stop_times).
// Returns the listing error at once (no notice, no step), or the error of the
// first failing file in GtfsFeed field order. An exception in any step leaves
// by exception after every branch has ended, with no step's notices merged.
// The result is the one the steps give one after another in field order,
// each drawing on the input's budget in turn: when the budget ran short
// while the plan ran them side by side, the load is made again that way, on
// this thread, after the budget is set back to where it stood.
// `timing_lines.tables` asks for a timing line per CSV table on standard
// error. `test_hooks` is an internal seam for tests; callers pass none.
InputResult<GtfsFeed> load_feed(const GtfsInput& input, NoticeContainer& notices,
                                ProgressSink* progress, TimingLines timing_lines = {},
                                LoadTestHooks* test_hooks = nullptr);

// A loaded table as it is; an error passed on; an absent file becomes an
// empty table after a "missing_required_file" notice for it.
template <class R>
InputResult<GtfsTable<R>> require_table(StepOutcome<GtfsTable<R>>&& outcome,
                                        std::string_view file_name, NoticeContainer& notices) {
  switch (outcome.index()) {
    case 0:
      return err(std::get<0>(std::move(outcome)));
    case 1:
      push_notice(notices, missing_required_file_notice(file_name));
      return GtfsTable<R>{};
    default:
      return std::get<2>(std::move(outcome));
  }
}

}  // namespace orvel
