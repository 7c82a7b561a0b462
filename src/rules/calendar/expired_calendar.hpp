// Expired services: services whose last active day lies before the
// validation date.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// "expired_calendar" for a service, at its first calendar row (or, in a feed
// without calendar rows, its first calendar_dates row).
ValidationNotice expired_calendar_notice(std::uint64_t csv_row_number, std::string_view service_id);

}  // namespace orvel
