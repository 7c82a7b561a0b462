// Primary keys: a record must not repeat the key of an earlier record of its
// table.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/validator.hpp"

namespace orvel {

ORVEL_DECLARE_RULE(DuplicateKeyValidator, "duplicate_key")

// "duplicate_key" naming the first occurrence (old) and the repeat (new).
ValidationNotice notice_duplicate_key(std::string_view filename, std::uint64_t new_csv_row_number,
                                      std::string_view field_name, std::string_view field_value,
                                      std::uint64_t old_csv_row_number);

}  // namespace orvel
