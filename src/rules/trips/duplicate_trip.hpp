// Duplicate trips: trips that repeat another trip's service, route,
// direction, block, shape and stop times.
#pragma once

#include "rules/rule_list.hpp"
