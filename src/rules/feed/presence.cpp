#include "rules/feed/presence.hpp"

#include <initializer_list>

#include "checks/csv_validation.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct MissingCalendarAndCalendarDateFiles {
  static constexpr NoticeKindInfo kind{"missing_calendar_and_calendar_date_files",
                                       NoticeSeverity::Error,
                                       "missing calendar.txt and calendar_dates.txt"};
};

struct MissingRecommendedFile {
  static constexpr NoticeKindInfo kind{"missing_recommended_file", NoticeSeverity::Warning,
                                       "missing recommended GTFS file"};
  LocFile file;
  Field<"filename", std::string_view> filename;
};

// An empty required table, with the file name from the table list.
template <class R>
void check_not_empty(RuleContext& ctx) {
  if (ctx.table<R>().empty()) ctx.push(empty_file_notice(feed_file_name(feed_file_of<R>)));
}

}  // namespace

void CalendarPresenceValidator::validate(RuleContext& ctx) const {
  if (ctx.table<Calendar>().present() || ctx.table<CalendarDate>().present()) return;
  ctx.emit(MissingCalendarAndCalendarDateFiles{});
}

void MissingStopsFileValidator::validate(RuleContext& ctx) const {
  if (ctx.feed().file_status.find(FeedFile::Stops) == TableLoadStatus::Absent) return;
  // A present stops.txt without header or records is an empty member; it is
  // enough when the feed describes its locations in locations.geojson.
  const TableView<Stop> stops = ctx.table<Stop>();
  if (!stops.headers().empty() || !stops.empty() || ctx.feed().locations) return;
  ctx.push(missing_required_file_notice(feed_file_name(FeedFile::Stops)));
}

void RequiredTablesNotEmptyValidator::validate(RuleContext& ctx) const {
  if (!ctx.thorough_mode()) return;
  check_not_empty<Agency>(ctx);
  // A stops table without headers is left to missing_stops_file.
  if (!ctx.table<Stop>().headers().empty()) check_not_empty<Stop>(ctx);
  check_not_empty<Route>(ctx);
  check_not_empty<Trip>(ctx);
  check_not_empty<StopTime>(ctx);
}

namespace {

// One checked column: an identifier (`id`) or an inline text (`text`).
template <class R>
struct RequiredColumn {
  std::string_view name;
  StringId R::*id = nullptr;
  InlineText R::*text = nullptr;
};

template <class R>
RequiredColumn<R> id_column(std::string_view name, StringId R::*member) {
  return {name, member, nullptr};
}
template <class R>
RequiredColumn<R> text_column(std::string_view name, InlineText R::*member) {
  return {name, nullptr, member};
}

// Each checked column of every record of R's table must not be empty.
template <class R>
void check_required_columns(RuleContext& ctx, std::initializer_list<RequiredColumn<R>> columns) {
  const std::string_view file = feed_file_name(feed_file_of<R>);
  for (const auto& [i, record, row] : ctx.table<R>()) {
    for (const RequiredColumn<R>& column : columns) {
      if (column.id != nullptr) {
        check_required_id(ctx.notices(), file, column.name, record.*column.id, row);
      } else {
        check_required_text(ctx.notices(), file, column.name, (record.*column.text).view(), row);
      }
    }
  }
}

}  // namespace

void RequiredFieldsNonEmptyValidator::validate(RuleContext& ctx) const {
  if (!ctx.thorough_mode()) return;
  check_required_columns(ctx, {text_column("agency_name", &Agency::agency_name),
                              id_column("agency_url", &Agency::agency_url),
                              id_column("agency_timezone", &Agency::agency_timezone)});
  check_required_columns(ctx, {id_column("stop_id", &Stop::stop_id)});
  check_required_columns(ctx, {id_column("route_id", &Route::route_id)});
  check_required_columns(ctx, {id_column("route_id", &Trip::route_id),
                              id_column("service_id", &Trip::service_id),
                              id_column("trip_id", &Trip::trip_id)});
  check_required_columns(ctx, {id_column("trip_id", &StopTime::trip_id)});
  check_required_columns(ctx, {id_column("service_id", &Calendar::service_id)});
  check_required_columns(ctx, {id_column("service_id", &CalendarDate::service_id)});
  check_required_columns(ctx, {id_column("fare_id", &FareAttribute::fare_id),
                              id_column("currency_type", &FareAttribute::currency_type)});
  check_required_columns(ctx, {id_column("fare_id", &FareRule::fare_id)});
  check_required_columns(ctx, {id_column("booking_rule_id", &BookingRule::booking_rule_id)});
  check_required_columns(ctx, {id_column("fare_media_id", &FareMedia::fare_media_id)});
  check_required_columns(ctx, {id_column("fare_product_id", &FareProduct::fare_product_id),
                              id_column("currency", &FareProduct::currency)});
  check_required_columns(ctx, {id_column("fare_product_id", &FareLegRule::fare_product_id)});
  check_required_columns(ctx, {id_column("from_network_id", &FareLegJoinRule::from_network_id),
                              id_column("to_network_id", &FareLegJoinRule::to_network_id)});
  check_required_columns(ctx, {id_column("shape_id", &ShapePoint::shape_id)});
  check_required_columns(ctx, {id_column("trip_id", &Frequency::trip_id)});
  check_required_columns(ctx, {text_column("feed_publisher_name", &FeedInfo::feed_publisher_name),
                              id_column("feed_publisher_url", &FeedInfo::feed_publisher_url),
                              id_column("feed_lang", &FeedInfo::feed_lang)});
  check_required_columns(ctx, {id_column("organization_name", &Attribution::organization_name)});
  check_required_columns(ctx, {id_column("level_id", &Level::level_id)});
  check_required_columns(ctx, {id_column("pathway_id", &Pathway::pathway_id),
                              id_column("from_stop_id", &Pathway::from_stop_id),
                              id_column("to_stop_id", &Pathway::to_stop_id)});
  check_required_columns(ctx, {id_column("area_id", &Area::area_id)});
  check_required_columns(ctx, {id_column("area_id", &StopArea::area_id),
                              id_column("stop_id", &StopArea::stop_id)});
  check_required_columns(ctx, {id_column("service_id", &Timeframe::service_id)});
  check_required_columns(
      ctx, {id_column("rider_category_id", &RiderCategory::rider_category_id),
            text_column("rider_category_name", &RiderCategory::rider_category_name)});
  check_required_columns(ctx, {id_column("network_id", &Network::network_id)});
  check_required_columns(ctx, {id_column("route_id", &RouteNetwork::route_id),
                              id_column("network_id", &RouteNetwork::network_id)});
  check_required_columns(ctx, {id_column("language", &Translation::language),
                              text_column("translation", &Translation::translation)});
  check_required_columns(ctx, {id_column("location_group_id", &LocationGroup::location_group_id)});
  check_required_columns(
      ctx, {id_column("location_group_id", &LocationGroupStop::location_group_id),
            id_column("stop_id", &LocationGroupStop::stop_id)});
}

void MissingFeedInfoValidator::validate(RuleContext& ctx) const {
  if (ctx.table<FeedInfo>().present()) return;
  if (ctx.file_has_errors(FeedFile::Translations)) return;
  const std::string_view file = feed_file_name(FeedFile::FeedInfo);
  if (rules::header_has_column_ci(ctx.table<Translation>().headers(), "table_name")) {
    ctx.push(missing_required_file_notice(file));
    return;
  }
  ctx.emit(MissingRecommendedFile{.file = file, .filename = file});
}

}  // namespace orvel
