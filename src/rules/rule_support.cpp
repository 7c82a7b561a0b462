#include "rules/rule_support.hpp"

#include <cmath>

#include "model/string_pool.hpp"

namespace orvel::rules {

std::string resolve(const GtfsFeed& feed, StringId id) {
  if (id == 0 || feed.string_pool == nullptr) return {};
  return string_pool_resolve(*feed.string_pool, id);
}

std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id) {
  return id ? resolve(feed, *id) : std::string();
}

bool header_has_column_ci(std::span<const std::string> headers, std::string_view name) noexcept {
  for (const std::string& header : headers) {
    if (ascii_iequals(header, name)) return true;
  }
  return false;
}

namespace {

// The central angle of the haversine formula, 2 * atan2(sqrt(a),
// sqrt(1 - a)). The order of operations is part of the result: each
// coordinate is turned into radians before the differences are taken, and
// each square is a product.
double haversine_angle(double lat1, double lon1, double lat2, double lon2) noexcept {
  const double phi1 = lat1 * kDegreesToRadians;
  const double lambda1 = lon1 * kDegreesToRadians;
  const double phi2 = lat2 * kDegreesToRadians;
  const double lambda2 = lon2 * kDegreesToRadians;
  const double sin_half_dphi = std::sin((phi2 - phi1) / 2.0);
  const double sin_half_dlambda = std::sin((lambda2 - lambda1) / 2.0);
  const double a = sin_half_dphi * sin_half_dphi +
                   std::cos(phi1) * std::cos(phi2) * sin_half_dlambda * sin_half_dlambda;
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

}  // namespace

double haversine_distance_m(double lat1, double lon1, double lat2, double lon2) noexcept {
  return haversine_angle(lat1, lon1, lat2, lon2) * kEarthRadiusM;
}

double haversine_distance_km(double lat1, double lon1, double lat2, double lon2) noexcept {
  return haversine_angle(lat1, lon1, lat2, lon2) * kEarthRadiusKm;
}

std::optional<std::int32_t> basic_route_type_number(RouteType type) noexcept {
  switch (type.kind) {
    case RouteTypeKind::Tram:
    case RouteTypeKind::Subway:
    case RouteTypeKind::Rail:
    case RouteTypeKind::Bus:
    case RouteTypeKind::Ferry:
    case RouteTypeKind::CableTram:
    case RouteTypeKind::AerialLift:
    case RouteTypeKind::Funicular:
      return static_cast<std::int32_t>(type.kind);
    case RouteTypeKind::Trolleybus:
      return 11;
    case RouteTypeKind::Monorail:
      return 12;
    case RouteTypeKind::Extended:
    case RouteTypeKind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orvel::rules
