// Reading of locations.geojson into the zones record the feed keeps of it,
// with the checks of its features and geometries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/locations_geojson.hpp"
#include "model/string_pool.hpp"
#include "notice/notice.hpp"
#include "util/json_value.hpp"

namespace orvel {

// Reads the bytes of locations.geojson. Never fails: an unreadable document
// gives a record holding one "malformed_json" notice. Reads `thorough_mode`
// of the calling thread's validation context; interns ids into `pool`.
LocationsGeoJson load_locations_geojson(std::string_view bytes, StringPool& pool);

// Whether the stored notices make the feature tables meaningless: an
// "unsupported_geo_json_type", a "malformed_json", or the top-level
// "missing_required_element" for "type".
bool geojson_has_fatal_notice(const LocationsGeoJson& locations);

// ---- geometry checks -------------------------------------------------------

// A position: longitude first, then latitude.
struct GeoPosition {
  double lon = 0.0;
  double lat = 0.0;

  friend bool operator==(const GeoPosition&, const GeoPosition&) = default;
};

// The points of all rings of a polygon's coordinates, in order, or the text of
// the first problem found.
struct PolygonParse {
  std::vector<GeoPosition> points;
  std::optional<std::string_view> error;  // one of the fixed texts below
};

PolygonParse parse_polygon(const JsonValue& coordinates);

// Whether two non-adjacent segments of the ring cross properly. Elements that
// are not arrays with numbers in their first two places are passed over.
bool ring_is_self_intersecting(const JsonArray& ring);

// The same test over the ring's positions. Segment k runs from point k to
// point k + 1; segments that share a point (neighbours, and the first with
// the last) are never compared, and segments that only touch do not cross.
// Only segments whose boxes overlap are compared, so a ring costs about
// n log n.
bool ring_positions_self_intersect(std::span<const GeoPosition> points);

// Appends "point_near_origin" (thorough mode only) and "point_near_pole"
// notices for the points, in order.
void notice_point_near_origin_or_pole(std::vector<ValidationNotice>& notices,
                                      std::string_view feature_id, std::uint64_t feature_index,
                                      const std::vector<GeoPosition>& points, bool thorough);

std::optional<BoundingBox> bounding_box(const std::vector<GeoPosition>& points);

ValidationNotice notice_invalid_geometry(std::string_view feature_id, std::uint64_t feature_index,
                                         std::string_view geometry_type, std::string_view message);

}  // namespace orvel
