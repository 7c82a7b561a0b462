// Stop-time time rules: arrival and departure come in pairs and do not run
// backwards, timepoints carry their times, trip edges carry both times, and a
// stop time with a window booked by phone is not its trip's only one.
#pragma once

#include "rules/rule_list.hpp"
