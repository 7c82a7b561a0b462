#include "rules/feed/routes.hpp"

#include <cstdlib>
#include <string>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

std::string_view text_or_empty(const std::optional<InlineText>& text) noexcept {
  return text ? text->view() : std::string_view{};
}

std::string_view trimmed(const std::optional<InlineText>& text) noexcept {
  return unicode_trim(text_or_empty(text));
}

// Whether the long name starts with the short name (ASCII case ignored) and
// the short name ends there or is followed by white space, "(" or "-".
bool long_name_contains_short_name(std::string_view long_name, std::string_view short_name) {
  if (long_name.empty() || long_name.size() < short_name.size()) return false;
  if (!rules::ascii_iequals(long_name.substr(0, short_name.size()), short_name)) return false;
  if (long_name.size() == short_name.size()) return true;
  std::size_t length = 0;
  const char32_t next = rules::decode_utf8_char(long_name.substr(short_name.size()), length);
  return is_unicode_white_space(next) || next == U'(' || next == U'-';
}

void push_same_name_and_description(NoticeContainer& notices, const GtfsFeed& feed,
                                    const Route& route, std::uint64_t row, std::string_view desc,
                                    std::string_view message, std::string_view field) {
  ValidationNotice notice =
      new_notice("same_name_and_description_for_route", NoticeSeverity::Warning, message);
  insert_context_u64(notice, "csvRowNumber", row);
  insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
  insert_context_str(notice, "routeDesc", desc);
  insert_context_str(notice, "specifiedField", field);
  set_notice_field_order(notice, {"csvRowNumber", "routeDesc", "routeId", "specifiedField"});
  push_notice(notices, std::move(notice));
}

}  // namespace

void RoutesBasicValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  const auto& routes = feed.routes;
  for (std::size_t i = 0; i < routes.records.size(); ++i) {
    const Route& route = routes.records[i];
    const std::uint64_t row = routes.row_number(i);
    const std::string_view short_name = trimmed(route.route_short_name);
    const std::string_view long_name = trimmed(route.route_long_name);

    if (!short_name.empty()) {
      if (rules::count_scalar_values(short_name) > 12) {
        ValidationNotice notice = new_notice("route_short_name_too_long", NoticeSeverity::Warning,
                                             "route_short_name is too long");
        insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
        insert_context_u64(notice, "csvRowNumber", row);
        insert_context_str(notice, "routeShortName", short_name);
        set_notice_field_order(notice, {"csvRowNumber", "routeId", "routeShortName"});
        push_notice(notices, std::move(notice));
      }
      if (long_name_contains_short_name(long_name, short_name)) {
        ValidationNotice notice =
            new_notice("route_long_name_contains_short_name", NoticeSeverity::Warning,
                       "route_long_name contains route_short_name");
        insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
        insert_context_u64(notice, "csvRowNumber", row);
        insert_context_str(notice, "routeShortName", short_name);
        insert_context_str(notice, "routeLongName", long_name);
        set_notice_field_order(notice,
                               {"csvRowNumber", "routeId", "routeLongName", "routeShortName"});
        push_notice(notices, std::move(notice));
      }
    }

    if (short_name.empty() && long_name.empty()) {
      ValidationNotice notice =
          new_notice("route_both_short_and_long_name_missing", NoticeSeverity::Error,
                     "route_short_name and route_long_name are both missing");
      insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
      insert_context_u64(notice, "csvRowNumber", row);
      set_notice_field_order(notice, {"csvRowNumber", "routeId"});
      push_notice(notices, std::move(notice));
      continue;
    }

    if (route.route_desc) {
      const std::string_view desc = unicode_trim(route.route_desc->view());
      if (!short_name.empty() && rules::ascii_iequals(desc, short_name)) {
        push_same_name_and_description(notices, feed, route, row, desc,
                                       "route_desc matches route_short_name", "route_short_name");
      } else if (!long_name.empty() && rules::ascii_iequals(desc, long_name)) {
        push_same_name_and_description(notices, feed, route, row, desc,
                                       "route_desc matches route_long_name", "route_long_name");
      }
    }
  }
}

void BikesAllowanceValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  boost::unordered_flat_map<StringId, std::vector<std::size_t>> trips_by_route;
  const auto& trips = feed.trips;
  for (std::size_t i = 0; i < trips.records.size(); ++i) {
    const StringId route_id = trips.records[i].route_id;
    if (route_id != 0) trips_by_route[route_id].push_back(i);
  }
  // Several ferry routes may share a route_id; its trips are reported once,
  // at the first of them.
  boost::unordered_flat_set<StringId> reported;
  for (const Route& route : feed.routes.records) {
    if (route.route_type.kind != RouteTypeKind::Ferry) continue;
    const auto found = trips_by_route.find(route.route_id);
    if (found == trips_by_route.end()) continue;
    if (!reported.insert(route.route_id).second) continue;
    for (const std::size_t i : found->second) {
      const Trip& trip = trips.records[i];
      if (trip.bikes_allowed == Availability::Available ||
          trip.bikes_allowed == Availability::NotAvailable) {
        continue;
      }
      ValidationNotice notice = new_notice("missing_bike_allowance", NoticeSeverity::Warning,
                                           "trips should define bikes_allowed");
      insert_context_u64(notice, "csvRowNumber", trips.row_number(i));
      insert_context_string(notice, "routeId", rules::resolve(feed, trip.route_id));
      insert_context_string(notice, "tripId", rules::resolve(feed, trip.trip_id));
      set_notice_field_order(notice, {"csvRowNumber", "routeId", "tripId"});
      push_notice(notices, std::move(notice));
    }
  }
}

void RouteAgencyIdValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  const std::size_t agencies = feed.agency.records.size();
  const auto& routes = feed.routes;
  if (agencies == 0 || routes.records.empty()) return;
  for (std::size_t i = 0; i < routes.records.size(); ++i) {
    if (rules::takes_part(routes.records[i].agency_id)) continue;
    const std::uint64_t row = routes.row_number(i);
    if (agencies == 1) {
      ValidationNotice notice =
          new_notice("missing_recommended_field", NoticeSeverity::Warning,
                     "agency_id is recommended when only one agency exists");
      insert_context_u64(notice, "csvRowNumber", row);
      insert_context_str(notice, "filename", "routes.txt");
      insert_context_str(notice, "fieldName", "agency_id");
      set_notice_field_order(notice, {"csvRowNumber", "fieldName", "filename"});
      push_notice(notices, std::move(notice));
    } else {
      ValidationNotice notice = new_notice("missing_required_agency_id", NoticeSeverity::Error,
                                           "agency_id is required when multiple agencies exist");
      insert_context_u64(notice, "csvRowNumber", row);
      insert_context_str(notice, "filename", "routes.txt");
      insert_context_agency_name(notice, std::nullopt);
      set_notice_field_order(notice, {"filename", "csvRowNumber", "agencyName"});
      push_notice(notices, std::move(notice));
    }
  }
}

std::int32_t color_brightness(GtfsColor color) noexcept {
  const double r = static_cast<double>((color.rgb >> 16) & 0xFF);
  const double g = static_cast<double>((color.rgb >> 8) & 0xFF);
  const double b = static_cast<double>(color.rgb & 0xFF);
  // Two separate roundings per product and sum; the core is built without
  // floating-point contraction, so no fused multiply-add changes the result.
  const double red_green = 0.3 * r + 0.59 * g;
  const double total = 0.11 * b + red_green;
  return static_cast<std::int32_t>(total);
}

void RouteColorContrastValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  const auto& routes = feed.routes;
  for (std::size_t i = 0; i < routes.records.size(); ++i) {
    const Route& route = routes.records[i];
    if (!route.route_color || !route.route_text_color) continue;
    const std::int32_t difference =
        color_brightness(*route.route_color) - color_brightness(*route.route_text_color);
    if (std::abs(difference) > 71) continue;
    ValidationNotice notice = new_notice("route_color_contrast", NoticeSeverity::Warning,
                                         "route_color and route_text_color have insufficient contrast");
    insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
    insert_context_u64(notice, "csvRowNumber", routes.row_number(i));
    insert_context_string(notice, "routeColor", fmt_gtfs_color(*route.route_color));
    insert_context_string(notice, "routeTextColor", fmt_gtfs_color(*route.route_text_color));
    set_notice_field_order(notice, {"csvRowNumber", "routeColor", "routeId", "routeTextColor"});
    push_notice(notices, std::move(notice));
  }
}

void UnusedRouteValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!current_thorough_mode()) return;
  boost::unordered_flat_set<StringId> used;
  for (const Trip& trip : feed.trips.records) {
    if (trip.route_id != 0) used.insert(trip.route_id);
  }
  const auto& routes = feed.routes;
  for (std::size_t i = 0; i < routes.records.size(); ++i) {
    const Route& route = routes.records[i];
    if (route.route_id == 0 || used.contains(route.route_id)) continue;
    ValidationNotice notice =
        new_notice("unused_route", NoticeSeverity::Warning, "route has no trips");
    notice.file = "routes.txt";
    insert_context_u64(notice, "csvRowNumber", routes.row_number(i));
    insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
    insert_context_str(notice, "routeShortName", text_or_empty(route.route_short_name));
    insert_context_str(notice, "routeLongName", text_or_empty(route.route_long_name));
    set_notice_field_order(notice, {"csvRowNumber", "routeId", "routeShortName", "routeLongName"});
    push_notice(notices, std::move(notice));
  }
}

void RouteShortNameLengthValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!current_google_rules()) return;
  const auto& routes = feed.routes;
  for (std::size_t i = 0; i < routes.records.size(); ++i) {
    const Route& route = routes.records[i];
    if (!route.route_short_name) continue;
    const std::string_view name = route.route_short_name->view();
    if (rules::count_scalar_values(name) <= 6) continue;
    ValidationNotice notice =
        new_notice("route_short_name_too_long", NoticeSeverity::Warning,
                   std::string("Route short name '").append(name).append("' exceeds 6 characters"));
    set_notice_location(notice, "routes.txt", "route_short_name", routes.row_number(i));
    push_notice(notices, std::move(notice));
  }
}

}  // namespace orvel
