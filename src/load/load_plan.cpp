#include "load/load_plan.hpp"

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "notice/validation_context.hpp"
#include "util/parallel.hpp"

namespace orvel {

namespace {

// Runs both sides with join_both and returns their results, first side first.
template <class A, class B>
auto join(A&& a, B&& b) {
  std::optional<decltype(a())> first;
  std::optional<decltype(b())> second;
  join_both([&] { first.emplace(a()); }, [&] { second.emplace(b()); });
  return std::pair{std::move(*first), std::move(*second)};
}

template <class Step>
struct StepRecord;
template <class R>
struct StepRecord<TableLoadResult<R>> {
  using type = R;
};

// The step that loads one file: a CSV table, or locations.geojson.
template <class Step>
Step load_step(const LoadContext& c) {
  if constexpr (std::is_same_v<Step, GeoJsonLoadResult>) {
    return load_table_locations_geojson(c);
  } else {
    return load_table<typename StepRecord<Step>::type>(c);
  }
}

// Steps of one group run strictly in order on the current thread.
// Braced initialisation evaluates its elements in order.
template <class Group>
struct GroupLoader;
template <class... Steps>
struct GroupLoader<std::tuple<Steps...>> {
  static std::tuple<Steps...> load(const LoadContext& c) {
    return std::tuple<Steps...>{load_step<Steps>(c)...};
  }
};

template <class Group>
Group load_group(const LoadContext& c) {
  return GroupLoader<Group>::load(c);
}

template <class T>
void take_notices(NoticeContainer& into, StepResult<T>& step) {
  merge_notices(into, std::move(step.notices));
  step.notices = NoticeContainer{};
}

template <class Group>
void take_group_notices(NoticeContainer& into, Group& group) {
  std::apply([&](auto&... steps) { (take_notices(into, steps), ...); }, group);
}

// The four groups' results with their steps' notices merged in group order.
GroupResults gather_groups(GroupA a, GroupB b, GroupC c, GroupD d) {
  // No settings are installed here: the container takes this thread's own cap.
  NoticeContainer notices = new_notice_container();
  take_group_notices(notices, a);
  take_group_notices(notices, b);
  take_group_notices(notices, c);
  take_group_notices(notices, d);
  return GroupResults{std::move(notices), std::move(a), std::move(b), std::move(c), std::move(d)};
}

GroupResults load_table_groups(const LoadContext& c) {
  auto [ab, cd] = join(
      [&] {
        return join([&] { return load_group<GroupA>(c); }, [&] { return load_group<GroupB>(c); });
      },
      [&] {
        return join([&] { return load_group<GroupC>(c); }, [&] { return load_group<GroupD>(c); });
      });
  return gather_groups(std::move(ab.first), std::move(ab.second), std::move(cd.first),
                       std::move(cd.second));
}

struct StopsAndRoutes {
  TableLoadResult<Stop> stops;
  TableLoadResult<Route> routes;
};

struct StopsAndRest {
  StopsAndRoutes stops_and_routes;
  GroupResults groups;
};

StopsAndRest load_stops_and_rest(const LoadContext& c) {
  auto [stops_and_routes, groups] = join(
      [&] {
        auto [stops, routes] = join([&] { return load_table<Stop>(c); },
                                    [&] { return load_table<Route>(c); });
        return StopsAndRoutes{std::move(stops), std::move(routes)};
      },
      [&] { return load_table_groups(c); });
  return StopsAndRest{std::move(stops_and_routes), std::move(groups)};
}

struct TripsAndRest {
  TableLoadResult<Trip> trips;
  TableLoadResult<CalendarDate> calendar_dates;
  StopsAndRest rest;
};

TripsAndRest load_trips_and_rest(const LoadContext& c) {
  auto [trips_and_dates, rest] = join(
      [&] {
        return join([&] { return load_table<Trip>(c); },
                    [&] { return load_table<CalendarDate>(c); });
      },
      [&] { return load_stops_and_rest(c); });
  return TripsAndRest{std::move(trips_and_dates.first), std::move(trips_and_dates.second),
                      std::move(rest)};
}

struct ShapesAndRest {
  TableLoadResult<ShapePoint> shapes;
  TripsAndRest rest;
};

ShapesAndRest load_shapes_and_rest(const LoadContext& c) {
  auto [shapes, rest] = join([&] { return load_table<ShapePoint>(c); },
                             [&] { return load_trips_and_rest(c); });
  return ShapesAndRest{std::move(shapes), std::move(rest)};
}

struct StopTimesWithIndex {
  TableLoadResult<StopTime> stop_times;
  GroupIndex trip_index;
};

GroupIndex trip_index_of(const TableLoadResult<StopTime>& stop_times) {
  GroupIndex index;
  if (const auto* table = std::get_if<2>(&stop_times.outcome)) index = build_trip_index(*table);
  return index;
}

// ---- the steps one after another ------------------------------------------------

// The six steps with a branch of their own.
using BranchSteps =
    std::tuple<TableLoadResult<StopTime>, TableLoadResult<ShapePoint>, TableLoadResult<Trip>,
               TableLoadResult<CalendarDate>, TableLoadResult<Stop>, TableLoadResult<Route>>;

template <class Steps>
struct SlotsOf;
template <class... Steps>
struct SlotsOf<std::tuple<Steps...>> {
  using type = std::tuple<std::optional<Steps>...>;
};

// A slot for the result of every step, found by the step's type.
using StepSlots = SlotsOf<decltype(std::tuple_cat(
    std::declval<BranchSteps>(), std::declval<GroupA>(), std::declval<GroupB>(),
    std::declval<GroupC>(), std::declval<GroupD>()))>::type;
static_assert(std::tuple_size_v<StepSlots> == kFeedFileCount, "one slot per file");

template <class Step>
void run_into_slot(StepSlots& slots, const LoadContext& c) {
  std::get<std::optional<Step>>(slots).emplace(load_step<Step>(c));
}

template <class Step>
Step take_slot(StepSlots& slots) {
  return std::move(*std::get<std::optional<Step>>(slots));
}

template <class Group>
Group take_group(StepSlots& slots) {
  return [&]<class... Steps>(std::tuple<Steps...>*) {
    return Group{take_slot<Steps>(slots)...};
  }(static_cast<Group*>(nullptr));
}

}  // namespace

PlanResults load_in_file_order(const LoadContext& c) {
  StepSlots slots;
  // Every file's step in turn, in the order of the feed's files (each file
  // names a slot of its own, and there are as many slots as files, so every
  // slot is filled).
#define ORVEL_RUN_TABLE(E, NAME, MEMBER, R, REQUIRED) run_into_slot<TableLoadResult<R>>(slots, c);
#define ORVEL_RUN_GEOJSON(E, NAME, MEMBER) run_into_slot<GeoJsonLoadResult>(slots, c);
  ORVEL_FEED_FILES(ORVEL_RUN_TABLE, ORVEL_RUN_GEOJSON)
#undef ORVEL_RUN_TABLE
#undef ORVEL_RUN_GEOJSON

  TableLoadResult<StopTime> stop_times = take_slot<TableLoadResult<StopTime>>(slots);
  GroupIndex index = trip_index_of(stop_times);
  return PlanResults{
      std::move(stop_times),
      std::move(index),
      take_slot<TableLoadResult<ShapePoint>>(slots),
      take_slot<TableLoadResult<Trip>>(slots),
      take_slot<TableLoadResult<CalendarDate>>(slots),
      take_slot<TableLoadResult<Stop>>(slots),
      take_slot<TableLoadResult<Route>>(slots),
      gather_groups(take_group<GroupA>(slots), take_group<GroupB>(slots), take_group<GroupC>(slots),
                    take_group<GroupD>(slots)),
  };
}

PlanResults load_stop_times_and_rest(const LoadContext& c) {
  auto [first, rest] = join(
      [&] {
        TableLoadResult<StopTime> stop_times = load_table<StopTime>(c);
        // Built here, on the root's side, while the other branches still load.
        GroupIndex index = trip_index_of(stop_times);
        return StopTimesWithIndex{std::move(stop_times), std::move(index)};
      },
      [&] { return load_shapes_and_rest(c); });
  return PlanResults{
      std::move(first.stop_times),
      std::move(first.trip_index),
      std::move(rest.shapes),
      std::move(rest.rest.trips),
      std::move(rest.rest.calendar_dates),
      std::move(rest.rest.rest.stops_and_routes.stops),
      std::move(rest.rest.rest.stops_and_routes.routes),
      std::move(rest.rest.rest.groups),
  };
}

}  // namespace orvel

namespace orvel {

namespace {

std::uint64_t sum_sizes(const MemberSizeMap& sizes) {
  std::uint64_t total = 0;
  for (const auto& [name, size] : sizes) {
    total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
  }
  return total < 1 ? 1 : total;
}

// An optional file's outcome: its error, or the table (none when absent).
template <class T>
Result<std::optional<T>, GtfsInputError> optional_outcome(StepOutcome<T>&& outcome) {
  switch (outcome.index()) {
    case 0:
      return err(std::get<0>(std::move(outcome)));
    case 1:
      return std::optional<T>{};
    default:
      return std::optional<T>{std::get<2>(std::move(outcome))};
  }
}

// A required file's outcome (see require_table) or an optional file's.
template <bool Required, class T>
auto take_outcome(StepOutcome<T>&& outcome, std::string_view file_name,
                  NoticeContainer& notices) {
  if constexpr (Required) {
    return require_table(std::move(outcome), file_name, notices);
  } else {
    return optional_outcome(std::move(outcome));
  }
}

template <class Step, class Group>
constexpr bool group_has() {
  return []<class... Steps>(std::tuple<Steps...>*) {
    return (std::is_same_v<Step, Steps> || ...);
  }(static_cast<Group*>(nullptr));
}

// Where the plan keeps the step of one file: a branch of its own or a group.
template <class Step>
Step& step_of(PlanResults& plan) {
  if constexpr (std::is_same_v<Step, TableLoadResult<StopTime>>) {
    return plan.stop_times;
  } else if constexpr (std::is_same_v<Step, TableLoadResult<ShapePoint>>) {
    return plan.shapes;
  } else if constexpr (std::is_same_v<Step, TableLoadResult<Trip>>) {
    return plan.trips;
  } else if constexpr (std::is_same_v<Step, TableLoadResult<CalendarDate>>) {
    return plan.calendar_dates;
  } else if constexpr (std::is_same_v<Step, TableLoadResult<Stop>>) {
    return plan.stops;
  } else if constexpr (std::is_same_v<Step, TableLoadResult<Route>>) {
    return plan.routes;
  } else if constexpr (group_has<Step, GroupA>()) {
    return std::get<Step>(plan.groups.a);
  } else if constexpr (group_has<Step, GroupB>()) {
    return std::get<Step>(plan.groups.b);
  } else if constexpr (group_has<Step, GroupC>()) {
    return std::get<Step>(plan.groups.c);
  } else {
    static_assert(group_has<Step, GroupD>(), "every file has a step in the plan");
    return std::get<Step>(plan.groups.d);
  }
}

// The run's budget and ledger as a load found them.
struct BudgetMark {
  std::uint64_t budget = 0;
  std::uint64_t failed_draws = 0;
  std::uint64_t given_back = 0;
};

BudgetMark mark_budget(const GtfsInput& input) {
  BudgetMark mark;
  mark.budget = input.budget->load(std::memory_order_relaxed);
  if (input.ledger) {
    mark.failed_draws = input.ledger->failed_draws.load(std::memory_order_relaxed);
    mark.given_back = input.ledger->given_back.load(std::memory_order_relaxed);
  }
  return mark;
}

// Whether the steps, run side by side since `mark`, gave what they would have
// given one after another in any order. A member's reads, and the counts
// they draw from the budget, follow from its own bytes alone: its per-file
// limit is its own, its readers ask for sizes of their own, and none stops
// early by the timing (a streamed member is read to its end or to its first
// failure). So the budget is the one thing the steps share, and it could
// change a result only by a draw that fails. None could have failed, in any order, when none did
// and the peaks of all the reads (the most each held drawn at once) add up
// to no more than the budget held at `mark`. A read gives back, if at all,
// everything it drew at once, so the peaks add up to every byte drawn: the
// budget's fall since `mark` plus what was given back.
bool no_order_could_differ(const GtfsInput& input, const BudgetMark& mark) {
  if (!input.ledger) return true;  // no reader counted anything: taken as it came
  const BudgetMark now = mark_budget(input);
  return now.failed_draws == mark.failed_draws && now.given_back - mark.given_back <= now.budget;
}

// Fills a fresh context for one load of the feed.
void start_context(LoadContext& context, const GtfsInput& input, MemberSizeMap sizes,
                   ProgressSink* progress, TimingLines timing_lines, LoadTestHooks* test_hooks) {
  context.settings = capture_validation_context();
  context.input = &input;
  context.member_sizes = std::move(sizes);
  context.total_bytes = sum_sizes(context.member_sizes);
  context.string_pool = new_string_pool();
  context.progress = progress;
  context.perf_debug = timing_lines.tables;
  context.test_hooks = test_hooks;
}

}  // namespace

InputResult<GtfsFeed> load_feed(const GtfsInput& input, NoticeContainer& notices,
                                ProgressSink* progress, TimingLines timing_lines,
                                LoadTestHooks* test_hooks) {
  if (progress != nullptr) progress->on_tables_total(kFeedFileCount);

  InputResult<MemberSizeMap> sizes = list_input_sizes(input);
  if (!sizes.ok()) return err(std::move(sizes).error());

  const BudgetMark mark = mark_budget(input);
  std::optional<LoadContext> context;
  context.emplace();
  start_context(*context, input, std::move(sizes).value(), progress, timing_lines, test_hooks);
  std::optional<PlanResults> planned;
  planned.emplace(load_stop_times_and_rest(*context));

  // The result of a load is the one its steps give one after another in the
  // order of the feed's files, each drawing on the budget in turn: a result
  // of the archive alone, whatever the pool and the timing. Side by side the
  // steps give that same result unless the budget ran short, which only a
  // hostile or over-limit archive makes it do; then which draws failed
  // depended on the timing, and the load is made again, the steps in file
  // order on this thread, with the budget as it stood before the first load
  // (whose notices, tables and strings are dropped unseen). Its timing lines
  // and progress events come a second time.
  if (!no_order_could_differ(input, mark)) {
    MemberSizeMap listed = std::move(context->member_sizes);
    planned.reset();
    context.reset();
    input.budget->store(mark.budget, std::memory_order_relaxed);
    context.emplace();
    start_context(*context, input, std::move(listed), progress, timing_lines, test_hooks);
    planned.emplace(load_in_file_order(*context));
  }
  PlanResults& plan = *planned;

  // Every step's notices reach the caller before any result is examined.
  merge_notices(notices, std::move(plan.stop_times.notices));
  merge_notices(notices, std::move(plan.shapes.notices));
  merge_notices(notices, std::move(plan.trips.notices));
  merge_notices(notices, std::move(plan.calendar_dates.notices));
  merge_notices(notices, std::move(plan.stops.notices));
  merge_notices(notices, std::move(plan.routes.notices));
  merge_notices(notices, std::move(plan.groups.notices));

  GtfsFeed feed;
#define ORVEL_STATUS(E, NAME, MEMBER, R, REQUIRED) \
  feed.file_status.set(FeedFile::E, step_of<TableLoadResult<R>>(plan).status);
#define ORVEL_GEOJSON_STATUS(E, NAME, MEMBER) \
  feed.file_status.set(FeedFile::E, step_of<GeoJsonLoadResult>(plan).status);
  ORVEL_FEED_FILES(ORVEL_STATUS, ORVEL_GEOJSON_STATUS)
#undef ORVEL_STATUS
#undef ORVEL_GEOJSON_STATUS

  // The walk in field order decides which error wins and which
  // "missing_required_file" notices are pushed before it.
#define ORVEL_TAKE(MEMBER, STEP, NAME, REQUIRED)                                  \
  {                                                                               \
    auto table = take_outcome<REQUIRED>(std::move(STEP.outcome), NAME, notices);  \
    if (!table.ok()) return err(std::move(table).error());                        \
    feed.MEMBER = std::move(table).value();                                       \
  }
#define ORVEL_TAKE_TABLE(E, NAME, MEMBER, R, REQUIRED) \
  ORVEL_TAKE(MEMBER, step_of<TableLoadResult<R>>(plan), NAME, REQUIRED)
#define ORVEL_TAKE_GEOJSON(E, NAME, MEMBER) \
  ORVEL_TAKE(MEMBER, step_of<GeoJsonLoadResult>(plan), NAME, false)
  ORVEL_FEED_FILES(ORVEL_TAKE_TABLE, ORVEL_TAKE_GEOJSON)
#undef ORVEL_TAKE_TABLE
#undef ORVEL_TAKE_GEOJSON
#undef ORVEL_TAKE

  feed.trip_index = std::move(plan.trip_index);
  feed.string_pool = std::move(context->string_pool);
  // Loading is over: from here on the pool is only read, without locks.
  feed.string_pool->freeze();
  return feed;
}

}  // namespace orvel
