// Pathway rules: the values of each pathway, exit gates marked bidirectional,
// stops on pathways without a level, pathways from a stop to itself, pathway
// ends at a station or at a platform with boarding areas, and generic nodes
// that touch only one other location.
#pragma once

#include "rules/rule_list.hpp"
