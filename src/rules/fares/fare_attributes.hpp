// Rules of the first fare model: negative prices, the agency of each fare
// attribute, the fare and route references of fare_rules.txt, and the
// discounted ic_price under Google's rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// "foreign_key_violation" for a reference of fare_rules.txt: the notice's own
// row, no file and no field.
ValidationNotice fare_rules_foreign_key_notice(std::string_view child_field_name,
                                               std::string_view parent_filename,
                                               std::string_view parent_field_name,
                                               std::string_view field_value,
                                               std::uint64_t csv_row_number);

}  // namespace orvel
