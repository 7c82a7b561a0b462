#include "load/load_plan.hpp"

#include <optional>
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

// Steps of one group run strictly in order on the current thread.
// Braced initialisation evaluates its elements in order.
GroupA load_table_group_a(const LoadContext& c) {
  return GroupA{
      load_table<Agency>(c, "agency.txt"),
      load_table<Calendar>(c, "calendar.txt"),
      load_table<FareAttribute>(c, "fare_attributes.txt"),
      load_table<FareRule>(c, "fare_rules.txt"),
      load_table<FareMedia>(c, "fare_media.txt"),
      load_table<FareProduct>(c, "fare_products.txt"),
      load_table<FareLegRule>(c, "fare_leg_rules.txt"),
  };
}

GroupB load_table_group_b(const LoadContext& c) {
  return GroupB{
      load_table<FareTransferRule>(c, "fare_transfer_rules.txt"),
      load_table<FareLegJoinRule>(c, "fare_leg_join_rules.txt"),
      load_table<Area>(c, "areas.txt"),
      load_table<StopArea>(c, "stop_areas.txt"),
      load_table<Timeframe>(c, "timeframes.txt"),
      load_table<RiderCategory>(c, "rider_categories.txt"),
      load_table<Frequency>(c, "frequencies.txt"),
  };
}

GroupC load_table_group_c(const LoadContext& c) {
  return GroupC{
      load_table<Transfer>(c, "transfers.txt"),
      load_table<LocationGroup>(c, "location_groups.txt"),
      load_table<LocationGroupStop>(c, "location_group_stops.txt"),
      load_table_locations_geojson(c),
      load_table<BookingRule>(c, "booking_rules.txt"),
      load_table<Network>(c, "networks.txt"),
  };
}

GroupD load_table_group_d(const LoadContext& c) {
  return GroupD{
      load_table<RouteNetwork>(c, "route_networks.txt"),
      load_table<FeedInfo>(c, "feed_info.txt"),
      load_table<Attribution>(c, "attributions.txt"),
      load_table<Level>(c, "levels.txt"),
      load_table<Pathway>(c, "pathways.txt"),
      load_table<Translation>(c, "translations.txt"),
  };
}

template <class T>
void take_notices(NoticeContainer& into, StepResult<T>& step) {
  merge_notices(into, std::move(step.notices));
  step.notices = NoticeContainer{};
}

GroupResults load_table_groups(const LoadContext& c) {
  auto [ab, cd] = join(
      [&] { return join([&] { return load_table_group_a(c); }, [&] { return load_table_group_b(c); }); },
      [&] { return join([&] { return load_table_group_c(c); }, [&] { return load_table_group_d(c); }); });
  auto& [a, b] = ab;
  auto& [cc, d] = cd;

  // No settings are installed here: the container takes this worker's own cap.
  NoticeContainer notices = new_notice_container();
  take_notices(notices, a.agency);
  take_notices(notices, a.calendar);
  take_notices(notices, a.fare_attributes);
  take_notices(notices, a.fare_rules);
  take_notices(notices, a.fare_media);
  take_notices(notices, a.fare_products);
  take_notices(notices, a.fare_leg_rules);
  take_notices(notices, b.fare_transfer_rules);
  take_notices(notices, b.fare_leg_join_rules);
  take_notices(notices, b.areas);
  take_notices(notices, b.stop_areas);
  take_notices(notices, b.timeframes);
  take_notices(notices, b.rider_categories);
  take_notices(notices, b.frequencies);
  take_notices(notices, cc.transfers);
  take_notices(notices, cc.location_groups);
  take_notices(notices, cc.location_group_stops);
  take_notices(notices, cc.locations);
  take_notices(notices, cc.booking_rules);
  take_notices(notices, cc.networks);
  take_notices(notices, d.route_networks);
  take_notices(notices, d.feed_info);
  take_notices(notices, d.attributions);
  take_notices(notices, d.levels);
  take_notices(notices, d.pathways);
  take_notices(notices, d.translations);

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
        auto [stops, routes] = join([&] { return load_table<Stop>(c, "stops.txt"); },
                                    [&] { return load_table<Route>(c, "routes.txt"); });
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
        return join([&] { return load_table<Trip>(c, "trips.txt"); },
                    [&] { return load_table<CalendarDate>(c, "calendar_dates.txt"); });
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
  auto [shapes, rest] = join([&] { return load_table<ShapePoint>(c, "shapes.txt"); },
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
        TableLoadResult<StopTime> stop_times = load_table<StopTime>(c, "stop_times.txt");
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

}  // namespace

InputResult<GtfsFeed> load_feed(const GtfsInput& input, NoticeContainer& notices,
                                ProgressSink* progress, LoadTestHooks* test_hooks) {
  if (progress != nullptr) progress->on_tables_total(kFeedFileCount);

  const bool perf_debug = perf_debug_requested();

  InputResult<MemberSizeMap> sizes = list_input_sizes(input);
  if (!sizes.ok()) return err(std::move(sizes).error());

  LoadContext context;
  context.settings = capture_validation_context();
  context.input = &input;
  context.member_sizes = std::move(sizes).value();
  context.total_bytes = sum_sizes(context.member_sizes);
  context.string_pool = new_string_pool();
  context.progress = progress;
  context.perf_debug = perf_debug;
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

  GroupResults& g = plan.groups;
  GtfsFeed feed;
  feed.file_status.set(FeedFile::Agency, g.a.agency.status);
  feed.file_status.set(FeedFile::Stops, plan.stops.status);
  feed.file_status.set(FeedFile::Routes, plan.routes.status);
  feed.file_status.set(FeedFile::Trips, plan.trips.status);
  feed.file_status.set(FeedFile::StopTimes, plan.stop_times.status);
  feed.file_status.set(FeedFile::Calendar, g.a.calendar.status);
  feed.file_status.set(FeedFile::CalendarDates, plan.calendar_dates.status);
  feed.file_status.set(FeedFile::FareAttributes, g.a.fare_attributes.status);
  feed.file_status.set(FeedFile::FareRules, g.a.fare_rules.status);
  feed.file_status.set(FeedFile::FareMedia, g.a.fare_media.status);
  feed.file_status.set(FeedFile::FareProducts, g.a.fare_products.status);
  feed.file_status.set(FeedFile::FareLegRules, g.a.fare_leg_rules.status);
  feed.file_status.set(FeedFile::FareTransferRules, g.b.fare_transfer_rules.status);
  feed.file_status.set(FeedFile::FareLegJoinRules, g.b.fare_leg_join_rules.status);
  feed.file_status.set(FeedFile::Areas, g.b.areas.status);
  feed.file_status.set(FeedFile::StopAreas, g.b.stop_areas.status);
  feed.file_status.set(FeedFile::Timeframes, g.b.timeframes.status);
  feed.file_status.set(FeedFile::RiderCategories, g.b.rider_categories.status);
  feed.file_status.set(FeedFile::Shapes, plan.shapes.status);
  feed.file_status.set(FeedFile::Frequencies, g.b.frequencies.status);
  feed.file_status.set(FeedFile::Transfers, g.c.transfers.status);
  feed.file_status.set(FeedFile::LocationGroups, g.c.location_groups.status);
  feed.file_status.set(FeedFile::LocationGroupStops, g.c.location_group_stops.status);
  feed.file_status.set(FeedFile::Locations, g.c.locations.status);
  feed.file_status.set(FeedFile::BookingRules, g.c.booking_rules.status);
  feed.file_status.set(FeedFile::Networks, g.c.networks.status);
  feed.file_status.set(FeedFile::RouteNetworks, g.d.route_networks.status);
  feed.file_status.set(FeedFile::FeedInfo, g.d.feed_info.status);
  feed.file_status.set(FeedFile::Attributions, g.d.attributions.status);
  feed.file_status.set(FeedFile::Levels, g.d.levels.status);
  feed.file_status.set(FeedFile::Pathways, g.d.pathways.status);
  feed.file_status.set(FeedFile::Translations, g.d.translations.status);

  // The walk in field order decides which error wins and which
  // "missing_required_file" notices are pushed before it.
#define ORVEL_REQUIRED(field, step, name)                                          \
  {                                                                                \
    auto table = require_table(std::move(step.outcome), name, notices);            \
    if (!table.ok()) return err(std::move(table).error());                         \
    feed.field = std::move(table).value();                                         \
  }
#define ORVEL_OPTIONAL(field, step)                                                \
  {                                                                                \
    auto table = optional_outcome(std::move(step.outcome));                        \
    if (!table.ok()) return err(std::move(table).error());                         \
    feed.field = std::move(table).value();                                         \
  }

  ORVEL_REQUIRED(agency, g.a.agency, "agency.txt")
  ORVEL_REQUIRED(stops, plan.stops, "stops.txt")
  ORVEL_REQUIRED(routes, plan.routes, "routes.txt")
  ORVEL_REQUIRED(trips, plan.trips, "trips.txt")
  ORVEL_REQUIRED(stop_times, plan.stop_times, "stop_times.txt")
  ORVEL_OPTIONAL(calendar, g.a.calendar)
  ORVEL_OPTIONAL(calendar_dates, plan.calendar_dates)
  ORVEL_OPTIONAL(fare_attributes, g.a.fare_attributes)
  ORVEL_OPTIONAL(fare_rules, g.a.fare_rules)
  ORVEL_OPTIONAL(fare_media, g.a.fare_media)
  ORVEL_OPTIONAL(fare_products, g.a.fare_products)
  ORVEL_OPTIONAL(fare_leg_rules, g.a.fare_leg_rules)
  ORVEL_OPTIONAL(fare_transfer_rules, g.b.fare_transfer_rules)
  ORVEL_OPTIONAL(fare_leg_join_rules, g.b.fare_leg_join_rules)
  ORVEL_OPTIONAL(areas, g.b.areas)
  ORVEL_OPTIONAL(stop_areas, g.b.stop_areas)
  ORVEL_OPTIONAL(timeframes, g.b.timeframes)
  ORVEL_OPTIONAL(rider_categories, g.b.rider_categories)
  ORVEL_OPTIONAL(shapes, plan.shapes)
  ORVEL_OPTIONAL(frequencies, g.b.frequencies)
  ORVEL_OPTIONAL(transfers, g.c.transfers)
  ORVEL_OPTIONAL(location_groups, g.c.location_groups)
  ORVEL_OPTIONAL(location_group_stops, g.c.location_group_stops)
  ORVEL_OPTIONAL(locations, g.c.locations)
  ORVEL_OPTIONAL(booking_rules, g.c.booking_rules)
  ORVEL_OPTIONAL(networks, g.c.networks)
  ORVEL_OPTIONAL(route_networks, g.d.route_networks)
  ORVEL_OPTIONAL(feed_info, g.d.feed_info)
  ORVEL_OPTIONAL(attributions, g.d.attributions)
  ORVEL_OPTIONAL(levels, g.d.levels)
  ORVEL_OPTIONAL(pathways, g.d.pathways)
  ORVEL_OPTIONAL(translations, g.d.translations)

#undef ORVEL_REQUIRED
#undef ORVEL_OPTIONAL

  feed.trip_index = std::move(plan.trip_index);
  feed.string_pool = std::move(context.string_pool);
  // Loading is over: from here on the pool is only read, without locks.
  feed.string_pool->freeze();
  return feed;
}

}  // namespace orvel
