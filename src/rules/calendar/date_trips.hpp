// Trip coverage: the feed's main window of service must cover the validation
// date and the seven days after it.
#pragma once

#include <cstdint>
#include <span>

#include "model/feed.hpp"
#include "rules/rule_list.hpp"

namespace orvel {

// How many trips one trips.txt row stands for, given its frequencies rows:
// 1 without any; otherwise, per row, 1 when headway_secs is 0, else
// 1 + (end_time - start_time - 1) / headway_secs, truncated toward zero, with
// headway_secs read as a signed 32-bit value. Throws std::overflow_error for
// a quotient that has no signed 32-bit value (-2147483648 / -1) and for a sum
// that leaves the signed 64-bit range.
std::int64_t trip_weight(TableView<Frequency> frequencies, std::span<const RowIndex> rows);

}  // namespace orvel
