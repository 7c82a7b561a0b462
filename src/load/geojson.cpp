// Geometry checks of locations.geojson features: polygon reading, the
// self-intersection test of the outer ring, points near the origin or a pole,
// and the bounding box.
//
// The determinants are plain double expressions; the library is built with
// -ffp-contract=off so that no multiply-add is fused and the signs tested
// below are exactly those of the written formulas on every platform.

#include "load/geojson.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include <boost/container_hash/hash.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/geometry/strategies/strategies.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <fmt/format.h>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "notice/validation_context.hpp"
#include "util/json.hpp"

namespace orvel {

namespace {

// ---- notice kinds ------------------------------------------------------------

// A vertex near the origin or a pole. A feature has no CSV row and no
// coordinate columns: those three keys are null. The schema types the two
// column-name keys as numbers; they hold a column name where there is one.
template <const NoticeKindInfo& Info>
struct GeoJsonPointNotice {
  static constexpr NoticeKindInfo kind = Info;
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"latFieldName"},
                                                             std::string_view{"lonFieldName"}};
  Field<"csvRowNumber", std::optional<std::uint64_t>> csv_row_number;
  Field<"entityId", std::string_view> entity_id;
  Field<"featureIndex", std::uint64_t> feature_index;
  Field<"filename", std::string_view> filename;
  Field<"latFieldName", std::optional<std::string_view>> lat_field_name;
  Field<"latFieldValue", double> lat_field_value;
  Field<"lonFieldName", std::optional<std::string_view>> lon_field_name;
  Field<"lonFieldValue", double> lon_field_value;
};

// Both point kinds share one field layout and differ only in the kind, passed by reference to
// these constants as the template argument.
constexpr NoticeKindInfo kPointNearOrigin{"point_near_origin", NoticeSeverity::Error,
                                          "point near origin"};
constexpr NoticeKindInfo kPointNearPole{"point_near_pole", NoticeSeverity::Error,
                                        "point near pole"};

struct InvalidGeometry {
  static constexpr NoticeKindInfo kind{"invalid_geometry", NoticeSeverity::Error,
                                       "invalid geometry"};
  Field<"featureId", std::string_view> feature_id;
  Field<"featureIndex", std::uint64_t> feature_index;
  Field<"geometryType", std::string_view> geometry_type;
  Field<"message", std::string_view> text;
};

struct GeoJsonMalformed {
  static constexpr NoticeKindInfo kind{"malformed_json", NoticeSeverity::Error,
                                       "malformed JSON file"};
  Field<"filename", std::string_view> filename;
  Field<"message", std::string> text;
};

struct GeoJsonUnknownElement {
  static constexpr NoticeKindInfo kind{"geo_json_unknown_element", NoticeSeverity::Info,
                                       "unknown element in geojson file"};
  Field<"filename", std::string_view> filename;
  Field<"unknownElement", std::string_view> unknown_element;
};

// The feature's id and position are null where the element missing is the
// collection's own.
struct MissingRequiredElement {
  static constexpr NoticeKindInfo kind{"missing_required_element", NoticeSeverity::Error,
                                       "missing required element"};
  Field<"featureId", std::optional<std::string_view>> feature_id;
  Field<"featureIndex", std::optional<std::uint64_t>> feature_index;
  Field<"missingElement", std::string_view> missing_element;
};

struct GeoJsonDuplicatedElement {
  static constexpr NoticeKindInfo kind{"geo_json_duplicated_element", NoticeSeverity::Error,
                                       "duplicated element in geojson file"};
  Field<"duplicatedElement", std::string_view> duplicated_element;
  Field<"filename", std::string_view> filename;
};

struct UnsupportedFeatureType {
  static constexpr NoticeKindInfo kind{"unsupported_feature_type", NoticeSeverity::Error,
                                       "unsupported feature type"};
  Field<"featureId", std::optional<std::string_view>> feature_id;
  Field<"featureIndex", std::uint64_t> feature_index;
  Field<"featureType", std::string_view> feature_type;
};

struct DuplicateGeoJsonKey {
  static constexpr NoticeKindInfo kind{"duplicate_geo_json_key", NoticeSeverity::Error,
                                       "duplicate geojson key"};
  Field<"featureId", std::string_view> feature_id;
  Field<"firstIndex", std::uint64_t> first_index;
  Field<"secondIndex", std::uint64_t> second_index;
};

struct UnsupportedGeometryType {
  static constexpr NoticeKindInfo kind{"unsupported_geometry_type", NoticeSeverity::Error,
                                       "unsupported geometry type"};
  Field<"featureId", std::string_view> feature_id;
  Field<"featureIndex", std::uint64_t> feature_index;
  Field<"geometryType", std::string_view> geometry_type;
};

struct UnsupportedGeoJsonType {
  static constexpr NoticeKindInfo kind{"unsupported_geo_json_type", NoticeSeverity::Error,
                                       "unsupported GeoJSON type"};
  Field<"geoJsonType", std::string_view> geo_json_type;
  Field<"message", std::string> text;
};

// Messages of parse_polygon, one per way a coordinate array can fail; only the first failure met,
// in reading order, is reported.
constexpr std::string_view kNotArray = "polygon coordinates must be an array";
constexpr std::string_view kRingNotArray = "polygon ring must be an array";
constexpr std::string_view kPointNotArray = "polygon point must be an array";
constexpr std::string_view kPointTooShort = "polygon point must have two coordinates";
constexpr std::string_view kLonNotNumber = "longitude must be a number";
constexpr std::string_view kLatNotNumber = "latitude must be a number";

// A zero on either side is not strict, so an end lying exactly on the other line (touching or
// collinear) makes the pair not crossing; NaN compares false both ways and likewise gives false.
bool opposite_strict_signs(double a, double b) {
  return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0);
}

}  // namespace

// Flattens the positions of every ring, outer first, into one list in reading order, and stops at
// the first malformed element; the error then names it and points keeps what was read before it.
// Values after the first two of a position are ignored, so [lon, lat, alt] is accepted, and an
// empty coordinates array or an empty ring gives no points and no error.
PolygonParse parse_polygon(const JsonValue& coordinates) {
  PolygonParse result;
  const JsonArray* rings = coordinates.if_array();
  if (rings == nullptr) {
    result.error = kNotArray;
    return result;
  }
  for (const JsonValue& ring_value : *rings) {
    const JsonArray* ring = ring_value.if_array();
    if (ring == nullptr) {
      result.error = kRingNotArray;
      return result;
    }
    for (const JsonValue& position_value : *ring) {
      const JsonArray* position = position_value.if_array();
      if (position == nullptr) {
        result.error = kPointNotArray;
        return result;
      }
      if (position->size() < 2) {
        result.error = kPointTooShort;
        return result;
      }
      GeoPosition point;
      // Longitude is element 0 and latitude element 1, the GeoJSON position order.
      if (!(*position)[0].number_as_double(point.lon)) {
        result.error = kLonNotNumber;
        return result;
      }
      if (!(*position)[1].number_as_double(point.lat)) {
        result.error = kLatNotNumber;
        return result;
      }
      result.points.push_back(point);
    }
  }
  return result;
}

namespace {

// Whether segments i and j (from p[i] to p[i + 1] and from p[j] to p[j + 1])
// cross properly: each segment's ends lie strictly on opposite sides of the
// other's line.
bool segments_cross(std::span<const GeoPosition> p, std::size_t i, std::size_t j) {
  const double x1 = p[i].lon, y1 = p[i].lat;
  const double x2 = p[i + 1].lon, y2 = p[i + 1].lat;
  const double x3 = p[j].lon, y3 = p[j].lat;
  const double x4 = p[j + 1].lon, y4 = p[j + 1].lat;
  // d1 and d2 are cross products placing the ends of segment i against the line of segment j, d3
  // and d4 those of j against i. Example: i from (0,0) to (2,2) and j from (0,2) to (2,0) give d1
  // = 4, d2 = -4, d3 = -4, d4 = 4, so the pair crosses at (1,1).
  const double d1 = (x1 - x3) * (y4 - y3) - (y1 - y3) * (x4 - x3);
  const double d2 = (x2 - x3) * (y4 - y3) - (y2 - y3) * (x4 - x3);
  // Returning here saves the two products of d3 and d4 when segment i stays on one side of j's
  // line.
  if (!opposite_strict_signs(d1, d2)) return false;
  const double d3 = (y2 - y1) * (x3 - x1) - (x2 - x1) * (y3 - y1);
  const double d4 = (y2 - y1) * (x4 - x1) - (x2 - x1) * (y4 - y1);
  return opposite_strict_signs(d3, d4);
}

// Segments i < j share a point when they are neighbours or the first and the
// last (which meet at the closing position).
bool segments_adjacent(std::size_t i, std::size_t j, std::size_t segment_count) {
  // j < i + 2 covers j == i and the next segment. With 5 positions there are 4 segments, and the
  // pair 0 and 3 is skipped because segment 3 ends where segment 0 starts when the ring is closed.
  return j < i + 2 || (i == 0 && j == segment_count - 1);
}

// Every pair, for coordinates so large that the determinants can overflow:
// then the signs above are not those of the geometry, and no box can tell
// which pairs they call crossing.
bool any_pair_crosses(std::span<const GeoPosition> p) {
  // The caller has already returned for three positions or fewer, so segments is at least 3 and
  // the subtraction never wraps; starting j at i + 2 skips each segment and its next one, leaving
  // only the first-last pair for segments_adjacent. The cost is quadratic in the ring size.
  const std::size_t segments = p.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    for (std::size_t j = i + 2; j < segments; ++j) {
      if (segments_adjacent(i, j, segments)) continue;
      if (segments_cross(p, i, j)) return true;
    }
  }
  return false;
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using RingPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using RingBox = bg::model::box<RingPoint>;
using BoxedSegment = std::pair<RingBox, std::size_t>;

}  // namespace

// A ring of three positions or fewer has at most two segments, which are adjacent, so it returns
// false at once. Otherwise ordinary coordinates go through an R-tree of segment boxes so that only
// pairs whose boxes meet are tested, and huge ones through the pairwise scan.
bool ring_positions_self_intersect(std::span<const GeoPosition> p) {
  const std::size_t n = p.size();
  if (n <= 3) return false;
  const std::size_t segments = n - 1;
  // The largest absolute coordinate sets both the overflow test and the box margin; a NaN
  // coordinate never raises it, since std::max keeps the current value when the comparison is
  // false.
  double magnitude = 0.0;
  for (const GeoPosition& q : p) {
    magnitude = std::max({magnitude, std::fabs(q.lon), std::fabs(q.lat)});
  }
  // Beyond 2^500 a product of two coordinate differences can overflow.
  if (!(magnitude < 0x1p500)) return any_pair_crosses(p);
  // Two segments that cross have overlapping boxes. The boxes grow by far
  // more than the rounding of the determinants, so that a pair whose
  // computed signs say "crossing" by a hair is still compared.
  const double margin = magnitude * 0x1p-30 + 0x1p-1000;
  // Example: coordinates up to 180 give a margin near 1.7e-7; with every coordinate 0 the 2^-1000
  // term still leaves the margin positive.
  std::vector<BoxedSegment> boxes;
  boxes.reserve(segments);
  // Box k encloses segment k, from p[k] to p[k + 1], widened by the margin on all four sides, and
  // carries k so that a query hit leads back to its segment.
  for (std::size_t k = 0; k < segments; ++k) {
    const GeoPosition& a = p[k];
    const GeoPosition& b = p[k + 1];
    boxes.emplace_back(RingBox(RingPoint(std::min(a.lon, b.lon) - margin,
                                         std::min(a.lat, b.lat) - margin),
                               RingPoint(std::max(a.lon, b.lon) + margin,
                                         std::max(a.lat, b.lat) + margin)),
                       k);
  }
  // Built in one go from the whole range, which lets the library pack the tree; the rstar
  // parameter caps each node at 16 entries.
  const bgi::rtree<BoxedSegment, bgi::rstar<16>> tree(boxes.begin(), boxes.end());
  for (std::size_t i = 0; i < segments; ++i) {
    // Yields every segment whose box meets segment i's box, segment i itself included, in no
    // particular order.
    for (auto it = tree.qbegin(bgi::intersects(boxes[i].first)); it != tree.qend(); ++it) {
      const std::size_t j = it->second;
      // j <= i drops the segment itself and each pair already tested when the smaller index was i,
      // so each pair is compared once.
      if (j <= i || segments_adjacent(i, j, segments)) continue;
      if (segments_cross(p, i, j)) return true;
    }
  }
  return false;
}

// Unlike parse_polygon, this skips positions that are not arrays with two leading numbers rather
// than reporting them, so their neighbours are joined into one segment; check_polygon calls it
// only after parsing succeeded, where nothing is skipped.
bool ring_is_self_intersecting(const JsonArray& ring) {
  std::vector<GeoPosition> p;
  p.reserve(ring.size());
  for (const JsonValue& element : ring) {
    const JsonArray* position = element.if_array();
    if (position == nullptr || position->size() < 2) continue;
    GeoPosition point;
    if (!(*position)[0].number_as_double(point.lon)) continue;
    if (!(*position)[1].number_as_double(point.lat)) continue;
    p.push_back(point);
  }
  return ring_positions_self_intersect(p);
}

namespace {

// Builds a notice of the kind chosen by Info for one vertex; the file name is fixed since only
// locations.geojson is read here.
template <const NoticeKindInfo& Info>
ValidationNotice point_notice(std::string_view feature_id, std::uint64_t feature_index,
                              const GeoPosition& point) {
  return make_notice(GeoJsonPointNotice<Info>{.csv_row_number = std::nullopt,
                                              .entity_id = feature_id,
                                              .feature_index = feature_index,
                                              .filename = "locations.geojson",
                                              .lat_field_name = std::nullopt,
                                              .lat_field_value = point.lat,
                                              .lon_field_name = std::nullopt,
                                              .lon_field_value = point.lon});
}

}  // namespace

// Checks each point on its own, so one feature can give many notices, one per offending vertex,
// including repeats such as a ring's closing position. Near origin means both |lat| and |lon| at
// most 1 and is reported only in thorough mode; near pole means |lat| of 89 or more and is
// reported in both modes. Example: (0.5, -0.3) gives the origin notice only when thorough; lat -89
// gives the pole notice.
void notice_point_near_origin_or_pole(std::vector<ValidationNotice>& notices,
                                      std::string_view feature_id, std::uint64_t feature_index,
                                      const std::vector<GeoPosition>& points, bool thorough) {
  for (const GeoPosition& point : points) {
    if (thorough && std::fabs(point.lat) <= 1.0 && std::fabs(point.lon) <= 1.0) {
      notices.push_back(point_notice<kPointNearOrigin>(feature_id, feature_index, point));
    }
    if (std::fabs(point.lat) >= 89.0) {
      notices.push_back(point_notice<kPointNearPole>(feature_id, feature_index, point));
    }
  }
}

// Starts from the first point and widens with each later one; an empty list gives no box.
// Comparisons with NaN are false, so a NaN after the first point leaves the box unchanged.
std::optional<BoundingBox> bounding_box(const std::vector<GeoPosition>& points) {
  if (points.empty()) return std::nullopt;
  BoundingBox box{points[0].lon, points[0].lat, points[0].lon, points[0].lat};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const GeoPosition& p = points[i];
    if (p.lon < box.min_lon) box.min_lon = p.lon;
    if (p.lat < box.min_lat) box.min_lat = p.lat;
    if (p.lon > box.max_lon) box.max_lon = p.lon;
    if (p.lat > box.max_lat) box.max_lat = p.lat;
  }
  return box;
}

ValidationNotice notice_invalid_geometry(std::string_view feature_id, std::uint64_t feature_index,
                                         std::string_view geometry_type, std::string_view message) {
  return make_notice(InvalidGeometry{.feature_id = feature_id,
                                     .feature_index = feature_index,
                                     .geometry_type = geometry_type,
                                     .text = message});
}

}  // namespace orvel

// ---- reading the document --------------------------------------------------

namespace orvel {

namespace {

constexpr std::string_view kFileName = "locations.geojson";

// Members other than the known ones, in the order of their first appearance.
// A repeated name keeps its first place and takes the later value. The names
// are looked up in a hash map beside the ordered list, so a document with
// many unknown members costs linear time.
struct MemberNameHash {
  using is_transparent = void;
  // The map stores std::string keys yet is searched with string_view; a stored key converts to
  // string_view when hashed, so both paths use the same hash and the transparent lookup finds it
  // without building a string.
  std::size_t operator()(std::string_view s) const noexcept {
    return boost::hash<std::string_view>()(s);
  }
};

struct UnknownMembers {
  std::vector<std::pair<std::string, JsonValue>> entries;
  // Index into entries of each name's first appearance.
  boost::unordered_flat_map<std::string, std::size_t, MemberNameHash, std::equal_to<>> position;

  // Example: members a, b, a in that order give entries [a, b] where a holds the second a's value,
  // and position maps a to 0 and b to 1.
  void put(std::string_view key, JsonValue value) {
    const auto found = position.find(key);
    if (found != position.end()) {
      entries[found->second].second = std::move(value);
      return;
    }
    position.emplace(std::string(key), entries.size());
    entries.emplace_back(std::string(key), std::move(value));
  }
};

// An empty optional means the member was absent; coordinates, read through read_any, is also empty
// when the member is null.
struct GeoJsonGeometry {
  std::optional<std::string> type;
  std::optional<JsonValue> coordinates;
  UnknownMembers unknown;
};

// id and properties are read through read_any, so null counts as missing; geometry is empty when
// absent or null.
struct GeoJsonFeature {
  std::optional<std::string> type;
  std::optional<JsonValue> id;
  std::optional<JsonValue> properties;
  std::optional<GeoJsonGeometry> geometry;
  UnknownMembers unknown;
};

// features is empty when absent or null, and otherwise holds every element of the array.
struct GeoJsonFeatureCollection {
  std::optional<std::string> type;
  std::optional<std::vector<GeoJsonFeature>> features;
  UnknownMembers unknown;
};

// Records are read in object form only: no positional arrays.
constexpr JsonMemberSpec kGeometryMembers[] = {
    {"type", JsonMemberRule::Optional},
    {"coordinates", JsonMemberRule::Optional},
};
// Each member's position in its list is the index passed to the member callback of the matching
// read function; reordering a list changes which field each index fills.
constexpr JsonRecordSpec kGeometrySpec{"struct GeoJsonGeometry", "", kGeometryMembers};

constexpr JsonMemberSpec kFeatureMembers[] = {
    {"type", JsonMemberRule::Optional},
    {"id", JsonMemberRule::Optional},
    {"properties", JsonMemberRule::Optional},
    {"geometry", JsonMemberRule::Optional},
};
constexpr JsonRecordSpec kFeatureSpec{"struct GeoJsonFeature", "", kFeatureMembers};

constexpr JsonMemberSpec kCollectionMembers[] = {
    {"type", JsonMemberRule::Optional},
    {"features", JsonMemberRule::Optional},
};
constexpr JsonRecordSpec kCollectionSpec{"struct GeoJsonFeatureCollection", "", kCollectionMembers};

// A member whose value is null counts as absent.
std::optional<JsonValue> read_any(JsonReader& r) {
  JsonValue value = r.read_value();
  if (value.is_null()) return std::nullopt;
  return value;
}

// Reads the value whatever its type and keeps it under the key; only the names are used
// afterwards, for unknown-element notices.
void store_unknown(UnknownMembers& unknown, std::string_view key, JsonReader& r) {
  unknown.put(key, r.read_value());
}

GeoJsonGeometry read_geometry(JsonReader& r) {
  GeoJsonGeometry geometry;
  read_json_record(
      r, kGeometrySpec,
      [&](std::size_t index, JsonReader& reader) {
        if (index == 0) {
          geometry.type = reader.read_optional_string();
        } else {
          geometry.coordinates = read_any(reader);
        }
      },
      [&](std::string_view key, JsonReader& reader) { store_unknown(geometry.unknown, key, reader); });
  return geometry;
}

GeoJsonFeature read_feature(JsonReader& r) {
  GeoJsonFeature feature;
  read_json_record(
      r, kFeatureSpec,
      [&](std::size_t index, JsonReader& reader) {
        switch (index) {
          case 0:
            feature.type = reader.read_optional_string();
            break;
          case 1:
            feature.id = read_any(reader);
            break;
          case 2:
            feature.properties = read_any(reader);
            break;
          default:
            // A null geometry is consumed and leaves geometry empty, which add_feature then
            // reports as missing features.geometry.
            if (!reader.consume_null()) feature.geometry = read_geometry(reader);
            break;
        }
      },
      [&](std::string_view key, JsonReader& reader) { store_unknown(feature.unknown, key, reader); });
  return feature;
}

GeoJsonFeatureCollection read_collection(JsonReader& r) {
  GeoJsonFeatureCollection collection;
  read_json_record(
      r, kCollectionSpec,
      [&](std::size_t index, JsonReader& reader) {
        if (index == 0) {
          collection.type = reader.read_optional_string();
          return;
        }
        // A null features member is consumed and stays absent, reported later as missing features
        // in thorough mode.
        if (reader.consume_null()) return;
        std::vector<GeoJsonFeature> features;
        read_json_sequence(reader, [&](JsonReader& element) {
          features.push_back(read_feature(element));
        });
        // Assigned after the whole array is read, so a present but empty array gives an empty
        // list, not an absent member.
        collection.features = std::move(features);
      },
      [&](std::string_view key, JsonReader& reader) {
        store_unknown(collection.unknown, key, reader);
      });
  return collection;
}

// ---- notices ---------------------------------------------------------------

ValidationNotice malformed_json_notice(const JsonReadError& error) {
  return make_notice(GeoJsonMalformed{.filename = kFileName, .text = error.text()});
}

ValidationNotice unknown_element_notice(std::string_view name) {
  return make_notice(GeoJsonUnknownElement{.filename = kFileName, .unknown_element = name});
}

ValidationNotice missing_element_notice(std::optional<std::string_view> feature_id,
                                        std::optional<std::uint64_t> feature_index,
                                        std::string_view element) {
  return make_notice(MissingRequiredElement{
      .feature_id = feature_id, .feature_index = feature_index, .missing_element = element});
}

// One notice per distinct unknown name, in order of first appearance, whatever its value.
void append_unknown(std::vector<ValidationNotice>& notices, const UnknownMembers& unknown) {
  for (const auto& entry : unknown.entries) notices.push_back(unknown_element_notice(entry.first));
}

// The feature id as text: a string trimmed, a number as the JSON writer
// renders it; anything else, or a text empty after trimming, is no id.
std::optional<std::string> feature_id_text(const std::optional<JsonValue>& id) {
  // Examples: " 12 " gives "12", the number 12 gives "12" as the writer renders it, true or an
  // object gives none, and "   " gives none after trimming.
  if (!id) return std::nullopt;
  std::string text;
  if (const std::string* s = id->if_string()) {
    text = std::string(unicode_trim(*s));
  } else if (id->is_number()) {
    text = std::string(unicode_trim(json_to_text(*id, JsonLayout::Compact)));
  } else {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// State of one reading: the record under construction and the set of
// coordinates texts met so far.
struct Builder {
  // Filled by add_feature for every feature in collection order and returned as the load's result.
  LocationsGeoJson result;
  // Compact JSON text of each polygon or multipolygon coordinates value seen, shared by both
  // types, so equal coordinates under the two types still count as duplicates.
  boost::unordered_flat_set<std::string> seen_coordinates;
  // Set from current_thorough_mode only after the document parsed; several notices below are
  // emitted only when it is true.
  bool thorough = false;

  // The duplicate check shared by polygons and multipolygons.
  void check_duplicate(const JsonValue& coordinates) {
    std::string text = json_to_text(coordinates, JsonLayout::Compact);
    auto [it, inserted] = seen_coordinates.insert(std::move(text));
    // The text is inserted in both modes, but only a second or later occurrence in thorough mode
    // gives a notice, which quotes the coordinates text.
    if (inserted || !thorough) return;
    result.notices.push_back(
        make_notice(GeoJsonDuplicatedElement{.duplicated_element = *it, .filename = kFileName}));
  }

  // The duplicate check runs before parsing, so malformed coordinates are recorded and compared
  // too. A parse error gives one invalid-geometry notice and no box; otherwise origin and pole
  // checks run over the points of every ring, only the outer ring is tested for self-intersection,
  // and the box covers every ring.
  std::optional<BoundingBox> check_polygon(std::string_view id, std::uint64_t index,
                                           std::string_view type, const JsonValue& coordinates) {
    check_duplicate(coordinates);
    PolygonParse parsed = parse_polygon(coordinates);
    if (parsed.error) {
      result.notices.push_back(notice_invalid_geometry(id, index, type, *parsed.error));
      return std::nullopt;
    }
    notice_point_near_origin_or_pole(result.notices, id, index, parsed.points, thorough);
    // Parsing succeeded, so coordinates is an array of arrays; the checks only guard the empty
    // case, where there is no outer ring to test.
    const JsonArray* rings = coordinates.if_array();
    if (rings != nullptr && !rings->empty()) {
      if (const JsonArray* outer = (*rings)[0].if_array()) {
        if (ring_is_self_intersecting(*outer)) {
          result.notices.push_back(
              notice_invalid_geometry(id, index, type, "polygon ring is self-intersecting"));
        }
      }
    }
    return bounding_box(parsed.points);
  }

  // The first polygon that fails to parse ends the feature with its message and no box, and no
  // origin or pole notices are given for the polygons before it. Points of all polygons are pooled
  // for those checks and one box; no ring of a multipolygon is tested for self-intersection.
  std::optional<BoundingBox> check_multipolygon(std::string_view id, std::uint64_t index,
                                                std::string_view type,
                                                const JsonValue& coordinates) {
    check_duplicate(coordinates);
    const JsonArray* polygons = coordinates.if_array();
    if (polygons == nullptr) {
      result.notices.push_back(
          notice_invalid_geometry(id, index, type, "multipolygon coordinates must be an array"));
      return std::nullopt;
    }
    std::vector<GeoPosition> points;
    for (const JsonValue& polygon : *polygons) {
      PolygonParse parsed = parse_polygon(polygon);
      if (parsed.error) {
        result.notices.push_back(notice_invalid_geometry(id, index, type, *parsed.error));
        return std::nullopt;
      }
      points.insert(points.end(), parsed.points.begin(), parsed.points.end());
    }
    notice_point_near_origin_or_pole(result.notices, id, index, points, thorough);
    return bounding_box(points);
  }

  // Unknown members of the feature and its geometry are reported first, in both modes. Every
  // missing required element is collected, and if any is missing the feature is dropped after
  // reporting them in thorough mode only: it gets no id entry and no box. A type other than
  // Feature is reported but does not stop the feature.
  void add_feature(const GeoJsonFeature& feature, std::uint64_t index, StringPool& pool) {
    std::vector<ValidationNotice>& notices = result.notices;
    append_unknown(notices, feature.unknown);

    std::vector<std::string_view> missing;
    const std::optional<std::string> id = feature_id_text(feature.id);
    const std::optional<std::string_view> id_view =
        id ? std::optional<std::string_view>(*id) : std::nullopt;
    if (!id) missing.push_back("features.id");

    if (!feature.type) {
      missing.push_back("features.type");
    } else if (*feature.type != "Feature") {
      notices.push_back(make_notice(UnsupportedFeatureType{
          .feature_id = id_view, .feature_index = index, .feature_type = *feature.type}));
    }

    if (!feature.properties) missing.push_back("features.properties");

    if (feature.geometry) {
      append_unknown(notices, feature.geometry->unknown);
      if (!feature.geometry->type) missing.push_back("features.geometry.type");
      if (!feature.geometry->coordinates) missing.push_back("features.geometry.coordinates");
    } else {
      missing.push_back("features.geometry");
    }

    if (!missing.empty()) {
      if (thorough) {
        for (std::string_view element : missing) {
          notices.push_back(missing_element_notice(id_view, index, element));
        }
      }
      return;
    }

    // Interning gives one key per id text, and ids were trimmed, so " a" and "a" share a key. A
    // repeated id is reported with the index of its first feature, which first_index_by_id keeps;
    // feature_ids holds each id once.
    const StringId key = string_pool_intern(pool, *id);
    auto first = result.first_index_by_id.find(key);
    if (first != result.first_index_by_id.end()) {
      notices.push_back(make_notice(DuplicateGeoJsonKey{
          .feature_id = *id, .first_index = first->second, .second_index = index}));
    } else {
      result.first_index_by_id.emplace(key, index);
    }
    result.feature_ids.insert(key);

    const std::string& type = *feature.geometry->type;
    const JsonValue& coordinates = *feature.geometry->coordinates;
    std::optional<BoundingBox> box;
    // Only Polygon and MultiPolygon yield a box; any other type is reported only in thorough mode
    // and leaves the feature without one.
    if (type == "Polygon") {
      box = check_polygon(*id, index, type, coordinates);
    } else if (type == "MultiPolygon") {
      box = check_multipolygon(*id, index, type, coordinates);
    } else if (thorough) {
      notices.push_back(make_notice(UnsupportedGeometryType{
          .feature_id = *id, .feature_index = index, .geometry_type = type}));
    }
    // try_emplace keeps the first box stored for an id, but a later duplicate still supplies one
    // if the earlier feature got none. Example: feature 0 with id a fails to parse and feature 2
    // with id a is a valid polygon, so a takes feature 2's box.
    if (box) result.bounds_by_id.try_emplace(key, *box);
  }
};

}  // namespace

LocationsGeoJson load_locations_geojson(std::string_view bytes, StringPool& pool) {
  // A leading UTF-8 byte-order mark is dropped before parsing.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);

  GeoJsonFeatureCollection collection;
  std::optional<JsonReadError> error =
      read_json_document(bytes, [&](JsonReader& r) { collection = read_collection(r); });

  Builder builder;
  // A document that fails to parse yields the one malformed-JSON notice; nothing of it is checked
  // further, in either mode.
  if (error) {
    builder.result.notices.push_back(malformed_json_notice(*error));
    return std::move(builder.result);
  }
  builder.thorough = current_thorough_mode();

  std::vector<ValidationNotice>& notices = builder.result.notices;
  append_unknown(notices, collection.unknown);
  // Without a top-level type nothing more is checked; the notice, made with no feature id and no
  // index, comes only in thorough mode, and that empty index is what geojson_has_fatal_notice
  // looks for.
  if (!collection.type) {
    if (builder.thorough) notices.push_back(missing_element_notice(std::nullopt, std::nullopt, "type"));
    return std::move(builder.result);
  }
  // Any other type, for example "Feature", is reported in both modes and also stops the load.
  if (*collection.type != "FeatureCollection") {
    notices.push_back(make_notice(UnsupportedGeoJsonType{
        .geo_json_type = *collection.type,
        .text = fmt::format("Unsupported GeoJSON type: {}. Use 'FeatureCollection' instead.",
                            *collection.type)}));
    return std::move(builder.result);
  }
  if (!collection.features) {
    if (builder.thorough) {
      notices.push_back(missing_element_notice(std::nullopt, std::nullopt, "features"));
    }
    return std::move(builder.result);
  }
  // index counts every element, dropped features included, so it is the feature's position in the
  // features array.
  std::uint64_t index = 0;
  for (const GeoJsonFeature& feature : *collection.features) {
    builder.add_feature(feature, index, pool);
    ++index;
  }
  return std::move(builder.result);
}

// Fatal notices are an unsupported top-level type, malformed JSON, and a missing element named
// "type" with a null feature index, that is, the collection's own type. A missing features member
// is not fatal, nor is any feature-level notice, whose missing element names start with
// "features".
bool geojson_has_fatal_notice(const LocationsGeoJson& locations) {
  for (const ValidationNotice& notice : locations.notices) {
    if (notice.code() == "unsupported_geo_json_type" || notice.code() == "malformed_json") {
      return true;
    }
    if (notice.code() != "missing_required_element") continue;
    const std::optional<JsonValue> element = notice.context_value("missingElement");
    if (!element) continue;
    const std::string* text = element->if_string();
    if (text == nullptr || *text != "type") continue;
    const std::optional<JsonValue> index = notice.context_value("featureIndex");
    if (index && index->is_null()) return true;
  }
  return false;
}

}  // namespace orvel
