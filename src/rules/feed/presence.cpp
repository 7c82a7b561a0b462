/*
 * Five validators check that a feed has the files and content it needs: calendar.txt or
 * calendar_dates.txt, stops.txt (or locations.geojson), records in the core tables, non-empty
 * required columns, and feed_info.txt. Each one reads the feed from the rule context, pushes its
 * notices into the context's container, and returns early once its condition holds. The two
 * content checks run only in thorough mode. Required columns are checked from tables of column
 * descriptions. Each description holds a member pointer to either an identifier or an inline text,
 * and a template walks every record of a table against the list; an optional table that was not
 * loaded is skipped.
 */
#include "rules/feed/presence.hpp"

#include <initializer_list>

#include "checks/csv_validation.hpp"
#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

// One error is raised only when neither calendar table was loaded; either table alone is enough.
void CalendarPresenceValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (feed.calendar || feed.calendar_dates) return;
  push_notice(notices, new_notice("missing_calendar_and_calendar_date_files", NoticeSeverity::Error,
                                  "missing calendar.txt and calendar_dates.txt"));
}

void MissingStopsFileValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // A stops.txt with status Absent returns here without a notice, so only a stops.txt found in the
  // feed is judged below.
  if (feed.file_status.find("stops.txt") == TableLoadStatus::Absent) return;
  // A present stops.txt without header or records is an empty member; it is
  // enough when the feed describes its locations in locations.geojson.
  if (!feed.stops.headers.empty() || !feed.stops.records.empty() || feed.locations) return;
  // Reached only when stops.txt is present with neither a header nor records, and no locations are
  // loaded.
  push_notice(notices, missing_required_file_notice("stops.txt"));
}

void RequiredTablesNotEmptyValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // Runs only in thorough mode, as read from current_thorough_mode().
  if (!current_thorough_mode()) return;
  // Each table is tested on its own, so one pass can raise up to five empty_file notices. A table
  // with a header but no records is still counted as empty.
  if (feed.agency.records.empty()) push_notice(notices, empty_file_notice("agency.txt"));
  // A stops table without headers is left to missing_stops_file.
  if (feed.stops.records.empty() && !feed.stops.headers.empty()) {
    push_notice(notices, empty_file_notice("stops.txt"));
  }
  // Routes, trips and stop_times are judged only by their record count, unlike stops.txt, which
  // also needs a header.
  if (feed.routes.records.empty()) push_notice(notices, empty_file_notice("routes.txt"));
  if (feed.trips.records.empty()) push_notice(notices, empty_file_notice("trips.txt"));
  if (feed.stop_times.records.empty()) push_notice(notices, empty_file_notice("stop_times.txt"));
}

namespace {

// One checked column: an identifier (`id`) or an inline text (`text`).
template <class R>
struct RequiredColumn {
  // Column name as written into each notice.
  std::string_view name;
  // The id_column and text_column factories set exactly one of `id` and `text`;
  // check_required_columns tests `id` first.
  StringId R::*id = nullptr;
  InlineText R::*text = nullptr;
};

// Describes a column read as a StringId and checked with check_required_id.
template <class R>
RequiredColumn<R> id_column(std::string_view name, StringId R::*member) {
  return {name, member, nullptr};
}
// Describes a column read as InlineText, whose view() is passed to check_required_text.
template <class R>
RequiredColumn<R> text_column(std::string_view name, InlineText R::*member) {
  return {name, nullptr, member};
}

// Walks records in file order and checks the columns in list order for each record. For example, 2
// records and 3 columns give 6 checks, with notices grouped by record. row_number(i) converts the
// record index into the row number reported.
template <class R>
void check_required_columns(NoticeContainer& notices, std::string_view file,
                            const GtfsTable<R>& table,
                            std::initializer_list<RequiredColumn<R>> columns) {
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const R& record = table.records[i];
    const std::uint64_t row = table.row_number(i);
    for (const RequiredColumn<R>& column : columns) {
      if (column.id != nullptr) {
        check_required_id(notices, file, column.name, record.*column.id, row);
      } else {
        check_required_text(notices, file, column.name, (record.*column.text).view(), row);
      }
    }
  }
}

// Overload for optional tables: a table that was not loaded (empty optional) produces no notices.
template <class R>
void check_required_columns(NoticeContainer& notices, std::string_view file,
                            const std::optional<GtfsTable<R>>& table,
                            std::initializer_list<RequiredColumn<R>> columns) {
  if (table) check_required_columns(notices, file, *table, columns);
}

}  // namespace

// Thorough mode only. Each call names its file so that notices report it, and lists the columns
// that must not be blank in that table.
void RequiredFieldsNonEmptyValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!current_thorough_mode()) return;
  // Short aliases keep the long call list below readable.
  auto& n = notices;
  const GtfsFeed& f = feed;
  check_required_columns(n, "agency.txt", f.agency,
                         {text_column("agency_name", &Agency::agency_name),
                          id_column("agency_url", &Agency::agency_url),
                          id_column("agency_timezone", &Agency::agency_timezone)});
  check_required_columns(n, "stops.txt", f.stops, {id_column("stop_id", &Stop::stop_id)});
  check_required_columns(n, "routes.txt", f.routes, {id_column("route_id", &Route::route_id)});
  check_required_columns(n, "trips.txt", f.trips,
                         {id_column("route_id", &Trip::route_id),
                          id_column("service_id", &Trip::service_id),
                          id_column("trip_id", &Trip::trip_id)});
  check_required_columns(n, "stop_times.txt", f.stop_times,
                         {id_column("trip_id", &StopTime::trip_id)});
  check_required_columns(n, "calendar.txt", f.calendar,
                         {id_column("service_id", &Calendar::service_id)});
  check_required_columns(n, "calendar_dates.txt", f.calendar_dates,
                         {id_column("service_id", &CalendarDate::service_id)});
  check_required_columns(n, "fare_attributes.txt", f.fare_attributes,
                         {id_column("fare_id", &FareAttribute::fare_id),
                          id_column("currency_type", &FareAttribute::currency_type)});
  check_required_columns(n, "fare_rules.txt", f.fare_rules,
                         {id_column("fare_id", &FareRule::fare_id)});
  check_required_columns(n, "booking_rules.txt", f.booking_rules,
                         {id_column("booking_rule_id", &BookingRule::booking_rule_id)});
  check_required_columns(n, "fare_media.txt", f.fare_media,
                         {id_column("fare_media_id", &FareMedia::fare_media_id)});
  check_required_columns(n, "fare_products.txt", f.fare_products,
                         {id_column("fare_product_id", &FareProduct::fare_product_id),
                          id_column("currency", &FareProduct::currency)});
  check_required_columns(n, "fare_leg_rules.txt", f.fare_leg_rules,
                         {id_column("fare_product_id", &FareLegRule::fare_product_id)});
  check_required_columns(n, "fare_leg_join_rules.txt", f.fare_leg_join_rules,
                         {id_column("from_network_id", &FareLegJoinRule::from_network_id),
                          id_column("to_network_id", &FareLegJoinRule::to_network_id)});
  check_required_columns(n, "shapes.txt", f.shapes, {id_column("shape_id", &ShapePoint::shape_id)});
  check_required_columns(n, "frequencies.txt", f.frequencies,
                         {id_column("trip_id", &Frequency::trip_id)});
  check_required_columns(n, "feed_info.txt", f.feed_info,
                         {text_column("feed_publisher_name", &FeedInfo::feed_publisher_name),
                          id_column("feed_publisher_url", &FeedInfo::feed_publisher_url),
                          id_column("feed_lang", &FeedInfo::feed_lang)});
  check_required_columns(n, "attributions.txt", f.attributions,
                         {id_column("organization_name", &Attribution::organization_name)});
  check_required_columns(n, "levels.txt", f.levels, {id_column("level_id", &Level::level_id)});
  check_required_columns(n, "pathways.txt", f.pathways,
                         {id_column("pathway_id", &Pathway::pathway_id),
                          id_column("from_stop_id", &Pathway::from_stop_id),
                          id_column("to_stop_id", &Pathway::to_stop_id)});
  check_required_columns(n, "areas.txt", f.areas, {id_column("area_id", &Area::area_id)});
  check_required_columns(n, "stop_areas.txt", f.stop_areas,
                         {id_column("area_id", &StopArea::area_id),
                          id_column("stop_id", &StopArea::stop_id)});
  check_required_columns(n, "timeframes.txt", f.timeframes,
                         {id_column("service_id", &Timeframe::service_id)});
  check_required_columns(n, "rider_categories.txt", f.rider_categories,
                         {id_column("rider_category_id", &RiderCategory::rider_category_id),
                          text_column("rider_category_name", &RiderCategory::rider_category_name)});
  check_required_columns(n, "networks.txt", f.networks,
                         {id_column("network_id", &Network::network_id)});
  check_required_columns(n, "route_networks.txt", f.route_networks,
                         {id_column("route_id", &RouteNetwork::route_id),
                          id_column("network_id", &RouteNetwork::network_id)});
  check_required_columns(n, "translations.txt", f.translations,
                         {id_column("language", &Translation::language),
                          text_column("translation", &Translation::translation)});
  check_required_columns(n, "location_groups.txt", f.location_groups,
                         {id_column("location_group_id", &LocationGroup::location_group_id)});
  check_required_columns(n, "location_group_stops.txt", f.location_group_stops,
                         {id_column("location_group_id", &LocationGroupStop::location_group_id),
                          id_column("stop_id", &LocationGroupStop::stop_id)});
}

// A loaded feed_info.txt ends the check. Otherwise the notice's severity depends on
// translations.txt: a table_name column there makes feed_info.txt required (error); in any other
// case its absence is only a warning.
void MissingFeedInfoValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (feed.feed_info) return;
  // A translations.txt loaded with errors stops the check, so a header that may be wrong never
  // decides between error and warning.
  if (feed.file_status.find("translations.txt") == TableLoadStatus::HasErrors) return;
  if (feed.translations &&
      rules::header_has_column_ci(feed.translations->headers, "table_name")) {
    push_notice(notices, missing_required_file_notice("feed_info.txt"));
    return;
  }
  // The warning sets both the notice's file and a "filename" context value, each to feed_info.txt.
  ValidationNotice notice = new_notice("missing_recommended_file", NoticeSeverity::Warning,
                                       "missing recommended GTFS file");
  notice.file = "feed_info.txt";
  insert_context_str(notice, "filename", "feed_info.txt");
  push_notice(notices, std::move(notice));
}

}  // namespace orvel
