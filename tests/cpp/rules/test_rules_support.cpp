// The shared rule toolkit: the case-folded header test, great-circle
// distances, UTF-16 units of a text and basic route type numbers.
#include "rules/rule_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orvel::rules {
namespace {

TEST(RuleSupportHeader, HasColumnFoldingAsciiLettersOnly) {
  const std::vector<std::string> headers = {"stop_id", "Table_Name", "stop_name ", "\xC3\x89tat"};
  EXPECT_TRUE(header_has_column_ci(headers, "stop_id"));
  EXPECT_TRUE(header_has_column_ci(headers, "table_name"));
  EXPECT_TRUE(header_has_column_ci(headers, "TABLE_NAME"));
  EXPECT_FALSE(header_has_column_ci(headers, "stop_name"));  // byte lengths differ
  EXPECT_FALSE(header_has_column_ci(headers, "table_nam"));
  EXPECT_FALSE(header_has_column_ci(headers, "\xC3\xA9tat"));  // no folding beyond ASCII
  EXPECT_TRUE(header_has_column_ci(headers, "\xC3\x89TAT"));
  EXPECT_FALSE(header_has_column_ci({}, "stop_id"));
}

// Relative difference, for distances compared with values computed
// elsewhere.
double relative_error(double got, double want) { return std::abs(got - want) / std::abs(want); }

TEST(RuleSupportDistance, Haversine) {
  // Expected values: Python's math module, the same formula in its own
  // arithmetic; the last three are exact (pi R / 180, pi R, pi R / 2).
  const struct {
    double lat1, lon1, lat2, lon2;
    double metres;
  } cases[] = {
      {52.52, 13.405, 48.8566, 2.3522, 877464.7031947775},            // Berlin, Paris
      {40.7128, -74.006, -33.8688, 151.2093, 15988780.60318703},      // New York, Sydney
      {0, 179.9, 0, -179.9, 22239.020235496966},                      // across the antimeridian
      {47.3769, 8.5417, 47.377, 8.5418, 13.42913682171449},           // a few metres
      {10, 20, 11, 20, 111195.10117748394},                           // one degree of a meridian
      {-89.9, 0, 89.9, 180, 20015118.21194711},                       // antipodes
      {0, 0, 0, 90, 10007559.105973555},                              // a quarter of the equator
  };
  for (const auto& c : cases) {
    const double m = haversine_distance_m(c.lat1, c.lon1, c.lat2, c.lon2);
    const double km = haversine_distance_km(c.lat1, c.lon1, c.lat2, c.lon2);
    EXPECT_LT(relative_error(m, c.metres), 1e-9) << c.lat1 << "," << c.lon1;
    EXPECT_LT(relative_error(km, c.metres / 1000.0), 1e-9) << c.lat1 << "," << c.lon1;
    EXPECT_EQ(haversine_distance_m(c.lat2, c.lon2, c.lat1, c.lon1), m);
  }
  EXPECT_EQ(haversine_distance_m(12.5, -3.25, 12.5, -3.25), 0.0);
  EXPECT_TRUE(std::isnan(haversine_distance_m(std::nan(""), 0, 0, 0)));
  EXPECT_TRUE(std::isnan(haversine_distance_km(0, 0, 0, std::numeric_limits<double>::infinity())));
  EXPECT_EQ(kDegreesToRadians, 0.017453292519943295);
  EXPECT_EQ(kRadiansToDegrees, 57.29577951308232);
}

TEST(RuleSupportText, Utf16Units) {
  const struct {
    std::string text;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"Ab", u"Ab"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},                                // the last one-unit character
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},                      // U+10000
      {"x\xF0\x9F\x98\x80y", u"x\xD83D\xDE00y"},                  // U+1F600
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},                      // U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},                              // ill-formed bytes
  };
  for (const auto& c : cases) {
    std::u16string units;
    for_each_utf16_unit(c.text, [&units](char16_t unit) { units.push_back(unit); });
    EXPECT_EQ(units, c.units) << c.text;
  }
}

TEST(RuleSupportRouteType, BasicNumbers) {
  const struct {
    std::int64_t route_type;
    std::optional<std::int32_t> number;
  } cases[] = {
      {0, 0},           {1, 1},           {2, 2},           {3, 3},
      {4, 4},           {5, 5},           {6, 6},           {7, 7},
      {11, 11},         {12, 12},         {8, std::nullopt}, {9, std::nullopt},
      {10, std::nullopt}, {13, std::nullopt}, {100, std::nullopt}, {700, std::nullopt},
      {1702, std::nullopt}, {-1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(basic_route_type_number(classify_route_type(c.route_type)), c.number)
        << c.route_type;
  }
}

}  // namespace
}  // namespace orvel::rules
