// Feed information and attribution rules: the columns, count and dates of
// feed_info.txt, dates given only in part, a feed that expires soon, missing
// contact details, a feed language the agencies contradict, and attributions
// without a role.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// "missing_feed_info_date" for the missing one of the two feed dates.
ValidationNotice notice_missing_feed_info_date(std::string_view field_name, std::uint64_t row);

}  // namespace orvel
