// Rows of translations.txt: required fields, the record or field-value form,
// a recognised table, and a translated record that exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {


ValidationNotice notice_translation_missing_required_field(std::string_view column,
                                                           std::uint64_t row);
ValidationNotice notice_translation_unexpected_value(std::string_view column,
                                                     std::string_view value, std::uint64_t row);
ValidationNotice notice_translation_foreign_key_violation(std::string_view table_name,
                                                          std::string_view record_id,
                                                          std::optional<std::string_view> record_sub_id,
                                                          std::uint64_t row);

// How many key parts a translations row must give for `table_name` (compared
// byte for byte): 0, 1 or 2, or -1 for a table that is not recognised or
// whose optional file the feed lacks.
int translation_key_count(std::string_view table_name, const GtfsFeed& feed);

}  // namespace orvel
