// Timeframe rules: start and end times given together and not past
// 24:00:00, service ids that name a calendar service, and windows of one
// timeframe group and service that overlap.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// "timeframe_start_or_end_time_greater_than_twenty_four_hours" for the time
// of `field_name` (start_time or end_time) in the row.
ValidationNotice timeframe_time_over_24h_notice(std::string_view field_name, GtfsTime time,
                                                std::uint64_t csv_row_number);

}  // namespace orvel
