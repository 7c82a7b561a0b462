// The default rule registry: one instance of each of the 110 rules, in the
// fixed order that decides the order of rule notices in every result.
#pragma once

#include <cstddef>

#include "engine/validator.hpp"
#include "rules/rule_list.hpp"

namespace orvel {

// A new registry with every rule at its position. Reads no setting: rules
// that depend on a switch check it themselves when they run.
ValidatorRegistry build_default_validators();

}  // namespace orvel
