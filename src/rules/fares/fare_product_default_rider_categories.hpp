// A fare product has at most one default rider category (thorough mode
// only).
#pragma once

#include <cstdint>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// "fare_product_with_multiple_default_rider_categories" for two default
// rider categories, the first one first, with the rows that name them.
ValidationNotice multiple_default_rider_categories_notice(std::uint64_t csv_row_number1,
                                                          std::uint64_t csv_row_number2,
                                                          std::string_view fare_product_id,
                                                          std::string_view rider_category_id1,
                                                          std::string_view rider_category_id2);

}  // namespace orvel
