/*
 * Checks that GtfsTable::row_number returns a stored row number first, and for later records their
 * index plus two.
 */
#include "model/gtfs_table.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(GtfsTableRowNumber, StoredNumberElseIndexPlusTwo) {
  GtfsTable<int> t;
  t.records = {10, 11, 12};
  t.row_numbers = {2, 5};
  EXPECT_EQ(t.row_number(0), 2u);
  EXPECT_EQ(t.row_number(1), 5u);
  // Record 2 has no stored number, so its result is 2 + 2 = 4.
  EXPECT_EQ(t.row_number(2), 4u);
}

}  // namespace
}  // namespace orvel
