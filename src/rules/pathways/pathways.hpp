// Pathway rules: the values of each pathway, exit gates marked bidirectional,
// stops on pathways without a level, pathways from a stop to itself, pathway
// ends at a station or at a platform with boarding areas, and generic nodes
// that touch only one other location.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>

#include "rules/rule_list.hpp"

namespace orvel {

// The ids that some stop with an id of its own names as its parent: the
// platforms (and other locations) that have children, such as boarding
// areas.
boost::unordered_flat_set<StringId> stops_named_as_parent(const TableView<Stop>& stops);

}  // namespace orvel
