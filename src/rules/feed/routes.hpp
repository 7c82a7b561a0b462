// Route rules: names and description, bicycle information of ferry trips,
// the agency reference, colour contrast, unused routes and short-name length.
#pragma once

#include "rules/rule_list.hpp"

namespace orvel {


// The perceived brightness of a colour: 0.11 B + (0.3 R + 0.59 G) in double
// precision, truncated toward zero.
std::int32_t color_brightness(GtfsColor color) noexcept;

}  // namespace orvel
