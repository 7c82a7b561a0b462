// locations.geojson: reading, feature notices, geometry checks and the zones
// record.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "load/geojson.hpp"
#include "notice/validation_context.hpp"
#include "util/json.hpp"

namespace orvel {
namespace {

// Thorough mode on the test thread for the scope's lifetime.
class ThoroughScope {
 public:
  // Saving the mode before setting it lets the destructor put back whatever was active, so nested
  // scopes, or an ASSERT that returns early from a test, leave the thread's mode as they found it.
  explicit ThoroughScope(bool on) : saved_(current_thorough_mode()) { set_thorough_mode(on); }
  ~ThoroughScope() { set_thorough_mode(saved_); }

 private:
  // The thorough mode in force when the scope was built, restored on destruction.
  bool saved_;
};

// Concatenation by appending (GCC 12 warns falsely on chains of operator+).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Loads the text under the requested mode into a fresh pool that this helper does not keep, so
// tests that must resolve or intern feature ids use read_with_pool instead.
LocationsGeoJson read(std::string_view text, bool thorough = false) {
  ThoroughScope scope(thorough);
  auto pool = new_string_pool();
  return load_locations_geojson(text, *pool);
}

// Pairs the record with the pool its ids were interned into, so StringIds in feature_ids,
// first_index_by_id and bounds_by_id can be resolved, or recomputed with string_pool_intern and
// used as keys.
struct Read {
  LocationsGeoJson record;
  std::shared_ptr<StringPool> pool;
};

Read read_with_pool(std::string_view text, bool thorough = false) {
  ThoroughScope scope(thorough);
  // The record starts empty so that the pool exists before the loader fills the record through it.
  Read r{{}, new_string_pool()};
  r.record = load_locations_geojson(text, *r.pool);
  return r;
}

// Gives the notice codes in emitted order, so a test checks both the set of notices and their
// order with one comparison.
std::vector<std::string> codes(const LocationsGeoJson& g) {
  std::vector<std::string> out;
  for (const auto& n : g.notices) out.emplace_back(n.code());
  return out;
}

// A missing key yields the string "<missing>", so the comparison that follows fails with a
// readable value instead of reaching into an empty optional.
JsonValue ctx(const ValidationNotice& n, const std::string& key) {
  return n.context_value(key).value_or(JsonValue("<missing>"));
}

// Strings come back raw; other values are written as compact JSON, so a featureIndex of 0 compares
// as "0" and a null as "null".
std::string ctx_text(const ValidationNotice& n, const std::string& key) {
  const JsonValue& v = ctx(n, key);
  return v.is_string() ? *v.if_string() : json_to_text(v, JsonLayout::Compact);
}

// Builds polygon coordinates with one closed ring of five positions, counter-clockwise from (x,y)
// and back to it. For example, square(10,10) spans 10 to 11 on both axes, which gives
// BoundingBox{10, 10, 11, 11}.
std::string square(double x, double y, double size = 1.0) {
  auto p = [](double a, double b) {
    return cat({"[", json_float_text(a), ",", json_float_text(b), "]"});
  };
  return cat({"[[", p(x, y), ",", p(x + size, y), ",", p(x + size, y + size), ",",
              p(x, y + size), ",", p(x, y), "]]"});
}

// id_json is pasted in verbatim, so callers pass quoted strings, bare numbers or any other JSON
// value; properties are always an empty object.
std::string feature(std::string_view id_json, std::string_view geometry_type,
                    std::string_view coordinates) {
  return cat({R"({"type":"Feature","id":)", id_json, R"(,"properties":{},"geometry":{"type":")",
              geometry_type, R"(","coordinates":)", coordinates, "}}"});
}

// Joins the features with commas between them, with none after the last, so an empty list gives a
// collection with no features.
std::string collection(const std::vector<std::string>& features) {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (i) out += ",";
    out += features[i];
  }
  out += "]}";
  return out;
}

// ---- malformed documents ---------------------------------------------------

TEST(GeoJsonReading, MalformedDocumentsGiveOneMalformedJsonNotice) {
  // Each document fails in a different way: not JSON at all, the wrong shape at some level, a
  // repeated key at any depth, text after the value, bad bytes or escapes, a number out of range
  // or with a leading zero, or 129 levels of nesting (the object plus 128 arrays).
  const std::vector<std::string> documents = {
      "",
      "   ",
      "{",
      "[]",
      "null",
      "5",
      R"({"type":"FeatureCollection","type":"FeatureCollection","features":[]})",
      R"({"type":5})",
      R"({"type":"FeatureCollection","features":{}})",
      R"({"type":"FeatureCollection","features":[1]})",
      R"({"type":"FeatureCollection","features":[null]})",
      R"({"type":"FeatureCollection","features":[{"geometry":5}]})",
      R"({"type":"FeatureCollection","features":[{"id":1,"id":2}]})",
      R"({"type":"FeatureCollection","features":[{"geometry":{"type":"Polygon","type":"Polygon"}}]})",
      R"({"type":"FeatureCollection","features":[]} x)",
      "{\"type\":\"Feature\xff\"}",
      "{\"type\":\"a\x01\"}",
      R"({"type":"\ud800"})",
      R"({"type":"FeatureCollection","features":[{"id":1e400}]})",
      R"({"type":"FeatureCollection","features":[{"id":01}]})",
      cat({R"({"a":)", std::string(128, '['), std::string(128, ']'), "}"}),
  };
  for (const std::string& doc : documents) {
    SCOPED_TRACE(doc.substr(0, 80));
    // Plain mode is enough here, because every one of these failures must yield exactly the single
    // notice checked below.
    LocationsGeoJson g = read(doc);
    ASSERT_EQ(codes(g), std::vector<std::string>{"malformed_json"});
    const ValidationNotice& n = g.notices[0];
    EXPECT_EQ(n.severity, NoticeSeverity::Error);
    EXPECT_EQ(n.message(), "malformed JSON file");
    // The notice names no file field of its own; the file name travels in its context instead.
    EXPECT_FALSE(n.file().has_value());
    EXPECT_EQ(n.field_order(), (std::vector<std::string>{"filename", "message"}));
    EXPECT_EQ(ctx_text(n, "filename"), "locations.geojson");
    EXPECT_NE(ctx_text(n, "message").find(" at line "), std::string::npos);
    // Once the JSON fails to parse nothing is registered, and the notice alone makes the record
    // fatal.
    EXPECT_TRUE(g.feature_ids.empty());
    EXPECT_TRUE(g.bounds_by_id.empty());
    EXPECT_TRUE(g.first_index_by_id.empty());
    EXPECT_TRUE(geojson_has_fatal_notice(g));
  }
}

// 127 arrays inside the object make 128 levels. The only notice is the unknown member "a", which
// shows the whole document was read; one more array level is rejected in the malformed list above.
TEST(GeoJsonReading, NestingUpTo128LevelsIsAccepted) {
  // The top-level object counts as one level.
  LocationsGeoJson g =
      read(cat({R"({"a":)", std::string(127, '['), std::string(127, ']'), "}"}));
  EXPECT_EQ(codes(g), std::vector<std::string>{"geo_json_unknown_element"});
}

TEST(GeoJsonReading, ErrorMessagesNameTheRecordAndThePosition) {
  struct Case {
    std::string doc;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[]", "invalid type: sequence, expected struct GeoJsonFeatureCollection at line 1 column 1"},
      {"{\"type\":\"FeatureCollection\",\n\"type\":\"x\"}",
       "duplicate field `type` at line 2 column 7"},
      {R"({"features":[3]})", "invalid type: integer `3`, expected struct GeoJsonFeature at line 1 column 14"},
      {R"({"features":[{"geometry":"x"}]})",
       "invalid type: string \"x\", expected struct GeoJsonGeometry at line 1 column 26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    LocationsGeoJson g = read(c.doc);
    ASSERT_EQ(g.notices.size(), 1u);
    EXPECT_EQ(ctx_text(g.notices[0], "message"), c.message);
  }
}

// A leading byte order mark and trailing spaces, tabs, carriage returns and newlines are skipped
// without any notice.
TEST(GeoJsonReading, ByteOrderMarkAndTrailingWhitespaceAreAccepted) {
  LocationsGeoJson g = read(
      cat({"\xEF\xBB\xBF", collection({feature("\"a\"", "Polygon", square(5, 5))}), " \n\t\r\n"}));
  EXPECT_TRUE(g.notices.empty());
  EXPECT_EQ(g.feature_ids.size(), 1u);
}

// ---- top level -------------------------------------------------------------

TEST(GeoJsonReading, EmptyObjectIsSilentOutsideThoroughMode) {
  // In plain mode a missing top-level "type" passes silently; only thorough mode reports it, and
  // that notice is fatal.
  LocationsGeoJson plain = read("{}");
  EXPECT_TRUE(plain.notices.empty());
  EXPECT_FALSE(geojson_has_fatal_notice(plain));

  LocationsGeoJson thorough = read("{}", true);
  ASSERT_EQ(codes(thorough), std::vector<std::string>{"missing_required_element"});
  const ValidationNotice& n = thorough.notices[0];
  // Top-level notices keep featureId and featureIndex as explicit nulls. A null featureIndex is
  // what lets geojson_has_fatal_notice tell this missing "type" apart from one inside a feature.
  EXPECT_EQ(n.field_order(),
            (std::vector<std::string>{"featureId", "featureIndex", "missingElement"}));
  EXPECT_TRUE(ctx(n, "featureId").is_null());
  EXPECT_TRUE(ctx(n, "featureIndex").is_null());
  EXPECT_EQ(ctx_text(n, "missingElement"), "type");
  EXPECT_TRUE(geojson_has_fatal_notice(thorough));
}

// A "features" member that is null counts as missing. Even in thorough mode its notice is not
// fatal, because only a missing "type" with a null featureIndex is.
TEST(GeoJsonReading, MissingFeaturesIsNotFatal) {
  EXPECT_TRUE(read(R"({"type":"FeatureCollection"})").notices.empty());
  LocationsGeoJson g = read(R"({"type":"FeatureCollection","features":null})", true);
  ASSERT_EQ(codes(g), std::vector<std::string>{"missing_required_element"});
  EXPECT_EQ(ctx_text(g.notices[0], "missingElement"), "features");
  EXPECT_FALSE(geojson_has_fatal_notice(g));
}

// The type check is case-sensitive, and a wrong type stops the reading before the features, so the
// valid feature after it is never registered.
TEST(GeoJsonReading, UnsupportedTopLevelTypeStopsTheReading) {
  LocationsGeoJson g = read(cat({R"({"type":"featurecollection","features":[)",
                                 feature("\"a\"", "Polygon", square(5, 5)), "]}"}));
  ASSERT_EQ(codes(g), std::vector<std::string>{"unsupported_geo_json_type"});
  const ValidationNotice& n = g.notices[0];
  EXPECT_EQ(n.message(), "unsupported GeoJSON type");
  EXPECT_EQ(n.field_order(), (std::vector<std::string>{"geoJsonType", "message"}));
  EXPECT_EQ(ctx_text(n, "geoJsonType"), "featurecollection");
  EXPECT_EQ(ctx_text(n, "message"),
            "Unsupported GeoJSON type: featurecollection. Use 'FeatureCollection' instead.");
  EXPECT_TRUE(g.feature_ids.empty());
  EXPECT_TRUE(geojson_has_fatal_notice(g));
}

// Unknown top-level members may repeat without making the JSON malformed, unlike "type". Each name
// is reported once, at its first appearance, so the second "zeta" adds nothing. All of these
// notices are Info.
TEST(GeoJsonReading, UnknownMembersComeInDocumentOrderOfFirstAppearance) {
  LocationsGeoJson g = read(R"({"zeta":1,"type":"FeatureCollection","alpha":null,"zeta":2,
      "features":[],"bbox":[0,0,1,1]})");
  ASSERT_EQ(g.notices.size(), 3u);
  std::vector<std::string> names;
  for (const auto& n : g.notices) {
    EXPECT_EQ(n.code(), "geo_json_unknown_element");
    EXPECT_EQ(n.severity, NoticeSeverity::Info);
    EXPECT_EQ(n.message(), "unknown element in geojson file");
    EXPECT_EQ(n.field_order(), (std::vector<std::string>{"filename", "unknownElement"}));
    EXPECT_EQ(ctx_text(n, "filename"), "locations.geojson");
    names.push_back(ctx_text(n, "unknownElement"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "bbox"}));
}

// ---- features ----------------------------------------------------------------

TEST(GeoJsonFeatures, NoticesOfOneFeatureComeInTheirFixedOrder) {
  // For one feature the order is: its own unknown members, then the unsupported feature type, then
  // the geometry's unknown members, then its missing elements. A feature missing properties or
  // coordinates is never registered.
  const std::string doc = R"({"type":"FeatureCollection","features":[
    {"id":"z1","type":"Zone","extra":1,"geometry":{"crs":0,"type":"Polygon"}}]})";
  LocationsGeoJson thorough = read(doc, true);
  EXPECT_EQ(codes(thorough),
            (std::vector<std::string>{"geo_json_unknown_element", "unsupported_feature_type",
                                      "geo_json_unknown_element", "missing_required_element",
                                      "missing_required_element"}));
  EXPECT_EQ(ctx_text(thorough.notices[0], "unknownElement"), "extra");
  EXPECT_EQ(ctx_text(thorough.notices[1], "featureType"), "Zone");
  EXPECT_EQ(ctx_text(thorough.notices[1], "featureId"), "z1");
  EXPECT_EQ(ctx_text(thorough.notices[1], "featureIndex"), "0");
  EXPECT_EQ(ctx_text(thorough.notices[2], "unknownElement"), "crs");
  EXPECT_EQ(ctx_text(thorough.notices[3], "missingElement"), "features.properties");
  EXPECT_EQ(ctx_text(thorough.notices[4], "missingElement"), "features.geometry.coordinates");
  EXPECT_TRUE(thorough.feature_ids.empty());

  // Outside thorough mode the incomplete feature is skipped silently, but the
  // unsupported feature type is still reported.
  LocationsGeoJson plain = read(doc);
  EXPECT_EQ(codes(plain),
            (std::vector<std::string>{"geo_json_unknown_element", "unsupported_feature_type",
                                      "geo_json_unknown_element"}));
}

// Feature 0 lacks id, type and geometry, and its null properties count as missing. Feature 1's
// null geometry adds the fifth notice. Each notice carries the feature's position in the array and
// its id, or null when there is none. None is fatal, because featureIndex is a number.
TEST(GeoJsonFeatures, MissingMembersAreNotedInOrder) {
  LocationsGeoJson g = read(R"({"type":"FeatureCollection","features":[
    {"properties":null},
    {"id":"b","type":"Feature","properties":{},"geometry":null}]})",
                            true);
  std::vector<std::string> missing;
  for (const auto& n : g.notices) missing.push_back(ctx_text(n, "missingElement"));
  EXPECT_EQ(missing, (std::vector<std::string>{"features.id", "features.type",
                                               "features.properties", "features.geometry",
                                               "features.geometry"}));
  EXPECT_TRUE(ctx(g.notices[0], "featureId").is_null());
  EXPECT_EQ(ctx_text(g.notices[0], "featureIndex"), "0");
  EXPECT_EQ(ctx_text(g.notices[4], "featureId"), "b");
  EXPECT_EQ(ctx_text(g.notices[4], "featureIndex"), "1");
  EXPECT_FALSE(geojson_has_fatal_notice(g));
}

// String ids are trimmed of whitespace at both ends, including an escaped U+00A0. Integers keep
// their text. Other numbers are written as floats, so 1.50 becomes "1.5", 1e2 becomes "100.0", -0
// becomes "-0.0", and an integer too large for 64 bits switches to exponent form. Booleans,
// arrays, objects, null and strings that trim to nothing count as no id.
TEST(GeoJsonFeatures, IdTexts) {
  struct Case {
    std::string id_json;
    std::string text;  // empty: no id
  };
  const std::vector<Case> cases = {
      {"\"  zone 1 \\u00a0\"", "zone 1"},
      {"12", "12"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"1.50", "1.5"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"-0", "-0.0"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"true", ""},
      {"[1]", ""},
      {"{}", ""},
      {"null", ""},
      {"\"\"", ""},
      {"\" \\t \"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id_json);
    Read r = read_with_pool(collection({feature(c.id_json, "Polygon", square(5, 5))}), true);
    // An empty expected text marks the cases that have no usable id.
    if (c.text.empty()) {
      EXPECT_TRUE(r.record.feature_ids.empty());
      ASSERT_EQ(codes(r.record), std::vector<std::string>{"missing_required_element"});
      EXPECT_EQ(ctx_text(r.record.notices[0], "missingElement"), "features.id");
    } else {
      EXPECT_TRUE(r.record.notices.empty());
      ASSERT_EQ(r.record.feature_ids.size(), 1u);
      EXPECT_EQ(string_pool_resolve(*r.pool, *r.record.feature_ids.begin()), c.text);
    }
  }
}

TEST(GeoJsonFeatures, DuplicateIdsKeepTheFirstFeature) {
  // Ids are compared after trimming, so " a" and "a " collide. The incomplete middle feature still
  // takes index 1, so the repeat sits at index 2. The first feature's index and box are kept:
  // square(10,10) gives {10, 10, 11, 11}.
  Read r = read_with_pool(collection({
      feature("\" a\"", "Polygon", square(10, 10)),
      R"({"id":"a"})",  // incomplete: counted in the indices, never registered
      feature("\"a \"", "Polygon", square(20, 20)),
  }));
  ASSERT_EQ(codes(r.record), std::vector<std::string>{"duplicate_geo_json_key"});
  const ValidationNotice& n = r.record.notices[0];
  EXPECT_EQ(n.field_order(),
            (std::vector<std::string>{"featureId", "firstIndex", "secondIndex"}));
  EXPECT_EQ(ctx_text(n, "featureId"), "a");
  EXPECT_EQ(ctx_text(n, "firstIndex"), "0");
  EXPECT_EQ(ctx_text(n, "secondIndex"), "2");
  // Interning "a" into the same pool returns the id the loader stored, so it works as a key into
  // the maps.
  const StringId a = string_pool_intern(*r.pool, "a");
  EXPECT_EQ(r.record.feature_ids.size(), 1u);
  EXPECT_EQ(r.record.first_index_by_id.at(a), 0u);
  EXPECT_EQ(r.record.bounds_by_id.at(a), (BoundingBox{10, 10, 11, 11}));
}

TEST(GeoJsonFeatures, DuplicateIdIsStillChecked) {
  // A duplicate is still checked: its point at latitude 89.5 gives point_near_pole. The first "a"
  // had empty coordinates and so no box, which leaves room for the second's box: longitude 0 to 3,
  // latitude 2 to 89.5.
  Read r = read_with_pool(collection({
      feature("\"a\"", "Polygon", "[]"),
      feature("\"a\"", "Polygon", "[[[0,89.5],[1,2],[3,4]]]"),
  }));
  EXPECT_EQ(codes(r.record),
            (std::vector<std::string>{"duplicate_geo_json_key", "point_near_pole"}));
  // The first feature had no point, so the second one's box is stored.
  EXPECT_EQ(r.record.bounds_by_id.at(string_pool_intern(*r.pool, "a")),
            (BoundingBox{0, 2, 3, 89.5}));
}

// A Point geometry still registers its id but gets no box. Only thorough mode reports the
// unsupported geometry type.
TEST(GeoJsonFeatures, UnsupportedGeometryTypeRegistersWithoutBox) {
  const std::string doc = collection({feature("\"p\"", "Point", "[1,2]")});
  Read plain = read_with_pool(doc);
  EXPECT_TRUE(plain.record.notices.empty());
  EXPECT_EQ(plain.record.feature_ids.size(), 1u);
  EXPECT_TRUE(plain.record.bounds_by_id.empty());

  Read thorough = read_with_pool(doc, true);
  ASSERT_EQ(codes(thorough.record), std::vector<std::string>{"unsupported_geometry_type"});
  const ValidationNotice& n = thorough.record.notices[0];
  EXPECT_EQ(n.field_order(),
            (std::vector<std::string>{"featureId", "featureIndex", "geometryType"}));
  EXPECT_EQ(ctx_text(n, "geometryType"), "Point");
  EXPECT_EQ(thorough.record.feature_ids.size(), 1u);
}

// Unlike the geometry type, a feature type other than "Feature" is reported even in plain mode,
// yet the feature is still registered with its box.
TEST(GeoJsonFeatures, OtherFeatureTypeIsReportedAndStillUsed) {
  Read r = read_with_pool(collection({cat({R"({"type":"Zone","id":"z","properties":{},
      "geometry":{"type":"Polygon","coordinates":)", square(3, 3), "}}"})}));
  EXPECT_EQ(codes(r.record), std::vector<std::string>{"unsupported_feature_type"});
  EXPECT_EQ(r.record.feature_ids.size(), 1u);
  EXPECT_EQ(r.record.bounds_by_id.size(), 1u);
}

// ---- geometry ----------------------------------------------------------------

JsonArray ring(const std::string& json) {
  auto parsed = parse_json(json);
  EXPECT_TRUE(parsed.ok());
  return *parsed.value().if_array();
}

TEST(GeoJsonGeometry, RingSelfIntersection) {
  struct Case {
    std::string ring;
    bool crossing;
  };
  // Only proper crossings count: touching at a shared vertex or overlapping along a line does not.
  // Entries that are not positions are passed over, so their neighbours form one segment. With
  // four positions, segments 0 and 2 are the pair (0, n-2), which is always skipped.
  const std::vector<Case> cases = {
      {"[[0,0],[1,0],[1,1],[0,1],[0,0]]", false},        // closed square
      {"[[0,0],[1,1],[1,0],[0,1],[0,0]]", true},         // bow-tie: segments 0 and 2 cross
      {"[[0,0],[1,1],[1,0]]", false},                     // three positions
      {"[[0,0],[2,0],[1,1],[2,2],[0,2],[1,1],[0,0]]", false},  // shared vertex only
      {"[[0,0],[3,0],[3,1],[2,0],[1,0],[1,-1],[0,0]]", false},  // collinear overlap
      {"[[0,0],[1,1],\"x\",[1,0],[0,1],[0,0]]", true},    // non-position passed over
      {"[[0,0],[2,2],[2,0],[0,2],[0,3]]", true},          // unclosed, crossing
      {"[[0,0],[1,1],[1,0],[0,1]]", false},  // crossing, but the pair (0, n-2) is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    EXPECT_EQ(ring_is_self_intersecting(ring(c.ring)), c.crossing);
  }
}

// The plain test of every pair of segments, as the verdict is defined.
bool pairwise_self_intersection(const std::vector<GeoPosition>& p) {
  const auto opposite = [](double a, double b) { return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0); };
  const std::size_t n = p.size();
  if (n <= 3) return false;
  // Since n > 3 here, n - 2 cannot wrap around. For n = 5 the pairs tested are (0,2) and (1,3);
  // (0,3) is skipped because in a closed ring those two segments meet at the closing point.
  for (std::size_t i = 0; i + 2 <= n - 2; ++i) {
    for (std::size_t j = i + 2; j <= n - 2; ++j) {
      if (i == 0 && j == n - 2) continue;
      const double x1 = p[i].lon, y1 = p[i].lat, x2 = p[i + 1].lon, y2 = p[i + 1].lat;
      const double x3 = p[j].lon, y3 = p[j].lat, x4 = p[j + 1].lon, y4 = p[j + 1].lat;
      const double d1 = (x1 - x3) * (y4 - y3) - (y1 - y3) * (x4 - x3);
      const double d2 = (x2 - x3) * (y4 - y3) - (y2 - y3) * (x4 - x3);
      if (!opposite(d1, d2)) continue;
      const double d3 = (y2 - y1) * (x3 - x1) - (x2 - x1) * (y3 - y1);
      const double d4 = (y2 - y1) * (x4 - x1) - (x2 - x1) * (y4 - y1);
      if (opposite(d3, d4)) return true;
    }
  }
  return false;
}

TEST(GeoJsonGeometry, RingTestAgreesWithThePairwiseTest) {
  // A fixed seed makes every run build the same rings, so a reported round and maker name can be
  // replayed.
  std::mt19937_64 rng(20240601);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Each maker gives a ring of n positions; the adversarial ones produce
  // shared vertices, collinear overlaps, T-junctions, spikes through one
  // point, nearly collinear runs and coordinates large enough to overflow.
  using Maker = std::function<GeoPosition(std::size_t, std::size_t)>;
  const std::vector<std::pair<const char*, Maker>> makers = {
      {"small grid", [&](std::size_t, std::size_t) {
         return GeoPosition{double(integer(0, 4)), double(integer(0, 4))};
       }},
      {"random", [&](std::size_t, std::size_t) {
         return GeoPosition{uniform(-180, 180), uniform(-90, 90)};
       }},
      {"star", [&](std::size_t k, std::size_t n) {
         const double angle = 6.283185307179586 * double(k) / double(n);
         // Even positions lie within 1e-9 of the centre, so many spikes pass almost through one
         // point, which tests the sign decisions near zero.
         const double r = k % 2 == 0 ? 1e-9 * uniform(0, 1) : uniform(0.5, 1.0);
         return GeoPosition{10 + r * std::cos(angle), 50 + r * std::sin(angle)};
       }},
      {"circle with jitter", [&](std::size_t k, std::size_t n) {
         const double angle = 6.283185307179586 * double(k) / double(n);
         return GeoPosition{std::cos(angle) + uniform(-0.05, 0.05),
                            std::sin(angle) + uniform(-0.05, 0.05)};
       }},
      {"nearly collinear", [&](std::size_t k, std::size_t) {
         const double x = 7.1 + 0.013 * double(integer(0, 12)) + double(k) * 1e-3;
         return GeoPosition{x, 0.3 * x + 1.7};
       }},
      {"decimal zigzag", [&](std::size_t k, std::size_t) {
         return GeoPosition{std::round(uniform(0, 1) * 1e3) / 1e3 + double(k % 3) * 0.1,
                            double(k) * 0.001};
       }},
      {"huge", [&](std::size_t, std::size_t) {
         // Cross products of coordinates near 1e300 overflow to infinity, so the two verdicts must
         // agree even then.
         return GeoPosition{uniform(-1, 1) * 1e300, uniform(-1, 1) * 1e300};
       }},
  };
  std::size_t crossing = 0;
  std::size_t total = 0;
  for (const auto& [name, make] : makers) {
    SCOPED_TRACE(name);
    for (int round = 0; round < 400; ++round) {
      // Sizes from 0 to 40 include empty and very short rings. Closing only on even rounds mixes
      // closed and open rings for every maker.
      const std::size_t n = static_cast<std::size_t>(integer(0, 40));
      std::vector<GeoPosition> p;
      for (std::size_t k = 0; k < n; ++k) p.push_back(make(k, n));
      if (n > 3 && round % 2 == 0) p.back() = p.front();  // closed
      const bool expected = pairwise_self_intersection(p);
      // The reference and the function under test must agree ring by ring. The first disagreement
      // stops the test, reporting the round and, through SCOPED_TRACE, the maker's name.
      ASSERT_EQ(ring_positions_self_intersect(p), expected) << "round " << round;
      crossing += expected ? 1 : 0;
      ++total;
    }
  }
  // Both verdicts occur, so the agreement is not vacuous.
  EXPECT_GT(crossing, 0u);
  EXPECT_LT(crossing, total);
}

TEST(GeoJsonGeometry, PolygonParsing) {
  struct Case {
    std::string coordinates;
    std::string error;  // empty: parses
    std::size_t points;
  };
  // The error names the first failure met while scanning rings and points in order; in the seventh
  // case it is the null in the second ring. A third coordinate is dropped, empty rings are
  // allowed, and the point count sums over all rings.
  const std::vector<Case> cases = {
      {"{}", "polygon coordinates must be an array", 0},
      {"[5]", "polygon ring must be an array", 0},
      {"[[5]]", "polygon point must be an array", 0},
      {"[[[10]]]", "polygon point must have two coordinates", 0},
      {"[[[\"a\",1]]]", "longitude must be a number", 0},
      {"[[[1,\"b\"]]]", "latitude must be a number", 0},
      {"[[[1,2]],[[3,4],null]]", "polygon point must be an array", 0},
      {"[[[10,20,300]]]", "", 1},
      {"[]", "", 0},
      {"[[],[]]", "", 0},
      {"[[[1,2],[3,4]],[[5,6]]]", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinates);
    auto parsed = parse_json(c.coordinates);
    ASSERT_TRUE(parsed.ok());
    PolygonParse p = parse_polygon(parsed.value());
    if (c.error.empty()) {
      EXPECT_FALSE(p.error.has_value());
      EXPECT_EQ(p.points.size(), c.points);
    } else {
      ASSERT_TRUE(p.error.has_value());
      EXPECT_EQ(*p.error, c.error);
    }
  }
  auto parsed = parse_json("[[[10,20,300]]]");
  EXPECT_EQ(parse_polygon(parsed.value()).points[0], (GeoPosition{10.0, 20.0}));
}

TEST(GeoJsonGeometry, PolygonNoticesInOrder) {
  // "bow" has five positions at latitude 89 or above, closing point included, which gives five
  // pole notices before its crossing notice. "bad" fails to parse, so its [0,89] gets no pole
  // notice. Only the outer ring is crossing-tested, so the bow-tie hole is not reported.
  LocationsGeoJson g = read(collection({
      feature("\"bow\"", "Polygon", "[[[0,89],[1,90],[1,89],[0,90],[0,89]]]"),
      feature("\"bad\"", "Polygon", "[[[0,89],[1]]]"),
      feature("\"hole\"", "Polygon",
              "[[[0,0],[9,0],[9,9],[0,9],[0,0]],[[2,2],[3,3],[3,2],[2,3],[2,2]]]"),
  }));
  ASSERT_EQ(codes(g), (std::vector<std::string>{"point_near_pole", "point_near_pole",
                                                "point_near_pole", "point_near_pole",
                                                "point_near_pole", "invalid_geometry",
                                                "invalid_geometry"}));
  const ValidationNotice& crossing = g.notices[5];
  EXPECT_EQ(crossing.message(), "invalid geometry");
  EXPECT_EQ(crossing.field_order(),
            (std::vector<std::string>{"featureId", "featureIndex", "geometryType", "message"}));
  EXPECT_EQ(ctx_text(crossing, "featureId"), "bow");
  EXPECT_EQ(ctx_text(crossing, "geometryType"), "Polygon");
  EXPECT_EQ(ctx_text(crossing, "message"), "polygon ring is self-intersecting");
  const ValidationNotice& broken = g.notices[6];
  EXPECT_EQ(ctx_text(broken, "featureId"), "bad");
  EXPECT_EQ(ctx_text(broken, "featureIndex"), "1");
  EXPECT_EQ(ctx_text(broken, "message"), "polygon point must have two coordinates");
  // A broken polygon has no box; the hole's crossing is not tested.
  EXPECT_EQ(g.bounds_by_id.size(), 2u);
}

TEST(GeoJsonGeometry, MultiPolygonRules) {
  // One bad point makes the whole multipolygon fail, so m2's point at 89.5 gets no pole notice.
  // m3's bow-tie draws no crossing notice here. The pole notice names its feature through
  // entityId, and m3's box spans all its polygons: longitude 0 to 6, latitude -89 to 7.
  LocationsGeoJson g = read(collection({
      feature("\"m1\"", "MultiPolygon", "{\"a\":1}"),
      feature("\"m2\"", "MultiPolygon", "[[[[0,89.5],[1,2],[3,4]]],[[[5,6],\"x\"]]]"),
      feature("\"m3\"", "MultiPolygon",
              "[[[[0,0],[1,1],[1,0],[0,1],[0,0]]],[[[5,-89],[6,7]]]]"),
  }));
  ASSERT_EQ(codes(g), (std::vector<std::string>{"invalid_geometry", "invalid_geometry",
                                                "point_near_pole"}));
  EXPECT_EQ(ctx_text(g.notices[0], "message"), "multipolygon coordinates must be an array");
  EXPECT_EQ(ctx_text(g.notices[0], "geometryType"), "MultiPolygon");
  EXPECT_EQ(ctx_text(g.notices[1], "message"), "polygon point must be an array");
  EXPECT_EQ(ctx_text(g.notices[2], "entityId"), "m3");
  EXPECT_EQ(g.bounds_by_id.size(), 1u);
  EXPECT_EQ(g.bounds_by_id.begin()->second, (BoundingBox{0, -89, 6, 7}));
}

TEST(GeoJsonGeometry, PointThresholds) {
  struct Case {
    double lon, lat;
    bool origin, pole;
  };
  // A latitude of 89 or more in absolute value means near the pole, in both modes. Near the origin
  // means within 1 on both axes, bounds included, and is reported only in thorough mode.
  const std::vector<Case> cases = {
      {10, 89.0, false, true},   {10, -89.5, false, true}, {10, 88.999, false, false},
      {1.0, -1.0, true, false},  {1.0001, 0.0, false, false}, {0.0, 1.0001, false, false},
      {-1.0, 1.0, true, false},  {0.5, 89.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lon << "," << c.lat);
    for (bool thorough : {false, true}) {
      std::vector<ValidationNotice> notices;
      // The arguments are the entity id, the feature index, the positions to check and the
      // thorough flag.
      notice_point_near_origin_or_pole(notices, "z", 3, {{c.lon, c.lat}}, thorough);
      std::vector<std::string> got;
      for (const auto& n : notices) got.emplace_back(n.code());
      std::vector<std::string> want;
      if (c.origin && thorough) want.push_back("point_near_origin");
      if (c.pole) want.push_back("point_near_pole");
      EXPECT_EQ(got, want);
    }
  }
}

TEST(GeoJsonGeometry, PointNoticeCarriesExplicitNulls) {
  std::vector<ValidationNotice> notices;
  notice_point_near_origin_or_pole(notices, "zone", 4, {{10, 90}}, false);
  ASSERT_EQ(notices.size(), 1u);
  const ValidationNotice& n = notices[0];
  EXPECT_EQ(n.message(), "point near pole");
  // The point notice lists all eight fields in alphabetical order. The CSV-only fields are
  // explicit nulls, and coordinates are written as floats, so 10 shows as "10.0".
  EXPECT_EQ(n.field_order(),
            (std::vector<std::string>{"csvRowNumber", "entityId", "featureIndex", "filename",
                                      "latFieldName", "latFieldValue", "lonFieldName",
                                      "lonFieldValue"}));
  EXPECT_TRUE(ctx(n, "csvRowNumber").is_null());
  EXPECT_TRUE(ctx(n, "latFieldName").is_null());
  EXPECT_TRUE(ctx(n, "lonFieldName").is_null());
  EXPECT_EQ(ctx_text(n, "lonFieldValue"), "10.0");
  EXPECT_EQ(ctx_text(n, "latFieldValue"), "90.0");
  EXPECT_EQ(ctx_text(n, "entityId"), "zone");
  EXPECT_FALSE(n.csv_row_number().has_value());
}

TEST(GeoJsonGeometry, ClosingPositionIsCheckedTwice) {
  // The closing position repeats [0,89] and is checked again, so a ring of four positions all near
  // the pole yields four notices, not three.
  LocationsGeoJson g = read(collection({feature(
      "\"p\"", "Polygon", "[[[0,89],[1,89.1],[1,89.2],[0,89]]]")}));
  EXPECT_EQ(g.notices.size(), 4u);
}

TEST(GeoJsonGeometry, DuplicatedCoordinates) {
  // Coordinates are compared by their compact re-serialised text, so spacing and "1.50" against
  // "1.5" don't matter, but 2.0 against 2 does, and a Polygon and a MultiPolygon with the same
  // ring differ by their nesting. Here each repeat gives one notice, and only in thorough mode.
  const std::string doc = collection({
      feature("\"a\"", "Polygon", "[[[1.50, 2],[3,4],[5,6]]]"),
      feature("\"b\"", "MultiPolygon", "[[[[1.5,2],[3,4],[5,6]]]]"),
      feature("\"c\"", "Polygon", "[[[1.5,2],[3,4],[5,6]]]"),  // same text as "a"
      feature("\"d\"", "Polygon", "[[[1.5,2.0],[3,4],[5,6]]]"),  // 2.0 differs from 2
      feature("\"e\"", "MultiPolygon", " [ [ [ [1.5,2] , [3,4],[5,6] ] ] ] "),  // as "b"
      feature("\"f\"", "Polygon", "[]"),
      feature("\"g\"", "Polygon", "[ ]"),
  });
  EXPECT_TRUE(read(doc).notices.empty());
  LocationsGeoJson g = read(doc, true);
  ASSERT_EQ(codes(g), (std::vector<std::string>{"geo_json_duplicated_element",
                                                "geo_json_duplicated_element",
                                                "geo_json_duplicated_element"}));
  EXPECT_EQ(g.notices[0].field_order(),
            (std::vector<std::string>{"duplicatedElement", "filename"}));
  EXPECT_EQ(ctx_text(g.notices[0], "duplicatedElement"), "[[[1.5,2],[3,4],[5,6]]]");
  EXPECT_EQ(ctx_text(g.notices[1], "duplicatedElement"), "[[[[1.5,2],[3,4],[5,6]]]]");
  EXPECT_EQ(ctx_text(g.notices[2], "duplicatedElement"), "[]");
}

TEST(GeoJsonGeometry, EmptyPolygonHasNoBox) {
  // An empty Polygon is accepted silently and registers its id, but with no points it has no box.
  LocationsGeoJson g = read(collection({feature("\"e\"", "Polygon", "[]")}));
  EXPECT_TRUE(g.notices.empty());
  EXPECT_EQ(g.feature_ids.size(), 1u);
  EXPECT_TRUE(g.bounds_by_id.empty());
}

TEST(GeoJsonGeometry, BoundingBoxKeepsFirstExtremes) {
  // The box starts from the first position and replaces an extreme only on a strict comparison, so
  // on ties the first value stays; with no positions there is no box.
  EXPECT_FALSE(bounding_box({}).has_value());
  auto box = bounding_box({{3, 4}, {-1, 7}, {5, -2}, {0.0, 0.0}});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (BoundingBox{-1, -2, 5, 7}));
  // -0.0 is not strictly smaller than 0.0: the first value stays.
  auto zero = bounding_box({{0.0, 0.0}, {-0.0, -0.0}});
  EXPECT_FALSE(std::signbit(zero->min_lon));
}

// ---- the fatal test ----------------------------------------------------------

TEST(GeoJsonFatal, OnlyTheThreeFatalNotices) {
  // Builds a record holding one notice. index_present false leaves featureIndex out entirely;
  // otherwise index_null chooses an explicit null over 0. Only malformed_json,
  // unsupported_geo_json_type, and missing "type" with an explicitly null featureIndex are fatal.
  // A notice code alone, or a record with no notices, is not.
  auto with = [](std::string code, std::optional<std::string> element, bool index_null,
                 bool index_present = true) {
    LocationsGeoJson g;
    ValidationNotice n = new_notice(code, NoticeSeverity::Error, "m");
    if (element) insert_context_str(n, "missingElement", *element);
    if (index_present) {
      if (index_null) {
        insert_context_value(n, "featureIndex", JsonValue(nullptr));
      } else {
        insert_context_u64(n, "featureIndex", 0);
      }
    }
    g.notices.push_back(std::move(n));
    return geojson_has_fatal_notice(g);
  };
  EXPECT_TRUE(with("malformed_json", std::nullopt, false, false));
  EXPECT_TRUE(with("unsupported_geo_json_type", std::nullopt, false, false));
  EXPECT_TRUE(with("missing_required_element", "type", true));
  EXPECT_FALSE(with("missing_required_element", "type", false));
  EXPECT_FALSE(with("missing_required_element", "type", false, false));
  EXPECT_FALSE(with("missing_required_element", "features", true));
  EXPECT_FALSE(with("missing_required_element", "features.properties", false));
  EXPECT_FALSE(with("invalid_geometry", std::nullopt, false));
  EXPECT_FALSE(with("duplicate_geo_json_key", std::nullopt, false));
  EXPECT_FALSE(geojson_has_fatal_notice(LocationsGeoJson{}));
}

}  // namespace
}  // namespace orvel
