// Overlapping flexible zones: two stop times of one trip that serve the same
// or overlapping zones with the same pickup or drop-off arrangement during
// overlapping windows.
#pragma once

#include "rules/rule_list.hpp"
