// Calendar consistency rules: calendar rows that end before they start and
// repeated service dates in calendar_dates.txt; calendar rows without any
// weekday, with or without dates added in calendar_dates.txt.
#pragma once

#include "rules/rule_list.hpp"

namespace orvel {

// A calendar row whose seven weekday flags are all 0; a row with an
// unrecognised flag is not all-clear.
bool all_weekdays_clear(const Calendar& row) noexcept;

}  // namespace orvel
