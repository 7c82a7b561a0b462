// Foreign references: identifiers in child columns must name a record of the
// parent table.
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {


// "foreign_key_violation": the row is the notice's own; no file or field.
ValidationNotice notice_foreign_key_violation(std::string_view child_filename,
                                              std::string_view child_field_name,
                                              std::string_view parent_filename,
                                              std::string_view parent_field_name,
                                              std::string_view field_value,
                                              std::uint64_t csv_row_number);

// "foreign_key_violation" with the given message and no location: the row
// travels as the context value "csvRowNumber", beside the same five keys.
ValidationNotice notice_unlocated_foreign_key_violation(std::string_view message,
                                                        std::string_view child_filename,
                                                        std::string_view child_field_name,
                                                        std::string_view parent_filename,
                                                        std::string_view parent_field_name,
                                                        std::string_view field_value,
                                                        std::uint64_t csv_row_number);

}  // namespace orvel
