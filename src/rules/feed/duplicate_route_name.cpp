/*
 * Reports routes whose trimmed short name, trimmed long name, route type value and agency id all
 * equal those of an earlier route. A hash map keyed by that tuple keeps the first route's row and
 * id, and each later match produces a warning naming both routes. The route type enters the key
 * through route_type_value, which depends on the Google rules flag, so the same feed can group
 * routes differently depending on that flag.
 */
#include "rules/feed/duplicate_route_name.hpp"

#include <string>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "model/unicode_trim.hpp"
#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

// A basic type is tried first. An extended code counts as itself only with google_rules on;
// otherwise it becomes -1, so with the flag off two routes with different extended types and equal
// names collide.
std::int32_t route_type_value(RouteType type, bool google_rules) noexcept {
  if (const std::optional<std::int32_t> basic = rules::basic_route_type_number(type)) return *basic;
  if (type.kind == RouteTypeKind::Extended && google_rules) {
    return static_cast<std::int32_t>(type.code);
  }
  return -1;
}

namespace {

struct RouteKey {
  std::string short_name;
  std::string long_name;
  std::int32_t type_value;
  StringId agency_id;

  friend bool operator==(const RouteKey&, const RouteKey&) = default;
};

struct RouteKeyHash {
  std::size_t operator()(const RouteKey& key) const noexcept {
    // Combines all four fields, the same ones that the defaulted operator== compares, so equal
    // keys always hash alike.
    std::size_t seed = 0;
    boost::hash_combine(seed, key.short_name);
    boost::hash_combine(seed, key.long_name);
    boost::hash_combine(seed, key.type_value);
    boost::hash_combine(seed, key.agency_id);
    return seed;
  }
};

struct FirstRoute {
  std::uint64_t row;
  StringId route_id;
};

// An absent name becomes an empty view, so a route without a long name matches a route whose long
// name trims to nothing.
std::string_view trimmed(const std::optional<InlineText>& text) noexcept {
  return text ? unicode_trim(text->view()) : std::string_view{};
}

}  // namespace

void DuplicateRouteNameValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  const bool google_rules = current_google_rules();
  boost::unordered_flat_map<RouteKey, FirstRoute, RouteKeyHash> first;
  const auto& routes = feed.routes;
  for (std::size_t i = 0; i < routes.records.size(); ++i) {
    const Route& route = routes.records[i];
    const std::uint64_t row = routes.row_number(i);
    RouteKey key{std::string(trimmed(route.route_short_name)),
                 std::string(trimmed(route.route_long_name)),
                 route_type_value(route.route_type, google_rules),
                 route.agency_id ? *route.agency_id : 0};
    const auto found = first.find(key);
    // Only the first route for each key is stored, and every later match is reported against it.
    // Three equal routes therefore give two notices, both naming the first route.
    if (found == first.end()) {
      first.emplace(std::move(key), FirstRoute{row, route.route_id});
      continue;
    }
    ValidationNotice notice =
        new_notice("duplicate_route_name", NoticeSeverity::Warning,
                   "duplicate route_short_name/route_long_name for same agency and route_type");
    insert_context_u64(notice, "csvRowNumber1", found->second.row);
    insert_context_string(notice, "routeId1", rules::resolve(feed, found->second.route_id));
    insert_context_u64(notice, "csvRowNumber2", row);
    insert_context_string(notice, "routeId2", rules::resolve(feed, route.route_id));
    insert_context_str(notice, "routeShortName", key.short_name);
    insert_context_str(notice, "routeLongName", key.long_name);
    insert_context_i32(notice, "routeTypeValue", key.type_value);
    insert_context_string(notice, "agencyId", rules::resolve(feed, key.agency_id));
    set_notice_field_order(notice, {"agencyId", "csvRowNumber1", "csvRowNumber2", "routeId1",
                                    "routeId2", "routeLongName", "routeShortName",
                                    "routeTypeValue"});
    push_notice(notices, std::move(notice));
  }
}

}  // namespace orvel
