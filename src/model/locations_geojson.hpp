// What the loaded feed keeps of locations.geojson. The reading itself is in
// load/geojson.hpp.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/string_id.hpp"
#include "notice/notice.hpp"

namespace orvel {

// Smallest and largest longitude and latitude over the points of one
// feature's geometry.
struct BoundingBox {
  double min_lon = 0.0;
  double min_lat = 0.0;
  double max_lon = 0.0;
  double max_lat = 0.0;

  friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

// What the feed keeps of locations.geojson: the notices found while reading it
// (emitted later by the rule "locations_geojson_notices", never pushed at load
// time) and three tables keyed by the interned feature id.
struct LocationsGeoJson {
  std::vector<ValidationNotice> notices;
  // Id of every complete feature.
  boost::unordered_flat_set<StringId> feature_ids;
  // Box of the first feature of an id whose geometry yielded a point.
  boost::unordered_flat_map<StringId, BoundingBox> bounds_by_id;
  // Index in "features" of the first complete feature of an id.
  boost::unordered_flat_map<StringId, std::uint64_t> first_index_by_id;
};

}  // namespace orvel
