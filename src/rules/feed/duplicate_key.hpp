// Primary keys: a record must not repeat the key of an earlier record of its
// table.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {


// "duplicate_key" naming the first occurrence (old) and the repeat (new).
ValidationNotice notice_duplicate_key(std::string_view filename, std::uint64_t new_csv_row_number,
                                      std::string_view field_name, std::string_view field_value,
                                      std::uint64_t old_csv_row_number);

}  // namespace orvel
