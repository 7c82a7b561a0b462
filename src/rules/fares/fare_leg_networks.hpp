// Networks and the fare legs that name them: route networks defined in two
// places, the network ids of fare_leg_rules.txt and fare_leg_join_rules.txt,
// and the stop pair of a join rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// "route_networks_specified_in_more_than_one_file": routes.txt has a
// network_id column while `file_name_b` exists too.
ValidationNotice route_networks_conflict_notice(std::string_view file_name_b);

// "foreign_key_violation" for a network id of fare_leg_join_rules.txt that
// names no known network.
ValidationNotice fare_leg_join_foreign_key_notice(std::string_view child_field_name,
                                                  std::string_view field_value,
                                                  std::uint64_t csv_row_number);

// "missing_required_field" for the missing half of a join rule's stop pair.
ValidationNotice fare_leg_join_missing_field_notice(std::string_view field_name,
                                                    std::uint64_t csv_row_number);

}  // namespace orvel
