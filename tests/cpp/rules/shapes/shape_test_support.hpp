// Helpers of the shape rule tests: small feeds along the equator written as
// text, and notice comparison with a relative tolerance for computed floats.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../rule_test_support.hpp"

namespace orvel::testing::shapes {

// The members every shape test feed has: one agency, a bus route R1, a rail
// route RAIL and stops; the rest is the test's.
inline Members feed(const std::string& stops, const std::string& shapes, const std::string& trips,
                    const std::string& stop_times) {
  return {
      {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,https://a.example,UTC\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A,1,3\nRAIL,A,2,2\n"},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon,parent_station\n" + stops},
      {"shapes.txt",
       "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence,shape_dist_traveled\n" + shapes},
      {"trips.txt", "route_id,service_id,trip_id,shape_id\n" + trips},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence,shape_dist_traveled\n" +
           stop_times},
  };
}

// A straight shape along the equator from longitude 10.000 eastwards, one
// point every 0.001 degrees (111.2 m); `distances` gives shape_dist_traveled
// 0, 100, 200, ... when set.
inline std::string equator_shape(const std::string& id, int points = 11, bool distances = false) {
  std::string out;
  for (int i = 0; i < points; ++i) {
    out += fmt::format("{},0.0,{:.3f},{},{}\n", id, 10.0 + 0.001 * i, i + 1,
                       distances ? std::to_string(i * 100) : std::string());
  }
  return out;
}

// Stop times of one trip: stop ids with optional distances ("" for none).
inline std::string trip_stops(const std::string& trip,
                              const std::vector<std::pair<std::string, std::string>>& stops) {
  std::string out;
  int seq = 1;
  for (const auto& [stop, dist] : stops) out += fmt::format("{},,,{},{},{}\n", trip, stop, seq++, dist);
  return out;
}

// One metre in degrees of latitude on the validator's sphere.
constexpr double kDegreesPerMetre = 1.0 / 111195.10117748393678;

inline ::testing::AssertionResult json_near(const JsonValue& got, const JsonValue& want,
                                            const std::string& where) {
  if (const double* w = want.if_float()) {
    double g = 0.0;
    if (!got.number_as_double(g)) return ::testing::AssertionFailure() << where << ": not a number";
    const double tolerance = *w == 0.0 ? 1e-9 : std::fabs(*w) * 1e-9;
    if (std::fabs(g - *w) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << g << " vs " << *w;
  }
  if (const JsonArray* w = want.if_array()) {
    const JsonArray* g = got.if_array();
    if (g == nullptr || g->size() != w->size()) {
      return ::testing::AssertionFailure() << where << ": array size differs";
    }
    for (std::size_t i = 0; i < w->size(); ++i) {
      auto r = json_near((*g)[i], (*w)[i], where + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << " differs";
}

// Like expect_notice, with floats compared to a relative 1e-9.
inline void expect_notice_near(const ValidationNotice& n, const Expected& e) {
  SCOPED_TRACE("notice " + std::string(n.code()));
  EXPECT_EQ(n.code(), e.code);
  EXPECT_EQ(n.severity, e.severity);
  EXPECT_EQ(n.message(), e.message);
  EXPECT_FALSE(n.file().has_value());
  EXPECT_FALSE(n.csv_row_number().has_value());
  EXPECT_FALSE(n.field().has_value());
  EXPECT_TRUE(fits_a_declared_kind(n));
  const Fields got = presented(n);
  ASSERT_EQ(got.size(), e.fields.size()) << describe(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, e.fields[i].first);
    EXPECT_TRUE(json_near(got[i].second, e.fields[i].second, got[i].first));
  }
}

inline JsonValue pair(double a, double b) { return JsonValue(JsonArray{JsonValue(a), JsonValue(b)}); }

// [[0, lon], ...] for vertices first..last of the equator shape.
inline JsonValue equator_path(int first, int last) {
  JsonArray path;
  for (int i = first; i <= last; ++i) path.push_back(pair(0.0, 10.0 + 0.001 * i));
  return JsonValue(std::move(path));
}

}  // namespace orvel::testing::shapes
