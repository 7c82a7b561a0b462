#include "rules/feed/referential_integrity.hpp"

#include <initializer_list>
#include <optional>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

ValidationNotice notice_foreign_key_violation(std::string_view child_filename,
                                              std::string_view child_field_name,
                                              std::string_view parent_filename,
                                              std::string_view parent_field_name,
                                              std::string_view field_value,
                                              std::uint64_t csv_row_number) {
  ValidationNotice notice =
      new_notice("foreign_key_violation", NoticeSeverity::Error,
                 std::string("missing referenced id ").append(field_value));
  notice.csv_row_number = csv_row_number;
  set_notice_field_order(notice, {"childFieldName", "childFilename", "csvRowNumber", "fieldValue",
                                  "parentFieldName", "parentFilename"});
  insert_context_str(notice, "childFilename", child_filename);
  insert_context_str(notice, "childFieldName", child_field_name);
  insert_context_str(notice, "parentFilename", parent_filename);
  insert_context_str(notice, "parentFieldName", parent_field_name);
  insert_context_str(notice, "fieldValue", field_value);
  return notice;
}

namespace {

struct UnlocatedForeignKeyViolation {
  static constexpr NoticeKindInfo kind{"foreign_key_violation", NoticeSeverity::Error};
  Field<"childFieldName", std::string_view> child_field_name;
  Field<"childFilename", std::string_view> child_filename;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldValue", std::string_view> field_value;
  Field<"parentFieldName", std::string_view> parent_field_name;
  Field<"parentFilename", std::string_view> parent_filename;
  MessageArg<std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

}  // namespace

ValidationNotice notice_unlocated_foreign_key_violation(std::string_view message,
                                                        std::string_view child_filename,
                                                        std::string_view child_field_name,
                                                        std::string_view parent_filename,
                                                        std::string_view parent_field_name,
                                                        std::string_view field_value,
                                                        std::uint64_t csv_row_number) {
  return make_notice(UnlocatedForeignKeyViolation{.child_field_name = child_field_name,
                                                  .child_filename = child_filename,
                                                  .csv_row_number = csv_row_number,
                                                  .field_value = field_value,
                                                  .parent_field_name = parent_field_name,
                                                  .parent_filename = parent_filename,
                                                  .text = message});
}

namespace {

using IdSet = boost::unordered_flat_set<StringId>;

// A child column: a required (`id`) or optional (`opt`) identifier member.
template <class R>
struct ColumnRef {
  StringId R::*id = nullptr;
  std::optional<StringId> R::*opt = nullptr;

  ColumnRef(StringId R::*m) : id(m) {}                // NOLINT: implicit by design
  ColumnRef(std::optional<StringId> R::*m) : opt(m) {}  // NOLINT: implicit by design

  StringId value(const R& record) const noexcept {
    if (id != nullptr) return record.*id;
    const std::optional<StringId>& v = record.*opt;
    return v ? *v : 0;
  }
};

template <class R>
void add_column(IdSet& set, const GtfsTable<R>& table, ColumnRef<R> column) {
  for (const R& record : table.records) {
    const StringId id = column.value(record);
    if (id != 0) set.insert(id);
  }
}

template <class R>
void add_column(IdSet& set, const std::optional<GtfsTable<R>>& table, ColumnRef<R> column) {
  if (table) add_column(set, *table, column);
}

// One check of a child table: column, parent, the parent's id set, and the
// check's own condition. `thorough_only` checks also need thorough mode,
// which is read for every record.
template <class R>
struct Check {
  std::string_view child_field;
  ColumnRef<R> column;
  std::string_view parent_file;
  std::string_view parent_field;
  const IdSet* set;
  bool enabled;
  bool thorough_only = false;
};

class Checker {
 public:
  Checker(const GtfsFeed& feed, NoticeContainer& notices) : feed_(feed), notices_(notices) {}

  template <class R>
  void visit(std::string_view child_file, const GtfsTable<R>& table, bool gate,
             std::initializer_list<Check<R>> checks) {
    if (!gate) return;
    for (std::size_t i = 0; i < table.records.size(); ++i) {
      const R& record = table.records[i];
      const std::uint64_t row = table.row_number(i);
      for (const Check<R>& check : checks) {
        if (!check.enabled) continue;
        if (check.thorough_only && !current_thorough_mode()) continue;
        const StringId id = check.column.value(record);
        if (id == 0 || check.set->contains(id)) continue;
        push_notice(notices_, notice_foreign_key_violation(child_file, check.child_field,
                                                           check.parent_file, check.parent_field,
                                                           rules::resolve(feed_, id), row));
      }
    }
  }

  template <class R>
  void visit(std::string_view child_file, const std::optional<GtfsTable<R>>& table, bool gate,
             std::initializer_list<Check<R>> checks) {
    if (table) visit(child_file, *table, gate, checks);
  }

 private:
  const GtfsFeed& feed_;
  NoticeContainer& notices_;
};

}  // namespace

void ReferentialIntegrityValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  const auto err = [&](FeedFile file) { return file_has_errors(feed, file); };
  const bool agency_err = err(FeedFile::Agency);
  const bool stops_err = err(FeedFile::Stops);
  const bool routes_err = err(FeedFile::Routes);
  const bool trips_err = err(FeedFile::Trips);
  const bool stop_times_err = err(FeedFile::StopTimes);
  const bool shapes_err = err(FeedFile::Shapes);
  const bool networks_err = err(FeedFile::Networks);
  const bool areas_err = err(FeedFile::Areas);
  const bool fare_media_err = err(FeedFile::FareMedia);
  const bool fare_products_err = err(FeedFile::FareProducts);
  const bool rider_categories_err = err(FeedFile::RiderCategories);
  const bool timeframes_err = err(FeedFile::Timeframes);
  const bool fare_leg_rules_err = err(FeedFile::FareLegRules);
  const bool fare_transfer_rules_err = err(FeedFile::FareTransferRules);
  const bool stop_areas_err = err(FeedFile::StopAreas);
  const bool fare_leg_join_rules_err = err(FeedFile::FareLegJoinRules);
  const bool location_groups_err = err(FeedFile::LocationGroups);
  const bool location_group_stops_err = err(FeedFile::LocationGroupStops);
  const bool booking_rules_err = err(FeedFile::BookingRules);
  const bool transfers_err = err(FeedFile::Transfers);
  const bool route_networks_err = err(FeedFile::RouteNetworks);
  const bool fare_rules_err = err(FeedFile::FareRules);
  const bool fare_attributes_err = err(FeedFile::FareAttributes);
  const bool levels_err = err(FeedFile::Levels);
  const bool pathways_err = err(FeedFile::Pathways);
  const bool frequencies_err = err(FeedFile::Frequencies);
  const bool attributions_err = err(FeedFile::Attributions);
  const bool stops_absent = feed.file_status.find("stops.txt") == TableLoadStatus::Absent;

  // Leg groups are usable only when every fare_leg_rules row names both a
  // leg group and a fare product.
  bool leg_groups_usable = !fare_leg_rules_err;
  if (leg_groups_usable && feed.fare_leg_rules) {
    for (const FareLegRule& rule : feed.fare_leg_rules->records) {
      if (!rules::takes_part(rule.leg_group_id) || rule.fare_product_id == 0) {
        leg_groups_usable = false;
        break;
      }
    }
  }

  IdSet stop_ids, trip_ids, route_ids, shape_ids, network_ids, area_ids, fare_media_ids,
      fare_product_ids, rider_category_ids, timeframe_group_ids, leg_group_ids,
      location_group_ids, booking_rule_ids, fare_ids, zone_ids, agency_ids, level_ids;
  if (!stops_err) add_column<Stop>(stop_ids, feed.stops, &Stop::stop_id);
  if (!trips_err) add_column<Trip>(trip_ids, feed.trips, &Trip::trip_id);
  if (!routes_err) add_column<Route>(route_ids, feed.routes, &Route::route_id);
  if (!shapes_err) add_column<ShapePoint>(shape_ids, feed.shapes, &ShapePoint::shape_id);
  if (!(routes_err && networks_err)) {
    add_column<Route>(network_ids, feed.routes, &Route::network_id);
    add_column<Network>(network_ids, feed.networks, &Network::network_id);
  }
  if (!areas_err) add_column<Area>(area_ids, feed.areas, &Area::area_id);
  if (!fare_media_err) {
    add_column<FareMedia>(fare_media_ids, feed.fare_media, &FareMedia::fare_media_id);
  }
  if (!fare_products_err) {
    add_column<FareProduct>(fare_product_ids, feed.fare_products, &FareProduct::fare_product_id);
  }
  if (!rider_categories_err) {
    add_column<RiderCategory>(rider_category_ids, feed.rider_categories,
                              &RiderCategory::rider_category_id);
  }
  if (!timeframes_err) {
    add_column<Timeframe>(timeframe_group_ids, feed.timeframes, &Timeframe::timeframe_group_id);
  }
  if (leg_groups_usable) {
    add_column<FareLegRule>(leg_group_ids, feed.fare_leg_rules, &FareLegRule::leg_group_id);
  }
  if (!location_groups_err) {
    add_column<LocationGroup>(location_group_ids, feed.location_groups,
                              &LocationGroup::location_group_id);
  }
  if (!booking_rules_err) {
    add_column<BookingRule>(booking_rule_ids, feed.booking_rules, &BookingRule::booking_rule_id);
  }
  if (!fare_attributes_err) {
    add_column<FareAttribute>(fare_ids, feed.fare_attributes, &FareAttribute::fare_id);
  }
  if (!stops_err) add_column<Stop>(zone_ids, feed.stops, &Stop::zone_id);
  if (!agency_err) add_column<Agency>(agency_ids, feed.agency, &Agency::agency_id);
  if (!levels_err) add_column<Level>(level_ids, feed.levels, &Level::level_id);
  const bool levels_usable = feed.levels.has_value() && !levels_err;

  Checker c(feed, notices);
  c.visit<StopTime>(
      "stop_times.txt", feed.stop_times, !stop_times_err,
      {{"trip_id", &StopTime::trip_id, "trips.txt", "trip_id", &trip_ids, !trips_err},
       {"stop_id", &StopTime::stop_id, "stops.txt", "stop_id", &stop_ids,
        !stops_err || stops_absent},
       {"location_group_id", &StopTime::location_group_id, "location_groups.txt",
        "location_group_id", &location_group_ids, !location_groups_err},
       {"pickup_booking_rule_id", &StopTime::pickup_booking_rule_id, "booking_rules.txt",
        "booking_rule_id", &booking_rule_ids, !booking_rules_err},
       {"drop_off_booking_rule_id", &StopTime::drop_off_booking_rule_id, "booking_rules.txt",
        "booking_rule_id", &booking_rule_ids, !booking_rules_err}});
  c.visit<Trip>("trips.txt", feed.trips, !trips_err,
                {{"route_id", &Trip::route_id, "routes.txt", "route_id", &route_ids, !routes_err},
                 {"shape_id", &Trip::shape_id, "shapes.txt", "shape_id", &shape_ids,
                  !shapes_err}});
  c.visit<Route>(
      "routes.txt", feed.routes, !agency_err && !routes_err,
      {{"agency_id", &Route::agency_id, "agency.txt", "agency_id", &agency_ids, true}});
  c.visit<Stop>("stops.txt", feed.stops, !stops_err,
                {{"parent_station", &Stop::parent_station, "stops.txt", "stop_id", &stop_ids, true},
                 {"level_id", &Stop::level_id, "levels.txt", "level_id", &level_ids,
                  levels_usable}});
  c.visit<FareProduct>(
      "fare_products.txt", feed.fare_products, !fare_products_err,
      {{"fare_media_id", &FareProduct::fare_media_id, "fare_media.txt", "fare_media_id",
        &fare_media_ids, !fare_media_err},
       {"rider_category_id", &FareProduct::rider_category_id, "rider_categories.txt",
        "rider_category_id", &rider_category_ids, !rider_categories_err}});
  c.visit<FareLegRule>(
      "fare_leg_rules.txt", feed.fare_leg_rules, leg_groups_usable,
      {{"fare_product_id", &FareLegRule::fare_product_id, "fare_products.txt", "fare_product_id",
        &fare_product_ids, !fare_products_err},
       {"from_area_id", &FareLegRule::from_area_id, "areas.txt", "area_id", &area_ids,
        !areas_err},
       {"to_area_id", &FareLegRule::to_area_id, "areas.txt", "area_id", &area_ids, !areas_err},
       {"from_timeframe_group_id", &FareLegRule::from_timeframe_group_id, "timeframes.txt",
        "timeframe_group_id", &timeframe_group_ids, !timeframes_err},
       {"to_timeframe_group_id", &FareLegRule::to_timeframe_group_id, "timeframes.txt",
        "timeframe_group_id", &timeframe_group_ids, !timeframes_err}});
  c.visit<FareTransferRule>(
      "fare_transfer_rules.txt", feed.fare_transfer_rules, !fare_transfer_rules_err,
      {{"from_leg_group_id", &FareTransferRule::from_leg_group_id, "fare_leg_rules.txt",
        "leg_group_id", &leg_group_ids, leg_groups_usable},
       {"to_leg_group_id", &FareTransferRule::to_leg_group_id, "fare_leg_rules.txt",
        "leg_group_id", &leg_group_ids, leg_groups_usable},
       {"fare_product_id", &FareTransferRule::fare_product_id, "fare_products.txt",
        "fare_product_id", &fare_product_ids, !fare_products_err}});
  c.visit<StopArea>(
      "stop_areas.txt", feed.stop_areas, !stop_areas_err,
      {{"area_id", &StopArea::area_id, "areas.txt", "area_id", &area_ids, !areas_err},
       {"stop_id", &StopArea::stop_id, "stops.txt", "stop_id", &stop_ids, !stops_err}});
  c.visit<FareLegJoinRule>(
      "fare_leg_join_rules.txt", feed.fare_leg_join_rules, !fare_leg_join_rules_err,
      {{"from_stop_id", &FareLegJoinRule::from_stop_id, "stops.txt", "stop_id", &stop_ids,
        !stops_err},
       {"to_stop_id", &FareLegJoinRule::to_stop_id, "stops.txt", "stop_id", &stop_ids,
        !stops_err},
       {"from_area_id", &FareLegJoinRule::from_area_id, "areas.txt", "area_id", &area_ids,
        !areas_err, true},
       {"to_area_id", &FareLegJoinRule::to_area_id, "areas.txt", "area_id", &area_ids, !areas_err,
        true}});
  c.visit<RouteNetwork>(
      "route_networks.txt", feed.route_networks, !route_networks_err,
      {{"route_id", &RouteNetwork::route_id, "routes.txt", "route_id", &route_ids, !routes_err},
       {"network_id", &RouteNetwork::network_id, "networks.txt", "network_id", &network_ids,
        !networks_err && !network_ids.empty()}});
  c.visit<LocationGroupStop>(
      "location_group_stops.txt", feed.location_group_stops, !location_group_stops_err,
      {{"location_group_id", &LocationGroupStop::location_group_id, "location_groups.txt",
        "location_group_id", &location_group_ids, !location_groups_err},
       {"stop_id", &LocationGroupStop::stop_id, "stops.txt", "stop_id", &stop_ids, !stops_err}});
  c.visit<Transfer>(
      "transfers.txt", feed.transfers, !transfers_err,
      {{"from_stop_id", &Transfer::from_stop_id, "stops.txt", "stop_id", &stop_ids, !stops_err},
       {"to_stop_id", &Transfer::to_stop_id, "stops.txt", "stop_id", &stop_ids, !stops_err},
       {"from_route_id", &Transfer::from_route_id, "routes.txt", "route_id", &route_ids,
        !routes_err},
       {"to_route_id", &Transfer::to_route_id, "routes.txt", "route_id", &route_ids, !routes_err},
       {"from_trip_id", &Transfer::from_trip_id, "trips.txt", "trip_id", &trip_ids, !trips_err},
       {"to_trip_id", &Transfer::to_trip_id, "trips.txt", "trip_id", &trip_ids, !trips_err}});
  c.visit<FareRule>(
      "fare_rules.txt", feed.fare_rules, !fare_rules_err,
      {{"fare_id", &FareRule::fare_id, "fare_attributes.txt", "fare_id", &fare_ids,
        !fare_attributes_err},
       {"route_id", &FareRule::route_id, "routes.txt", "route_id", &route_ids, !routes_err},
       {"origin_id", &FareRule::origin_id, "stops.txt", "zone_id", &zone_ids, !stops_err},
       {"destination_id", &FareRule::destination_id, "stops.txt", "zone_id", &zone_ids,
        !stops_err},
       {"contains_id", &FareRule::contains_id, "stops.txt", "zone_id", &zone_ids, !stops_err}});
  c.visit<FareAttribute>("fare_attributes.txt", feed.fare_attributes, !fare_attributes_err,
                         {{"agency_id", &FareAttribute::agency_id, "agency.txt", "agency_id",
                           &agency_ids, !agency_err}});
  c.visit<Frequency>(
      "frequencies.txt", feed.frequencies, !frequencies_err && !trips_err,
      {{"trip_id", &Frequency::trip_id, "trips.txt", "trip_id", &trip_ids, true}});
  c.visit<Pathway>(
      "pathways.txt", feed.pathways, !pathways_err && !stops_err,
      {{"from_stop_id", &Pathway::from_stop_id, "stops.txt", "stop_id", &stop_ids, true},
       {"to_stop_id", &Pathway::to_stop_id, "stops.txt", "stop_id", &stop_ids, true}});
  c.visit<Attribution>(
      "attributions.txt", feed.attributions, !attributions_err,
      {{"agency_id", &Attribution::agency_id, "agency.txt", "agency_id", &agency_ids,
        !agency_err},
       {"route_id", &Attribution::route_id, "routes.txt", "route_id", &route_ids, !routes_err},
       {"trip_id", &Attribution::trip_id, "trips.txt", "trip_id", &trip_ids, !trips_err}});
}

}  // namespace orvel
