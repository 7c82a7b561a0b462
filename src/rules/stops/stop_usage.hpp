// Stops seen from the other tables: stops no trip serves, stops that
// zone-based fare rules need a zone for, transfers between stops far apart,
// and characters that do not belong in a stop headsign.
#pragma once

#include "rules/rule_list.hpp"
