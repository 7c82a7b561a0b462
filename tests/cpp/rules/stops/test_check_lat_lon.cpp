// The coordinate check shared by stops and shape points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rules/stops/stop_location.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs check_lat_lon for row 7 of stops.txt, with fields named stop_lat and stop_lon. The entity
// defaults to "S1" and can be set to nullopt or to an empty text.
NoticeContainer check(double lat, double lon,
                      std::optional<std::string_view> entity = std::string_view("S1")) {
  NoticeContainer notices = new_notice_container();
  check_lat_lon(notices, "stops.txt", "stop_lat", "stop_lon", 7, lat, lon, entity);
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  return notices;
}

// Collects each notice's message in the order it was emitted, so the cases check order too.
std::vector<std::string> messages(const NoticeContainer& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notices) out.emplace_back(n.message());
  return out;
}

TEST(CheckLatLon, FourIndependentTestsInOrder) {
  const std::string lat_range = "latitude out of range [-90, 90]";
  const std::string lon_range = "longitude out of range [-180, 180]";
  struct Case {
    double lat;
    double lon;
    std::vector<std::string> messages;
  };
  // Notices come in a fixed order: latitude range, longitude range, then the origin or pole test.
  // The cases set the bounds: a point is near the origin when |lat| and |lon| are both at most 1,
  // and near a pole when |lat| is at least 89. The values ±90 and ±180 themselves are in range. An
  // infinite latitude fails its range and also counts as near a pole.
  const std::vector<Case> cases = {
      {45.0, 7.0, {}},
      {0.5, -0.5, {"point near origin"}},
      {1.0, -1.0, {"point near origin"}},
      {1.0000001, 0.0, {}},
      {0.0, 1.0000001, {}},
      {-89.0, 10.0, {"point near pole"}},
      {88.9999, 10.0, {}},
      {90.0, 0.0, {"point near pole"}},
      {-90.0, 180.0, {"point near pole"}},
      {45.0, 180.0, {}},
      {45.0, -180.0, {}},
      {95.0, 200.0, {lat_range, lon_range, "point near pole"}},
      {-90.5, 0.5, {lat_range, "point near pole"}},
      {0.5, 180.5, {lon_range}},
      // NaN fails both range tests and neither of the plausibility tests.
      {kNaN, 0.0, {lat_range}},
      {0.0, kNaN, {lon_range}},
      {kNaN, kNaN, {lat_range, lon_range}},
      {kInf, 0.0, {lat_range, "point near pole"}},
      {-kInf, -kInf, {lat_range, lon_range, "point near pole"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    EXPECT_EQ(messages(check(c.lat, c.lon)), c.messages);
  }
}

TEST(CheckLatLon, NoticeShapes) {
  // With check(95, NaN) both range tests fail and the pole test still fires; the NaN longitude
  // does not stop it.
  expect_notices(
      check(95.0, kNaN),
      {{"number_out_of_range", kError, "latitude out of range [-90, 90]",
        {{"csvRowNumber", 7u}, {"entityId", "S1"}, {"fieldName", "stop_lat"},
         {"fieldType", "latitude within [-90, 90]"}, {"fieldValue", 95.0},
         {"filename", "stops.txt"}}},
       // A non-finite value is written as null.
       {"number_out_of_range", kError, "longitude out of range [-180, 180]",
        {{"csvRowNumber", 7u}, {"entityId", "S1"}, {"fieldName", "stop_lon"},
         {"fieldType", "longitude within [-180, 180]"}, {"fieldValue", JsonValue()},
         {"filename", "stops.txt"}}},
       {"point_near_pole", kError, "point near pole",
        {{"csvRowNumber", 7u}, {"entityId", "S1"}, {"featureIndex", "<no value>"},
         {"filename", "stops.txt"}, {"latFieldName", "stop_lat"}, {"latFieldValue", 95.0},
         {"lonFieldName", "stop_lon"}, {"lonFieldValue", JsonValue()}}}});
  const NoticeContainer pole = check(95.0, kNaN);
  // This pole notice, with its NaN longitude, carries no geometry.
  EXPECT_FALSE(pole.notices.back().geometry.has_value());

  // A finite point near the origin does carry a geometry: a GeoPoint of the checked coordinates.
  const NoticeContainer origin = check(0.5, -0.25);
  expect_notices(origin, {{"point_near_origin", kError, "point near origin",
                           {{"csvRowNumber", 7u}, {"entityId", "S1"},
                            {"featureIndex", "<no value>"}, {"filename", "stops.txt"},
                            {"latFieldName", "stop_lat"}, {"latFieldValue", 0.5},
                            {"lonFieldName", "stop_lon"}, {"lonFieldValue", -0.25}}}});
  ASSERT_TRUE(origin.notices[0].geometry.has_value());
  EXPECT_EQ(*origin.notices[0].geometry,
            NoticeGeometry(GeometryPoint{GeoPoint{.latitude = 0.5, .longitude = -0.25}}));
}

TEST(CheckLatLon, ShapePointsCarryNoEntityButKeepItsPlaceInTheKeyOrder) {
  NoticeContainer notices = new_notice_container();
  // A shape point at row 12 with no entity; (0, 200) fails only the longitude range.
  check_lat_lon(notices, "shapes.txt", "shape_pt_lat", "shape_pt_lon", 12, 0.0, 200.0,
                std::nullopt);
  expect_notices(
      notices,
      {{"number_out_of_range", kError, "longitude out of range [-180, 180]",
        {{"csvRowNumber", 12u}, {"entityId", "<no value>"}, {"fieldName", "shape_pt_lon"},
         {"fieldType", "longitude within [-180, 180]"}, {"fieldValue", 200.0},
         {"filename", "shapes.txt"}}}});
  // entityId appears as "<no value>" in the expected fields, yet it is absent from the context.
  // The notice's accessors also report no file or row, even though filename and csvRowNumber
  // appear among its fields.
  EXPECT_FALSE(notices.notices[0].context().contains("entityId"));
  EXPECT_FALSE(notices.notices[0].file().has_value());
  EXPECT_FALSE(notices.notices[0].csv_row_number().has_value());

  // An empty entity text is still an entity.
  const NoticeContainer empty_id = check(0.0, 0.0, std::string_view());
  ASSERT_EQ(empty_id.notices.size(), 1u);
  EXPECT_EQ(empty_id.notices[0].context().at("entityId"), JsonValue(""));
}

}  // namespace
}  // namespace orvel
