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

GroupResults load_table_groups(const LoadContext& c) {
  auto [ab, cd] = join(
      [&] {
        return join([&] { return load_group<GroupA>(c); }, [&] { return load_group<GroupB>(c); });
      },
      [&] {
        return join([&] { return load_group<GroupC>(c); }, [&] { return load_group<GroupD>(c); });
      });
  auto& [a, b] = ab;
  auto& [cc, d] = cd;

  // No settings are installed here: the container takes this worker's own cap.
  NoticeContainer notices = new_notice_container();
  take_group_notices(notices, a);
  take_group_notices(notices, b);
  take_group_notices(notices, cc);
  take_group_notices(notices, d);

  return GroupResults{std::move(notices), std::move(a), std::move(b), std::move(cc), std::move(d)};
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

}  // namespace

PlanResults load_stop_times_and_rest(const LoadContext& c) {
  auto [first, rest] = join(
      [&] {
        TableLoadResult<StopTime> stop_times = load_table<StopTime>(c);
        // Built here, on the root's side, while the other branches still load.
        GroupIndex index;
        if (const auto* table = std::get_if<2>(&stop_times.outcome)) index = build_trip_index(*table);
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

}  // namespace

InputResult<GtfsFeed> load_feed(const GtfsInput& input, NoticeContainer& notices,
                                ProgressSink* progress, TimingLines timing_lines,
                                LoadTestHooks* test_hooks) {
  if (progress != nullptr) progress->on_tables_total(kFeedFileCount);

  InputResult<MemberSizeMap> sizes = list_input_sizes(input);
  if (!sizes.ok()) return err(std::move(sizes).error());

  LoadContext context;
  context.settings = capture_validation_context();
  context.input = &input;
  context.member_sizes = std::move(sizes).value();
  context.total_bytes = sum_sizes(context.member_sizes);
  context.string_pool = new_string_pool();
  context.progress = progress;
  context.perf_debug = timing_lines.tables;
  context.test_hooks = test_hooks;

  PlanResults plan = load_stop_times_and_rest(context);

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
  feed.string_pool = std::move(context.string_pool);
  // Loading is over: from here on the pool is only read, without locks.
  feed.string_pool->freeze();
  return feed;
}

}  // namespace orvel
