// Station hierarchy rules: the location type a parent must have, stations no
// stop uses, which location types need or must not have a parent, where
// stop_access may be filled in, and pathways to stops reached from the street.
#pragma once

#include "rules/rule_list.hpp"
