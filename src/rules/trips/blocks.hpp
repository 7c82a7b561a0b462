// Block rules: trips of one block must not overlap in time on a day both
// run, and a block's trips must share one route mode.
#pragma once

#include "rules/rule_list.hpp"
