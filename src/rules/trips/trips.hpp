// Trip rules: trips that no stop time uses or that have too few stop times,
// service ids that no calendar defines, and headsigns that name one of the
// trip's stops before its last.
#pragma once

#include "rules/rule_list.hpp"
