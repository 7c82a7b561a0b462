#include "rules/feed/duplicate_route_name.hpp"

#include <string>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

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
    std::size_t seed = 0;
    boost::hash_combine(seed, key.short_name);
    boost::hash_combine(seed, key.long_name);
    boost::hash_combine(seed, key.type_value);
    boost::hash_combine(seed, key.agency_id);
    return seed;
  }
};

struct DuplicateRouteName {
  static constexpr NoticeKindInfo kind{
      "duplicate_route_name", NoticeSeverity::Warning,
      "duplicate route_short_name/route_long_name for same agency and route_type"};
  Field<"agencyId", std::string_view> agency_id;
  Field<"csvRowNumber1", std::uint64_t> csv_row_number1;
  Field<"csvRowNumber2", std::uint64_t> csv_row_number2;
  Field<"routeId1", std::string_view> route_id1;
  Field<"routeId2", std::string_view> route_id2;
  Field<"routeLongName", std::string_view> route_long_name;
  Field<"routeShortName", std::string_view> route_short_name;
  Field<"routeTypeValue", std::int32_t> route_type_value;
};

struct FirstRoute {
  std::uint64_t row;
  StringId route_id;
};

std::string_view trimmed(const std::optional<InlineText>& text) noexcept {
  return text ? unicode_trim(text->view()) : std::string_view{};
}

}  // namespace

void DuplicateRouteNameValidator::validate(RuleContext& ctx) const {
  const bool google_rules = ctx.google_rules();
  boost::unordered_flat_map<RouteKey, FirstRoute, RouteKeyHash> first;
  for (const auto& [i, route, row] : ctx.table<Route>()) {
    RouteKey key{std::string(trimmed(route.route_short_name)),
                 std::string(trimmed(route.route_long_name)),
                 route_type_value(route.route_type, google_rules),
                 route.agency_id ? *route.agency_id : 0};
    const auto found = first.find(key);
    if (found == first.end()) {
      first.emplace(std::move(key), FirstRoute{row, route.route_id});
      continue;
    }
    ctx.emit(DuplicateRouteName{.agency_id = ctx.text(key.agency_id),
                                .csv_row_number1 = found->second.row,
                                .csv_row_number2 = row,
                                .route_id1 = ctx.text(found->second.route_id),
                                .route_id2 = ctx.text(route.route_id),
                                .route_long_name = key.long_name,
                                .route_short_name = key.short_name,
                                .route_type_value = key.type_value});
  }
}

}  // namespace orvel
