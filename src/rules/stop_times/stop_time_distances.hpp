// Stop-time distance rules: shape_dist_traveled increases along each trip,
// is not given where a stop time has no stop or serves a window, and is given
// only for trips whose shape carries distances on every point.
#pragma once

#include "rules/rule_list.hpp"
