/*
 * Checks URL fields. In thorough mode every agency, stop, route and feed-info URL must parse.
 * Separately, routes, stops and agencies that share a URL draw warnings. URLs are compared by
 * url_match_key, so values that differ only in ASCII case or surrounding white space match. The
 * consistency check builds maps from keys to agency rows and to route rows. It then walks routes
 * against agencies and stops against both maps.
 */
#include "rules/feed/urls.hpp"

#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "checks/fix_suggest.hpp"
#include "checks/url.hpp"
#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// The message carries the parser's error text; the fix adds the https://
// scheme when that makes the value parse.
struct UriSyntaxError {
  static constexpr NoticeKindInfo kind{"u_r_i_syntax_error", NoticeSeverity::Error};
  Field<"filename", std::string_view> filename;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"fieldValue", std::string_view> field_value;
  MaybeFix fix;
  MessageArg<std::string_view> error;
  std::string message() const { return std::string("invalid URI: ").append(error.value); }
};

struct SameRouteAndAgencyUrl {
  static constexpr NoticeKindInfo kind{"same_route_and_agency_url", NoticeSeverity::Warning,
                                       "route_url matches agency_url"};
  Field<"agencyCsvRowNumber", std::uint64_t> agency_csv_row_number;
  Field<"agencyName", std::string_view> agency_name;
  Field<"routeCsvRowNumber", std::uint64_t> route_csv_row_number;
  Field<"routeId", std::string_view> route_id;
  Field<"routeUrl", std::string_view> route_url;
};

struct SameStopAndAgencyUrl {
  static constexpr NoticeKindInfo kind{"same_stop_and_agency_url", NoticeSeverity::Warning,
                                       "stop_url matches agency_url"};
  Field<"agencyCsvRowNumber", std::uint64_t> agency_csv_row_number;
  Field<"agencyName", std::string_view> agency_name;
  Field<"stopCsvRowNumber", std::uint64_t> stop_csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopUrl", std::string_view> stop_url;
};

struct SameStopAndRouteUrl {
  static constexpr NoticeKindInfo kind{"same_stop_and_route_url", NoticeSeverity::Warning,
                                       "stop_url matches route_url"};
  Field<"routeCsvRowNumber", std::uint64_t> route_csv_row_number;
  Field<"routeId", std::string_view> route_id;
  Field<"stopCsvRowNumber", std::uint64_t> stop_csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopUrl", std::string_view> stop_url;
};

// The notice of one URL value that does not parse, if any.
std::optional<ValidationNotice> uri_syntax_error(std::string_view value,
                                                 std::string_view file_name,
                                                 std::string_view field_name, std::uint64_t row) {
  // The trimmed value is parsed and reported, so leading or trailing spaces alone never cause an
  // error.
  const std::string_view v = unicode_trim(value);
  // A blank value is not reported here.
  if (v.empty()) return std::nullopt;
  const UrlParseResult parsed = parse_url(v);
  if (parsed.ok()) return std::nullopt;
  return make_notice(UriSyntaxError{
      .filename = file_name,
      .csv_row_number = row,
      .field_name = field_name,
      .field_value = v,
      .fix = {fix_suggestion("Add the https:// scheme", false, file_name, row, field_name, v,
                             suggest_url_fix(v))},
      .error = parsed.error_text()});
}

}  // namespace

// "  Abc " gives "abc". Only ASCII letters are lowered.
std::string url_match_key(std::string_view url) { return rules::ascii_lower(unicode_trim(url)); }

// Adds the notice straight to a container, for callers outside a RuleContext.
void notice_u_r_i_syntax_error(std::string_view value, std::string_view file_name,
                               std::string_view field_name, std::uint64_t row,
                               NoticeContainer& notices) {
  if (auto notice = uri_syntax_error(value, file_name, field_name, row)) {
    push_notice(notices, std::move(*notice));
  }
}

void UrlSyntaxValidator::validate(RuleContext& ctx) const {
  if (!ctx.thorough_mode()) return;
  const auto check = [&](const std::optional<StringId>& id, std::string_view file,
                         std::string_view field, std::uint64_t row) {
    // An absent optional URL is skipped.
    if (!id) return;
    if (auto notice = uri_syntax_error(ctx.text(*id), file, field, row)) {
      ctx.push(std::move(*notice));
    }
  };
  for (const auto& [i, agency, row] : ctx.table<Agency>()) {
    check(agency.agency_url, "agency.txt", "agency_url", row);
    check(agency.agency_fare_url, "agency.txt", "agency_fare_url", row);
  }
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    check(stop.stop_url, "stops.txt", "stop_url", row);
  }
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    check(route.route_url, "routes.txt", "route_url", row);
  }
  for (const auto& [i, info, row] : ctx.table<FeedInfo>()) {
    check(info.feed_publisher_url, "feed_info.txt", "feed_publisher_url", row);
    check(info.feed_contact_url, "feed_info.txt", "feed_contact_url", row);
  }
}

namespace {

struct AgencyEntry {
  std::uint64_t row;
  std::string_view name;
};

struct RouteEntry {
  std::uint64_t row;
  StringId route_id;
};

}  // namespace

void UrlConsistencyValidator::validate(RuleContext& ctx) const {
  // If agency, routes or stops already has errors, the comparison is skipped entirely.
  if (ctx.file_has_errors(FeedFile::Agency) || ctx.file_has_errors(FeedFile::Routes) ||
      ctx.file_has_errors(FeedFile::Stops)) {
    return;
  }
  boost::unordered_flat_map<std::string, std::vector<AgencyEntry>> agencies;
  for (const auto& [i, agency, row] : ctx.table<Agency>()) {
    // agency_url is read directly; an agency whose key is empty is left out.
    std::string key = url_match_key(ctx.text(agency.agency_url));
    if (key.empty()) continue;
    // Several agencies may share a key; they are kept in file order.
    agencies[std::move(key)].push_back({row, agency.agency_name.view()});
  }

  // Route URLs with their keys, in file order; routes without a usable URL
  // are left out.
  struct RouteUrl {
    std::uint64_t row;
    StringId route_id;
    std::string_view url;
    std::string key;
  };
  std::vector<RouteUrl> route_urls;
  boost::unordered_flat_map<std::string, std::vector<RouteEntry>> routes;
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    if (!route.route_url) continue;
    const std::string_view url = ctx.text(*route.route_url);
    std::string key = url_match_key(url);
    if (key.empty()) continue;
    // The map feeds the stop comparison, and route_urls keeps file order for the route comparison.
    routes[key].push_back({row, route.route_id});
    route_urls.push_back({row, route.route_id, url, std::move(key)});
  }

  // One notice per matching route and agency pair, so a route URL shared by two agencies gives two
  // notices.
  for (const RouteUrl& entry : route_urls) {
    const auto found = agencies.find(entry.key);
    if (found == agencies.end()) continue;
    for (const AgencyEntry& agency : found->second) {
      ctx.emit(SameRouteAndAgencyUrl{.agency_csv_row_number = agency.row,
                                     .agency_name = agency.name,
                                     .route_csv_row_number = entry.row,
                                     .route_id = ctx.text(entry.route_id),
                                     .route_url = entry.url});
    }
  }

  // Each stop is matched against agencies and then routes, with one notice per matching row in
  // each.
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    if (!stop.stop_url) continue;
    const std::string_view url = ctx.text(*stop.stop_url);
    const std::string key = url_match_key(url);
    if (key.empty()) continue;
    if (const auto found = agencies.find(key); found != agencies.end()) {
      for (const AgencyEntry& agency : found->second) {
        ctx.emit(SameStopAndAgencyUrl{.agency_csv_row_number = agency.row,
                                      .agency_name = agency.name,
                                      .stop_csv_row_number = row,
                                      .stop_id = ctx.text(stop.stop_id),
                                      .stop_url = url});
      }
    }
    if (const auto found = routes.find(key); found != routes.end()) {
      for (const RouteEntry& route : found->second) {
        ctx.emit(SameStopAndRouteUrl{.route_csv_row_number = route.row,
                                     .route_id = ctx.text(route.route_id),
                                     .stop_csv_row_number = row,
                                     .stop_id = ctx.text(stop.stop_id),
                                     .stop_url = url});
      }
    }
  }
}

}  // namespace orvel
