// Route rules: names and description, bicycle information of ferry trips,
// the agency reference, colour contrast, unused routes and short-name length.
#pragma once

#include "engine/validator.hpp"

namespace orvel {

ORVEL_DECLARE_RULE(RoutesBasicValidator, "routes_basic")
ORVEL_DECLARE_RULE(BikesAllowanceValidator, "bikes_allowance")
ORVEL_DECLARE_RULE(RouteAgencyIdValidator, "route_agency_id")
ORVEL_DECLARE_RULE(RouteColorContrastValidator, "route_color_contrast")
// Thorough mode only.
ORVEL_DECLARE_RULE(UnusedRouteValidator, "unused_route")
// Google rules only.
ORVEL_DECLARE_RULE(RouteShortNameLengthValidator, "route_short_name_length")

// The perceived brightness of a colour: 0.11 B + (0.3 R + 0.59 G) in double
// precision, truncated toward zero.
std::int32_t color_brightness(GtfsColor color) noexcept;

}  // namespace orvel
