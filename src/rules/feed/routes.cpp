/*
 * Runs the route checks on the routes table and emits route notices through the RuleContext. The
 * checks cover name length, a long name that starts with the short name, both names missing, a
 * description equal to a name, ferry trips without bicycle information, a missing agency
 * reference, low colour contrast, routes no trip uses, and short names over six characters. Each
 * validator reads its tables and the trip index from the context on its own, and no two share
 * state. Notice kinds are structs whose Field members give the report keys, and ctx.emit turns
 * them into notices. The unused-route check runs only in thorough mode, and the six-character
 * check only under the Google rules.
 */
#include "rules/feed/routes.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/feed/agency.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

struct RouteShortNameTooLong {
  // Emitted by RoutesBasicValidator when the trimmed short name has more than 12 Unicode scalar
  // values.
  static constexpr NoticeKindInfo kind{"route_short_name_too_long", NoticeSeverity::Warning,
                                       "route_short_name is too long"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"routeId", std::string_view> route_id;
  Field<"routeShortName", std::string_view> route_short_name;
};

// Emitted only for a non-empty short name, when long_name_contains_short_name accepts the trimmed
// pair.
struct RouteLongNameContainsShortName {
  static constexpr NoticeKindInfo kind{"route_long_name_contains_short_name",
                                       NoticeSeverity::Warning,
                                       "route_long_name contains route_short_name"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"routeId", std::string_view> route_id;
  Field<"routeLongName", std::string_view> route_long_name;
  Field<"routeShortName", std::string_view> route_short_name;
};

// The only Error among these kinds, and the only one after which RoutesBasicValidator skips the
// rest of its checks for the row.
struct RouteBothShortAndLongNameMissing {
  static constexpr NoticeKindInfo kind{"route_both_short_and_long_name_missing",
                                       NoticeSeverity::Error,
                                       "route_short_name and route_long_name are both missing"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"routeId", std::string_view> route_id;
};

// The description repeats one of the names; the message names which.
struct SameNameAndDescriptionForRoute {
  static constexpr NoticeKindInfo kind{"same_name_and_description_for_route",
                                       NoticeSeverity::Warning};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"routeDesc", std::string_view> route_desc;
  Field<"routeId", std::string_view> route_id;
  Field<"specifiedField", std::string_view> specified_field;
  // The message names the column the description equals, for example "route_desc matches
  // route_long_name".
  std::string message() const {
    return std::string("route_desc matches ").append(specified_field.value);
  }
};

// One notice per trip, not per route, so a ferry route with three trips that lack the value gives
// three notices.
struct MissingBikeAllowance {
  static constexpr NoticeKindInfo kind{"missing_bike_allowance", NoticeSeverity::Warning,
                                       "trips should define bikes_allowed"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"routeId", std::string_view> route_id;
  Field<"tripId", std::string_view> trip_id;
};

struct RouteColorContrast {
  static constexpr NoticeKindInfo kind{
      "route_color_contrast", NoticeSeverity::Warning,
      "route_color and route_text_color have insufficient contrast"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  // The colours are held as owned strings because fmt_gtfs_color builds them per notice.
  Field<"routeColor", std::string> route_color;
  Field<"routeId", std::string_view> route_id;
  Field<"routeTextColor", std::string> route_text_color;
};

struct UnusedRoute {
  static constexpr NoticeKindInfo kind{"unused_route", NoticeSeverity::Warning,
                                       "route has no trips"};
  // The report shows the file; the schema does not list it.
  static constexpr std::array keys_not_in_schema{std::string_view{"filename"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"routeId", std::string_view> route_id;
  Field<"routeShortName", std::string_view> route_short_name;
  Field<"routeLongName", std::string_view> route_long_name;
  // Set to "routes.txt" by UnusedRouteValidator.
  LocFile file;
};

// Google rules: the short name against the stricter limit, located at the
// field.
struct RouteShortNameOverSix {
  // Shares the kind id of RouteShortNameTooLong but carries a file, row and field location instead
  // of keyed fields, and builds its own message.
  static constexpr NoticeKindInfo kind{"route_short_name_too_long", NoticeSeverity::Warning};
  LocFile file;
  LocRow row;
  LocField field;
  MessageArg<std::string_view> short_name;
  std::string message() const {
    return std::string("Route short name '").append(short_name.value).append("' exceeds 6 characters");
  }
};

// ---- helpers ---------------------------------------------------------------

using rules::text_or_empty;

// An absent value and a value made only of white space both come back as an empty view, so callers
// test emptiness instead of presence.
std::string_view trimmed(const std::optional<InlineText>& text) noexcept {
  return unicode_trim(text_or_empty(text));
}

// Whether the long name starts with the short name (ASCII case ignored) and
// the short name ends there or is followed by white space, "(" or "-".
bool long_name_contains_short_name(std::string_view long_name, std::string_view short_name) {
  // An empty long name never matches, and neither does a long name shorter than the short one,
  // since the prefix cannot fit.
  if (long_name.empty() || long_name.size() < short_name.size()) return false;
  if (!rules::ascii_iequals(long_name.substr(0, short_name.size()), short_name)) return false;
  if (long_name.size() == short_name.size()) return true;
  std::size_t length = 0;
  // Decodes one whole UTF-8 character after the prefix, so non-ASCII white space also counts as a
  // boundary. Long "10 Downtown" with short "10" reaches ' ' and matches; "100 Express" with short
  // "10" reaches '0' and does not.
  const char32_t next = rules::decode_utf8_char(long_name.substr(short_name.size()), length);
  return is_unicode_white_space(next) || next == U'(' || next == U'-';
}

}  // namespace

void RoutesBasicValidator::validate(RuleContext& ctx) const {
  // Each entry gives the record index, the record and its CSV row number.
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    const std::string_view route_id = ctx.text(route.route_id);
    const std::string_view short_name = trimmed(route.route_short_name);
    const std::string_view long_name = trimmed(route.route_long_name);

    if (!short_name.empty()) {
      // Counts scalar values, not bytes, so a name with a two-byte letter is judged by its
      // character count.
      if (rules::count_scalar_values(short_name) > 12) {
        ctx.emit(RouteShortNameTooLong{
            .csv_row_number = row, .route_id = route_id, .route_short_name = short_name});
      }
      if (long_name_contains_short_name(long_name, short_name)) {
        ctx.emit(RouteLongNameContainsShortName{.csv_row_number = row,
                                                .route_id = route_id,
                                                .route_long_name = long_name,
                                                .route_short_name = short_name});
      }
    }

    // Nothing is left to compare a description with, so the row's description check is skipped.
    if (short_name.empty() && long_name.empty()) {
      ctx.emit(RouteBothShortAndLongNameMissing{.csv_row_number = row, .route_id = route_id});
      continue;
    }

    if (route.route_desc) {
      const std::string_view desc = unicode_trim(route.route_desc->view());
      std::string_view repeated;
      // The short name is tried first, so when the description equals both names the notice names
      // route_short_name. Both sides are trimmed and compared with ASCII case ignored.
      if (!short_name.empty() && rules::ascii_iequals(desc, short_name)) {
        repeated = "route_short_name";
      } else if (!long_name.empty() && rules::ascii_iequals(desc, long_name)) {
        repeated = "route_long_name";
      }
      // An empty `repeated` means neither comparison matched. An empty description never matches,
      // because each compared name is non-empty.
      if (!repeated.empty()) {
        ctx.emit(SameNameAndDescriptionForRoute{.csv_row_number = row,
                                                .route_desc = desc,
                                                .route_id = route_id,
                                                .specified_field = repeated});
      }
    }
  }
}

// Looks only at ferry routes and uses the trip index grouped by route_id to reach their trips
// without scanning the trips table.
void BikesAllowanceValidator::validate(RuleContext& ctx) const {
  const TableView<Trip> trips = ctx.table<Trip>();
  const GroupIndex& trips_by_route = ctx.index().groups<&Trip::route_id>();
  // Several ferry routes may share a route_id; its trips are reported once,
  // at the first of them.
  boost::unordered_flat_set<StringId> reported;
  for (const Route& route : ctx.table<Route>().records()) {
    if (route.route_type.kind != RouteTypeKind::Ferry) continue;
    const std::span<const RowIndex> rows = trips_by_route.find(route.route_id);
    // insert(...).second is false when the id is already in the set, which skips a later route row
    // that repeats a reported route_id.
    if (rows.empty() || !reported.insert(route.route_id).second) continue;
    for (const RowIndex i : rows) {
      const Trip& trip = trips[i];
      // Every other Availability value draws a notice for the trip.
      if (trip.bikes_allowed == Availability::Available ||
          trip.bikes_allowed == Availability::NotAvailable) {
        continue;
      }
      ctx.emit(MissingBikeAllowance{.csv_row_number = trips.row_number(i),
                                    .route_id = ctx.text(trip.route_id),
                                    .trip_id = ctx.text(trip.trip_id)});
    }
  }
}

void RouteAgencyIdValidator::validate(RuleContext& ctx) const {
  // With no agency rows or no route rows there is nothing to check.
  const std::size_t agencies = ctx.table<Agency>().size();
  const TableView<Route> routes = ctx.table<Route>();
  if (agencies == 0 || routes.empty()) return;
  for (const auto& [i, route, row] : routes) {
    // A route whose agency_id passes rules::takes_part needs no notice.
    if (rules::takes_part(route.agency_id)) continue;
    // Built by the shared agency helper, which also receives the agency count, and pushed as a
    // finished notice instead of being emitted.
    ctx.push(rules::missing_agency_id_notice("routes.txt", row, agencies));
  }
}

// Red is bits 16–23 of rgb, green bits 8–15 and blue bits 0–7. Pure red 0xFF0000 gives 0.3 × 255 =
// 76.5, which truncates to 76. Pure blue 0x0000FF gives 0.11 × 255 = 28.05, which truncates to 28.
std::int32_t color_brightness(GtfsColor color) noexcept {
  const double r = static_cast<double>((color.rgb >> 16) & 0xFF);
  const double g = static_cast<double>((color.rgb >> 8) & 0xFF);
  const double b = static_cast<double>(color.rgb & 0xFF);
  // Two separate roundings per product and sum; the core is built without
  // floating-point contraction, so no fused multiply-add changes the result.
  const double red_green = 0.3 * r + 0.59 * g;
  // Blue is added last to the red-green sum. Reordering the sum can change the last bit of the
  // double and therefore the truncated value at a boundary.
  const double total = 0.11 * b + red_green;
  // The sum is never negative, so the cast acts as floor.
  return static_cast<std::int32_t>(total);
}

void RouteColorContrastValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    // Contrast is checked only when both colours are given.
    if (!route.route_color || !route.route_text_color) continue;
    const std::int32_t difference =
        color_brightness(*route.route_color) - color_brightness(*route.route_text_color);
    // Only an absolute difference above 71 passes, so exactly 71 is reported. Red (76) on black
    // (0) gives 76 and passes; red (76) on blue (28) gives 48 and is reported.
    if (std::abs(difference) > 71) continue;
    ctx.emit(RouteColorContrast{.csv_row_number = row,
                                .route_color = fmt_gtfs_color(*route.route_color),
                                .route_id = ctx.text(route.route_id),
                                .route_text_color = fmt_gtfs_color(*route.route_text_color)});
  }
}

void UnusedRouteValidator::validate(RuleContext& ctx) const {
  // Runs only in thorough mode.
  if (!ctx.thorough_mode()) return;
  const GroupIndex& trips_by_route = ctx.index().groups<&Trip::route_id>();
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    // A route_id of 0 is skipped. So is any id that has a trip group in the index.
    if (route.route_id == 0 || trips_by_route.contains(route.route_id)) continue;
    ctx.emit(UnusedRoute{.csv_row_number = row,
                         .route_id = ctx.text(route.route_id),
                         .route_short_name = text_or_empty(route.route_short_name),
                         .route_long_name = text_or_empty(route.route_long_name),
                         .file = "routes.txt"});
  }
}

void RouteShortNameLengthValidator::validate(RuleContext& ctx) const {
  // Runs only under the Google rules.
  if (!ctx.google_rules()) return;
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    if (!route.route_short_name) continue;
    // Unlike RoutesBasicValidator, the name is not trimmed here, so surrounding spaces count
    // toward the limit.
    const std::string_view name = route.route_short_name->view();
    // Scalar values are counted, so "Express" (7) is reported and "Line12" (6) is not.
    if (rules::count_scalar_values(name) <= 6) continue;
    ctx.emit(RouteShortNameOverSix{
        .file = "routes.txt", .row = row, .field = "route_short_name", .short_name = name});
  }
}

}  // namespace orvel
