// Pathway reachability: every location inside a station with pathways must be
// reachable from an entrance and must lead to an exit along the pathways.
#pragma once

#include "rules/rule_list.hpp"
