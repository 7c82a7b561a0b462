#include "rules/feed/urls.hpp"

#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "checks/fix_suggest.hpp"
#include "checks/url.hpp"
#include "model/unicode_trim.hpp"
#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

std::string url_match_key(std::string_view url) { return rules::ascii_lower(unicode_trim(url)); }

void notice_u_r_i_syntax_error(std::string_view value, std::string_view file_name,
                               std::string_view field_name, std::uint64_t row,
                               NoticeContainer& notices) {
  const std::string_view v = unicode_trim(value);
  if (v.empty()) return;
  const UrlParseResult parsed = parse_url(v);
  if (parsed.ok()) return;
  ValidationNotice notice =
      new_notice("u_r_i_syntax_error", NoticeSeverity::Error,
                 std::string("invalid URI: ").append(parsed.error_text()));
  insert_context_str(notice, "filename", file_name);
  insert_context_u64(notice, "csvRowNumber", row);
  insert_context_str(notice, "fieldName", field_name);
  insert_context_str(notice, "fieldValue", v);
  set_notice_field_order(notice, {"filename", "csvRowNumber", "fieldName", "fieldValue"});
  if (std::optional<std::string> fixed = suggest_url_fix(v)) {
    set_notice_fix(notice, "Add the https:// scheme", false, file_name, row, field_name, v,
                   std::move(*fixed));
  }
  push_notice(notices, std::move(notice));
}

void UrlSyntaxValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!current_thorough_mode()) return;
  const auto check = [&](const std::optional<StringId>& id, std::string_view file,
                         std::string_view field, std::uint64_t row) {
    if (!id) return;
    notice_u_r_i_syntax_error(rules::resolve(feed, *id), file, field, row, notices);
  };
  for (std::size_t i = 0; i < feed.agency.records.size(); ++i) {
    const Agency& agency = feed.agency.records[i];
    const std::uint64_t row = feed.agency.row_number(i);
    check(agency.agency_url, "agency.txt", "agency_url", row);
    check(agency.agency_fare_url, "agency.txt", "agency_fare_url", row);
  }
  for (std::size_t i = 0; i < feed.stops.records.size(); ++i) {
    check(feed.stops.records[i].stop_url, "stops.txt", "stop_url", feed.stops.row_number(i));
  }
  for (std::size_t i = 0; i < feed.routes.records.size(); ++i) {
    check(feed.routes.records[i].route_url, "routes.txt", "route_url", feed.routes.row_number(i));
  }
  if (feed.feed_info) {
    const auto& table = *feed.feed_info;
    for (std::size_t i = 0; i < table.records.size(); ++i) {
      const FeedInfo& info = table.records[i];
      const std::uint64_t row = table.row_number(i);
      check(info.feed_publisher_url, "feed_info.txt", "feed_publisher_url", row);
      check(info.feed_contact_url, "feed_info.txt", "feed_contact_url", row);
    }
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
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (file_has_errors(feed, FeedFile::Agency) || file_has_errors(feed, FeedFile::Routes) ||
      file_has_errors(feed, FeedFile::Stops)) {
    return;
  }
  boost::unordered_flat_map<std::string, std::vector<AgencyEntry>> agencies;
  for (std::size_t i = 0; i < feed.agency.records.size(); ++i) {
    const Agency& agency = feed.agency.records[i];
    std::string key = url_match_key(rules::resolve(feed, agency.agency_url));
    if (key.empty()) continue;
    agencies[std::move(key)].push_back({feed.agency.row_number(i), agency.agency_name.view()});
  }

  // Route URLs with their keys, in file order; routes without a usable URL
  // are left out.
  struct RouteUrl {
    std::size_t index;
    std::string url;
    std::string key;
  };
  std::vector<RouteUrl> route_urls;
  boost::unordered_flat_map<std::string, std::vector<RouteEntry>> routes;
  for (std::size_t i = 0; i < feed.routes.records.size(); ++i) {
    const Route& route = feed.routes.records[i];
    if (!route.route_url) continue;
    std::string url = rules::resolve(feed, *route.route_url);
    std::string key = url_match_key(url);
    if (key.empty()) continue;
    routes[key].push_back({feed.routes.row_number(i), route.route_id});
    route_urls.push_back({i, std::move(url), std::move(key)});
  }

  for (const RouteUrl& entry : route_urls) {
    const auto found = agencies.find(entry.key);
    if (found == agencies.end()) continue;
    const Route& route = feed.routes.records[entry.index];
    for (const AgencyEntry& agency : found->second) {
      ValidationNotice notice = new_notice("same_route_and_agency_url", NoticeSeverity::Warning,
                                           "route_url matches agency_url");
      insert_context_u64(notice, "routeCsvRowNumber", feed.routes.row_number(entry.index));
      insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
      insert_context_str(notice, "agencyName", agency.name);
      insert_context_str(notice, "routeUrl", entry.url);
      insert_context_u64(notice, "agencyCsvRowNumber", agency.row);
      set_notice_field_order(notice, {"agencyCsvRowNumber", "agencyName", "routeCsvRowNumber",
                                      "routeId", "routeUrl"});
      push_notice(notices, std::move(notice));
    }
  }

  for (std::size_t i = 0; i < feed.stops.records.size(); ++i) {
    const Stop& stop = feed.stops.records[i];
    if (!stop.stop_url) continue;
    const std::string url = rules::resolve(feed, *stop.stop_url);
    const std::string key = url_match_key(url);
    if (key.empty()) continue;
    const std::uint64_t row = feed.stops.row_number(i);
    if (const auto found = agencies.find(key); found != agencies.end()) {
      for (const AgencyEntry& agency : found->second) {
        ValidationNotice notice = new_notice("same_stop_and_agency_url", NoticeSeverity::Warning,
                                             "stop_url matches agency_url");
        insert_context_u64(notice, "stopCsvRowNumber", row);
        insert_context_string(notice, "stopId", rules::resolve(feed, stop.stop_id));
        insert_context_str(notice, "agencyName", agency.name);
        insert_context_str(notice, "stopUrl", url);
        insert_context_u64(notice, "agencyCsvRowNumber", agency.row);
        set_notice_field_order(notice, {"agencyCsvRowNumber", "agencyName", "stopCsvRowNumber",
                                        "stopId", "stopUrl"});
        push_notice(notices, std::move(notice));
      }
    }
    if (const auto found = routes.find(key); found != routes.end()) {
      for (const RouteEntry& route : found->second) {
        ValidationNotice notice = new_notice("same_stop_and_route_url", NoticeSeverity::Warning,
                                             "stop_url matches route_url");
        insert_context_u64(notice, "stopCsvRowNumber", row);
        insert_context_string(notice, "stopId", rules::resolve(feed, stop.stop_id));
        insert_context_str(notice, "stopUrl", url);
        insert_context_string(notice, "routeId", rules::resolve(feed, route.route_id));
        insert_context_u64(notice, "routeCsvRowNumber", route.row);
        set_notice_field_order(notice, {"routeCsvRowNumber", "routeId", "stopCsvRowNumber",
                                        "stopId", "stopUrl"});
        push_notice(notices, std::move(notice));
      }
    }
  }
}

}  // namespace orvel
