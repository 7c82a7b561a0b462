// Geography identifiers of stop times and the locations.geojson zones: one
// identifier per stop time, the zones file where stop times need it, the
// file's own notices, location_id references, stops that are (and locations
// that are not) served, and identifiers shared by two kinds of geography.
#pragma once

#include "rules/rule_list.hpp"
