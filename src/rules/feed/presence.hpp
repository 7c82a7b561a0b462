// Presence and required-content rules: the files a feed needs are there, and
// required tables and identifier columns are not empty.
#pragma once

#include "engine/validator.hpp"

namespace orvel {

ORVEL_DECLARE_RULE(CalendarPresenceValidator, "calendar_presence")
ORVEL_DECLARE_RULE(MissingStopsFileValidator, "missing_stops_file")
// Thorough mode only.
ORVEL_DECLARE_RULE(RequiredTablesNotEmptyValidator, "required_tables_not_empty")
// Thorough mode only.
ORVEL_DECLARE_RULE(RequiredFieldsNonEmptyValidator, "required_fields_non_empty")
ORVEL_DECLARE_RULE(MissingFeedInfoValidator, "missing_feed_info")

}  // namespace orvel
