// Routes that repeat the names, type and agency of an earlier route.
#pragma once

#include <cstdint>

#include "rules/rule_list.hpp"

namespace orvel {

// The route type as the duplicate key sees it: 0-7, 11 and 12 as they are;
// an extended type (100-1702) as itself with google_rules on and -1 with it
// off; anything else -1.
std::int32_t route_type_value(RouteType type, bool google_rules) noexcept;

}  // namespace orvel
