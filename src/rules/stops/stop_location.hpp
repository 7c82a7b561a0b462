// Stop location rules: coordinates in range and plausible, names and
// coordinates where a location needs them, descriptions that repeat the name.
// check_lat_lon is the coordinate check of one record; the shape rules use it
// for shape points too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "notice/notice_container.hpp"
#include "rules/rule_list.hpp"

namespace orvel {

// Checks one record's coordinates and pushes 0 to 4 notices into `notices`,
// in this order: latitude out of range (NaN included), longitude out of range
// (NaN included), point near the origin (both within 1 degree, with a point
// geometry), point near a pole (|latitude| >= 89). The tests are independent:
// a latitude of 95 is out of range and near a pole. File and column names,
// the row and the entity id (left out when none) are context values only; the
// notices have no location.
void check_lat_lon(NoticeContainer& notices, std::string_view file_name,
                   std::string_view lat_field_name, std::string_view lon_field_name,
                   std::uint64_t csv_row_number, double lat, double lon,
                   std::optional<std::string_view> entity_id);

}  // namespace orvel
