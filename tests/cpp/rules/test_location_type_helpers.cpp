// The location-type helpers the stop, station and pathway rules share.
#include <gtest/gtest.h>

#include "rules/rule_support.hpp"

namespace orvel {
namespace {

// Checks, for each LocationType and for an absent one, what effective_location_type and
// location_type_number return. An absent type reads as StopOrPlatform with number 0, the five
// named types keep their value with numbers 0 to 4, and Other keeps its value but gives -1. Each
// case starts from a default Stop with only location_type set.
TEST(LocationTypeHelpers, AbsentReadsAsStopAndOtherNumbersAsMinusOne) {
  struct Case {
    std::optional<LocationType> type;
    LocationType effective;
    std::int32_t number;
  };
  const Case cases[] = {
      {std::nullopt, LocationType::StopOrPlatform, 0},
      {LocationType::StopOrPlatform, LocationType::StopOrPlatform, 0},
      {LocationType::Station, LocationType::Station, 1},
      {LocationType::EntranceExit, LocationType::EntranceExit, 2},
      {LocationType::GenericNode, LocationType::GenericNode, 3},
      {LocationType::BoardingArea, LocationType::BoardingArea, 4},
      {LocationType::Other, LocationType::Other, -1},
  };
  for (const Case& c : cases) {
    Stop stop;
    stop.location_type = c.type;
    EXPECT_EQ(rules::effective_location_type(stop), c.effective);
    EXPECT_EQ(rules::location_type_number(stop), c.number);
  }
}

}  // namespace
}  // namespace orvel
