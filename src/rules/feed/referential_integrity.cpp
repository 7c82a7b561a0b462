/*
 * Checks that identifiers in child tables name an existing record of their parent table, emitting
 * foreign_key_violation for each dangling reference; two builders of that notice are also
 * provided. The validator first notes which files loaded with errors, and from that decides
 * whether each child table is visited and which of its checks are enabled. A visit collects the
 * enabled checks and resolves each parent either to an index from the feed's indexes or to a set
 * built locally. It then walks the rows in file order, skipping ids of 0 (no value) and emitting
 * one notice per id the parent lacks. The order of the visit calls fixes the order of the notices.
 */
#include "rules/feed/referential_integrity.hpp"

#include <initializer_list>
#include <optional>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

// Builds the same ForeignKeyViolation kind that visit emits, so both paths produce notices of one
// shape.
ValidationNotice notice_foreign_key_violation(std::string_view child_filename,
                                              std::string_view child_field_name,
                                              std::string_view parent_filename,
                                              std::string_view parent_field_name,
                                              std::string_view field_value,
                                              std::uint64_t csv_row_number) {
  return make_notice(ForeignKeyViolation{.child_field_name = child_field_name,
                                         .child_filename = child_filename,
                                         .row = csv_row_number,
                                         .field_value = field_value,
                                         .parent_field_name = parent_field_name,
                                         .parent_filename = parent_filename});
}

namespace {

// Shares the "foreign_key_violation" code and severity with ForeignKeyViolation, but carries the
// row as an ordinary field keyed "csvRowNumber". It also takes its message from the caller instead
// of building one from the fields.
struct UnlocatedForeignKeyViolation {
  static constexpr NoticeKindInfo kind{"foreign_key_violation", NoticeSeverity::Error};
  Field<"childFieldName", std::string_view> child_field_name;
  Field<"childFilename", std::string_view> child_filename;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldValue", std::string_view> field_value;
  Field<"parentFieldName", std::string_view> parent_field_name;
  Field<"parentFilename", std::string_view> parent_filename;
  MessageArg<std::string_view> text;
  // The caller's text is returned as is, so the six fields never shape the message.
  std::string message() const { return std::string(text.value); }
};

}  // namespace

// The message and the row are passed through unchanged into the notice.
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

// A child column: a required (`id`) or optional (`opt`, `compact`) identifier
// member, or the accessor of an optional identifier (`get`).
template <class R>
struct ColumnRef {
  using Getter = const CompactOptional<StringId>& (R::*)() const noexcept;

  // Exactly one of these four pointers is set, by whichever constructor matched the member's type.
  StringId R::*id = nullptr;
  std::optional<StringId> R::*opt = nullptr;
  CompactOptional<StringId> R::*compact = nullptr;
  Getter get = nullptr;

  // These constructors are implicit so that a Check's brace list can take a plain member pointer,
  // and its type picks the kind of column.
  ColumnRef(StringId R::*m) : id(m) {}                    // NOLINT: implicit by design
  ColumnRef(std::optional<StringId> R::*m) : opt(m) {}    // NOLINT: implicit by design
  ColumnRef(CompactOptional<StringId> R::*m) : compact(m) {}  // NOLINT: implicit by design
  ColumnRef(Getter m) : get(m) {}                         // NOLINT: implicit by design

  // Tests the pointers in the order id, compact, get, opt, and maps an absent optional to 0. For
  // example, a StopTime without location_group_id yields 0, and visit skips that check for the
  // row.
  StringId value(const R& record) const noexcept {
    if (id != nullptr) return record.*id;
    if (compact != nullptr) return (record.*compact).value_or(0);
    if (get != nullptr) return (record.*get)().value_or(0);
    // Reached only when `opt` is the pointer that was set.
    const std::optional<StringId>& v = record.*opt;
    return v ? *v : 0;
  }
};

// The ids a child column may name: the feed's index of one parent column
// (built only when a check needs it), or a set built here for a parent made
// of two columns.
struct ParentIds {
  // Parent file named in the notice.
  std::string_view file;
  // Exactly one of `index` and `set` is non-null. The index is fetched through this function only
  // when an enabled check needs it.
  const IdIndex& (*index)(const FeedIndexes&) = nullptr;
  const IdSet* set = nullptr;
};

// R is deduced from the member pointer, which gives the parent file. The captureless lambda
// converts to the function pointer and asks FeedIndexes for the index of that column.
template <auto Member>
ParentIds ids_of() {
  using R = typename detail::MemberRecord<decltype(Member)>::type;
  return ParentIds{feed_file_name(feed_file_of<R>),
                   [](const FeedIndexes& index) -> const IdIndex& { return index.first<Member>(); },
                   nullptr};
}

// Stores a pointer only, so the set must outlive every visit that uses it; network_ids lives for
// the whole of validate.
ParentIds ids_in(std::string_view file, const IdSet& set) { return ParentIds{file, nullptr, &set}; }

// One check of a child table: column, parent, and the check's own
// condition. `thorough_only` checks also need thorough mode.
template <class R>
struct Check {
  std::string_view child_field;
  ColumnRef<R> column;
  std::string_view parent_field;
  ParentIds parent;
  // The check's own condition, mostly that the parent file loaded without errors; false drops the
  // check entirely.
  bool enabled;
  // When true, the check also needs ctx.thorough_mode().
  bool thorough_only = false;
};

// Checks every record of R's table, when `gate` holds, against the enabled
// checks: records in file order, the checks of a record in the given order.
template <class R>
void visit(RuleContext& ctx, bool gate, std::initializer_list<Check<R>> checks) {
  const TableView<R> table = ctx.table<R>();
  // A failed gate or an empty child table returns before any parent index is requested.
  if (!gate || table.empty()) return;
  struct Active {
    const Check<R>* check;
    const IdIndex* index;
  };
  // The enabled checks are filtered once per table, not once per record, and each parent index is
  // fetched here once.
  std::vector<Active> active;
  active.reserve(checks.size());
  for (const Check<R>& check : checks) {
    if (!check.enabled || (check.thorough_only && !ctx.thorough_mode())) continue;
    active.push_back(
        {&check, check.parent.index != nullptr ? &check.parent.index(ctx.index()) : nullptr});
  }
  const std::string_view child_file = feed_file_name(feed_file_of<R>);
  for (const auto& [i, record, row] : table) {
    for (const Active& a : active) {
      const StringId id = a.check->column.value(record);
      // An id of 0 stands for an empty value, so blank optional columns never raise a violation.
      if (id == 0) continue;
      // Looks the id up in the feed's index, or in the local set when the parent has no index.
      if (a.index != nullptr ? a.index->contains(id) : a.check->parent.set->contains(id)) continue;
      // The offending identifier is reported as text through ctx.text(id).
      ctx.emit(ForeignKeyViolation{.child_field_name = a.check->child_field,
                                   .child_filename = child_file,
                                   .row = row,
                                   .field_value = ctx.text(id),
                                   .parent_field_name = a.check->parent_field,
                                   .parent_filename = a.check->parent.file});
    }
  }
}

}  // namespace

void ReferentialIntegrityValidator::validate(RuleContext& ctx) const {
  // Each flag below answers whether that file loaded with errors; these flags drive both the gates
  // and the enabled conditions.
  const auto err = [&](FeedFile file) { return ctx.file_has_errors(file); };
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
  // This flag lets stop_times.stop_id be checked when stops.txt is absent, whatever stops_err
  // reports.
  const bool stops_absent =
      ctx.feed().file_status.find(FeedFile::Stops) == TableLoadStatus::Absent;

  // Leg groups are usable only when every fare_leg_rules row names both a
  // leg group and a fare product.
  bool leg_groups_usable = !fare_leg_rules_err;
  // Stops at the first row lacking a leg group or a fare product. For example, in 3 rows where
  // only the second has no leg_group_id, the loop breaks there with false. An empty table leaves
  // the flag true.
  if (leg_groups_usable) {
    for (const FareLegRule& rule : ctx.table<FareLegRule>().records()) {
      if (!rules::takes_part(rule.leg_group_id) || rule.fare_product_id == 0) {
        leg_groups_usable = false;
        break;
      }
    }
  }

  // Every parent below is checked only when its own file is usable (the
  // checks' conditions say so), so the feed's indexes of the parent columns
  // serve, except for networks, whose ids come from two files.
  IdSet network_ids;
  // Network ids may come from routes.network_id as well as from networks.txt, so both are merged
  // into one set. The set stays empty only when both files have errors.
  if (!(routes_err && networks_err)) {
    for (const Route& route : ctx.table<Route>().records()) {
      if (rules::takes_part(route.network_id)) network_ids.insert(*route.network_id);
    }
    for (const Network& network : ctx.table<Network>().records()) {
      if (network.network_id != 0) network_ids.insert(network.network_id);
    }
  }
  // Unlike other parents, levels must also be present; otherwise stops.level_id is not checked at
  // all.
  const bool levels_usable = ctx.table<Level>().present() && !levels_err;

  // These only describe the parents; no index is built until visit fetches it for an enabled
  // check.
  const ParentIds stop_ids = ids_of<&Stop::stop_id>();
  const ParentIds trip_ids = ids_of<&Trip::trip_id>();
  const ParentIds route_ids = ids_of<&Route::route_id>();
  const ParentIds area_ids = ids_of<&Area::area_id>();
  const ParentIds fare_product_ids = ids_of<&FareProduct::fare_product_id>();
  const ParentIds timeframe_group_ids = ids_of<&Timeframe::timeframe_group_id>();
  const ParentIds leg_group_ids = ids_of<&FareLegRule::leg_group_id>();
  const ParentIds location_group_ids = ids_of<&LocationGroup::location_group_id>();
  const ParentIds booking_rule_ids = ids_of<&BookingRule::booking_rule_id>();
  const ParentIds zone_ids = ids_of<&Stop::zone_id>();
  const ParentIds agency_ids = ids_of<&Agency::agency_id>();

  // All five stop_times references are checked in one pass over stop_times.
  visit<StopTime>(
      ctx, !stop_times_err,
      {{"trip_id", &StopTime::trip_id, "trip_id", trip_ids, !trips_err},
       {"stop_id", &StopTime::stop_id, "stop_id", stop_ids, !stops_err || stops_absent},
       {"location_group_id", &StopTime::location_group_id, "location_group_id",
        location_group_ids, !location_groups_err},
       {"pickup_booking_rule_id", &StopTime::pickup_booking_rule_id, "booking_rule_id",
        booking_rule_ids, !booking_rules_err},
       {"drop_off_booking_rule_id", &StopTime::drop_off_booking_rule_id, "booking_rule_id",
        booking_rule_ids, !booking_rules_err}});
  visit<Trip>(ctx, !trips_err,
              {{"route_id", &Trip::route_id, "route_id", route_ids, !routes_err},
               {"shape_id", &Trip::shape_id, "shape_id", ids_of<&ShapePoint::shape_id>(),
                !shapes_err}});
  // Both agency.txt and routes.txt must be free of errors before route agency_id is checked.
  visit<Route>(ctx, !agency_err && !routes_err,
               {{"agency_id", &Route::agency_id, "agency_id", agency_ids, true}});
  // parent_station refers to stops.txt itself, so the gate alone decides it.
  visit<Stop>(ctx, !stops_err,
              {{"parent_station", &Stop::parent_station, "stop_id", stop_ids, true},
               {"level_id", &Stop::level_id, "level_id", ids_of<&Level::level_id>(),
                levels_usable}});
  visit<FareProduct>(
      ctx, !fare_products_err,
      {{"fare_media_id", &FareProduct::fare_media_id, "fare_media_id",
        ids_of<&FareMedia::fare_media_id>(), !fare_media_err},
       {"rider_category_id", &FareProduct::rider_category_id, "rider_category_id",
        ids_of<&RiderCategory::rider_category_id>(), !rider_categories_err}});
  // Gated by leg_groups_usable, which already requires fare_leg_rules.txt to be free of errors,
  // and also requires every row to name a leg group and a fare product.
  visit<FareLegRule>(
      ctx, leg_groups_usable,
      {{"fare_product_id", &FareLegRule::fare_product_id, "fare_product_id", fare_product_ids,
        !fare_products_err},
       {"from_area_id", &FareLegRule::from_area_id, "area_id", area_ids, !areas_err},
       {"to_area_id", &FareLegRule::to_area_id, "area_id", area_ids, !areas_err},
       {"from_timeframe_group_id", &FareLegRule::from_timeframe_group_id, "timeframe_group_id",
        timeframe_group_ids, !timeframes_err},
       {"to_timeframe_group_id", &FareLegRule::to_timeframe_group_id, "timeframe_group_id",
        timeframe_group_ids, !timeframes_err}});
  // Leg group references are checked only against leg groups that every fare_leg_rules row
  // defines.
  visit<FareTransferRule>(
      ctx, !fare_transfer_rules_err,
      {{"from_leg_group_id", &FareTransferRule::from_leg_group_id, "leg_group_id",
        leg_group_ids, leg_groups_usable},
       {"to_leg_group_id", &FareTransferRule::to_leg_group_id, "leg_group_id", leg_group_ids,
        leg_groups_usable},
       {"fare_product_id", &FareTransferRule::fare_product_id, "fare_product_id",
        fare_product_ids, !fare_products_err}});
  visit<StopArea>(ctx, !stop_areas_err,
                  {{"area_id", &StopArea::area_id, "area_id", area_ids, !areas_err},
                   {"stop_id", &StopArea::stop_id, "stop_id", stop_ids, !stops_err}});
  // The area references here run only in thorough mode; the stop references run in every mode.
  visit<FareLegJoinRule>(
      ctx, !fare_leg_join_rules_err,
      {{"from_stop_id", &FareLegJoinRule::from_stop_id, "stop_id", stop_ids, !stops_err},
       {"to_stop_id", &FareLegJoinRule::to_stop_id, "stop_id", stop_ids, !stops_err},
       {"from_area_id", &FareLegJoinRule::from_area_id, "area_id", area_ids, !areas_err, true},
       {"to_area_id", &FareLegJoinRule::to_area_id, "area_id", area_ids, !areas_err, true}});
  // Uses the merged network set. An empty set disables the check, so no network_id is flagged when
  // no ids were gathered.
  visit<RouteNetwork>(
      ctx, !route_networks_err,
      {{"route_id", &RouteNetwork::route_id, "route_id", route_ids, !routes_err},
       {"network_id", &RouteNetwork::network_id, "network_id",
        ids_in(feed_file_name(FeedFile::Networks), network_ids),
        !networks_err && !network_ids.empty()}});
  visit<LocationGroupStop>(
      ctx, !location_group_stops_err,
      {{"location_group_id", &LocationGroupStop::location_group_id, "location_group_id",
        location_group_ids, !location_groups_err},
       {"stop_id", &LocationGroupStop::stop_id, "stop_id", stop_ids, !stops_err}});
  visit<Transfer>(ctx, !transfers_err,
                  {{"from_stop_id", &Transfer::from_stop_id, "stop_id", stop_ids, !stops_err},
                   {"to_stop_id", &Transfer::to_stop_id, "stop_id", stop_ids, !stops_err},
                   {"from_route_id", &Transfer::from_route_id, "route_id", route_ids, !routes_err},
                   {"to_route_id", &Transfer::to_route_id, "route_id", route_ids, !routes_err},
                   {"from_trip_id", &Transfer::from_trip_id, "trip_id", trip_ids, !trips_err},
                   {"to_trip_id", &Transfer::to_trip_id, "trip_id", trip_ids, !trips_err}});
  // Zone references are checked against stops.zone_id, so a zone counts as existing only if some
  // stop names it.
  visit<FareRule>(
      ctx, !fare_rules_err,
      {{"fare_id", &FareRule::fare_id, "fare_id", ids_of<&FareAttribute::fare_id>(),
        !fare_attributes_err},
       {"route_id", &FareRule::route_id, "route_id", route_ids, !routes_err},
       {"origin_id", &FareRule::origin_id, "zone_id", zone_ids, !stops_err},
       {"destination_id", &FareRule::destination_id, "zone_id", zone_ids, !stops_err},
       {"contains_id", &FareRule::contains_id, "zone_id", zone_ids, !stops_err}});
  visit<FareAttribute>(
      ctx, !fare_attributes_err,
      {{"agency_id", &FareAttribute::agency_id, "agency_id", agency_ids, !agency_err}});
  // frequencies.txt is visited only when trips.txt is also free of errors, so the check itself is
  // always enabled.
  visit<Frequency>(ctx, !frequencies_err && !trips_err,
                   {{"trip_id", &Frequency::trip_id, "trip_id", trip_ids, true}});
  // Pathways need a stops.txt without errors through the gate, so both stop checks are always
  // enabled.
  visit<Pathway>(ctx, !pathways_err && !stops_err,
                 {{"from_stop_id", &Pathway::from_stop_id, "stop_id", stop_ids, true},
                  {"to_stop_id", &Pathway::to_stop_id, "stop_id", stop_ids, true}});
  // Each attribution reference is checked against its own parent, enabled only when that parent
  // file is free of errors.
  visit<Attribution>(
      ctx, !attributions_err,
      {{"agency_id", &Attribution::agency_id, "agency_id", agency_ids, !agency_err},
       {"route_id", &Attribution::route_id, "route_id", route_ids, !routes_err},
       {"trip_id", &Attribution::trip_id, "trip_id", trip_ids, !trips_err}});
}

}  // namespace orvel
