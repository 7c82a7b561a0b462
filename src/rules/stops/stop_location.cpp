/*
 * Checks stop coordinates and the basic fields a stop record needs. check_lat_lon does the range
 * and plausibility tests on one pair of coordinates and pushes its notices into any
 * NoticeContainer. StopLatLonValidator runs it on each stop that has both coordinates.
 * StopsBasicValidator reports missing names and coordinates for the location types that need them,
 * and descriptions equal to the name. location_type_name and needs_name_and_location turn the raw
 * optional location type into the text the notices carry and the decision of whether the checks
 * apply.
 */
#include "rules/stops/stop_location.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

struct LatitudeOutOfRange {
  // Both range notices share the code number_out_of_range and differ only in message; entityId is
  // left out when check_lat_lon gets no entity id.
  static constexpr NoticeKindInfo kind{"number_out_of_range", NoticeSeverity::Error,
                                       "latitude out of range [-90, 90]"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  OmittableField<"entityId", std::string_view> entity_id;
  Field<"fieldName", std::string_view> field_name;
  Field<"fieldType", std::string_view> field_type;
  Field<"fieldValue", double> field_value;
  Field<"filename", std::string_view> filename;
};

struct LongitudeOutOfRange {
  static constexpr NoticeKindInfo kind{"number_out_of_range", NoticeSeverity::Error,
                                       "longitude out of range [-180, 180]"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  OmittableField<"entityId", std::string_view> entity_id;
  Field<"fieldName", std::string_view> field_name;
  Field<"fieldType", std::string_view> field_type;
  Field<"fieldValue", double> field_value;
  Field<"filename", std::string_view> filename;
};

// "featureIndex" is listed for the report's key order but never set here;
// the column names are texts although the schema types them as numbers.
struct PointNearOrigin {
  // The notice carries a point geometry built from the latitude and longitude as given.
  static constexpr NoticeKindInfo kind{"point_near_origin", NoticeSeverity::Error,
                                       "point near origin"};
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"latFieldName"},
                                                             std::string_view{"lonFieldName"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  OmittableField<"entityId", std::string_view> entity_id;
  OmittableField<"featureIndex", std::uint64_t> feature_index;
  Field<"filename", std::string_view> filename;
  Field<"latFieldName", std::string_view> lat_field_name;
  Field<"latFieldValue", double> lat_field_value;
  Field<"lonFieldName", std::string_view> lon_field_name;
  Field<"lonFieldValue", double> lon_field_value;
  Geometry geometry;
};

// Unlike PointNearOrigin, this notice carries no geometry.
struct PointNearPole {
  static constexpr NoticeKindInfo kind{"point_near_pole", NoticeSeverity::Error,
                                       "point near pole"};
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"latFieldName"},
                                                             std::string_view{"lonFieldName"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  OmittableField<"entityId", std::string_view> entity_id;
  OmittableField<"featureIndex", std::uint64_t> feature_index;
  Field<"filename", std::string_view> filename;
  Field<"latFieldName", std::string_view> lat_field_name;
  Field<"latFieldValue", double> lat_field_value;
  Field<"lonFieldName", std::string_view> lon_field_name;
  Field<"lonFieldValue", double> lon_field_value;
};

// locationType is the text from location_type_name, not a number.
struct MissingStopName {
  static constexpr NoticeKindInfo kind{"missing_stop_name", NoticeSeverity::Error,
                                       "stop_name is required for stop locations"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  // Filled with STOP, STATION or ENTRANCE, the only names that types needing a name produce.
  Field<"locationType", std::string_view> location_type;
  Field<"stopId", std::string_view> stop_id;
};

struct StopWithoutLocation {
  static constexpr NoticeKindInfo kind{"stop_without_location", NoticeSeverity::Error,
                                       "stop_lat and stop_lon are required for stop locations"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"locationType", std::string_view> location_type;
  Field<"stopId", std::string_view> stop_id;
};

// Emitted for any location type when name and description match under rules::ascii_iequals.
struct SameNameAndDescriptionForStop {
  static constexpr NoticeKindInfo kind{"same_name_and_description_for_stop",
                                       NoticeSeverity::Warning,
                                       "stop_desc should not duplicate stop_name"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopDesc", std::string_view> stop_desc;
  Field<"stopId", std::string_view> stop_id;
};

// ---- helpers ---------------------------------------------------------------

// The name stops_basic gives a location type; an absent type is a stop.
std::string_view location_type_name(const std::optional<LocationType>& type) noexcept {
  // An absent type maps to STOP; Other falls through to UNRECOGNIZED.
  switch (type.value_or(LocationType::StopOrPlatform)) {
    case LocationType::StopOrPlatform: return "STOP";
    case LocationType::Station: return "STATION";
    case LocationType::EntranceExit: return "ENTRANCE";
    case LocationType::GenericNode: return "GENERIC_NODE";
    case LocationType::BoardingArea: return "BOARDING_AREA";
    case LocationType::Other: break;
  }
  return "UNRECOGNIZED";
}

// Stops, stations and entrances need a name and coordinates; generic nodes,
// boarding areas and unrecognised types do not.
bool needs_name_and_location(const std::optional<LocationType>& type) noexcept {
  // An absent location type counts as a stop, so it needs a name and coordinates.
  if (!type) return true;
  return *type == LocationType::StopOrPlatform || *type == LocationType::Station ||
         *type == LocationType::EntranceExit;
}

}  // namespace

void check_lat_lon(NoticeContainer& notices, std::string_view file_name,
                   std::string_view lat_field_name, std::string_view lon_field_name,
                   std::uint64_t csv_row_number, double lat, double lon,
                   std::optional<std::string_view> entity_id) {
  const double abs_lat = std::fabs(lat);
  const double abs_lon = std::fabs(lon);
  // Written as negated "within" tests, so that NaN is out of range.
  if (!(abs_lat <= 90.0)) {
    emit(notices, LatitudeOutOfRange{.csv_row_number = csv_row_number,
                                     .entity_id = entity_id,
                                     .field_name = lat_field_name,
                                     .field_type = "latitude within [-90, 90]",
                                     .field_value = lat,
                                     .filename = file_name});
  }
  if (!(abs_lon <= 180.0)) {
    emit(notices, LongitudeOutOfRange{.csv_row_number = csv_row_number,
                                      .entity_id = entity_id,
                                      .field_name = lon_field_name,
                                      .field_type = "longitude within [-180, 180]",
                                      .field_value = lon,
                                      .filename = file_name});
  }
  // Both comparisons are false for NaN.
  if (abs_lat <= 1.0 && abs_lon <= 1.0) {
    emit(notices, PointNearOrigin{.csv_row_number = csv_row_number,
                                  .entity_id = entity_id,
                                  .feature_index = std::nullopt,
                                  .filename = file_name,
                                  .lat_field_name = lat_field_name,
                                  .lat_field_value = lat,
                                  .lon_field_name = lon_field_name,
                                  .lon_field_value = lon,
                                  .geometry = NoticeGeometry(GeometryPoint{GeoPoint{lat, lon}})});
  }
  // The bound is inclusive, so -89.0 counts; a NaN latitude fails this test and is reported only
  // as out of range.
  if (abs_lat >= 89.0) {
    emit(notices, PointNearPole{.csv_row_number = csv_row_number,
                                .entity_id = entity_id,
                                .feature_index = std::nullopt,
                                .filename = file_name,
                                .lat_field_name = lat_field_name,
                                .lat_field_value = lat,
                                .lon_field_name = lon_field_name,
                                .lon_field_value = lon});
  }
}

void StopLatLonValidator::validate(RuleContext& ctx) const {
  // The loader has reported the out-of-range values already.
  if (ctx.file_has_errors(FeedFile::Stops)) return;
  // Rows that lack either coordinate are skipped here; StopsBasicValidator reports them. The
  // stop_id text becomes the entity id.
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    if (!stop.stop_lat || !stop.stop_lon) continue;
    check_lat_lon(ctx.notices(), "stops.txt", "stop_lat", "stop_lon", row, *stop.stop_lat,
                  *stop.stop_lon, ctx.text(stop.stop_id));
  }
}

// Runs even when stops.txt had load errors, unlike StopLatLonValidator.
void StopsBasicValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, stop, row] : ctx.table<Stop>()) {
    // The raw optional type decides, so generic nodes, boarding areas and Other types are exempt
    // from both checks below.
    if (needs_name_and_location(stop.location_type)) {
      const std::string_view type_name = location_type_name(stop.location_type);
      // A name of whitespace only counts as missing, because the name is tested after
      // unicode_trim.
      if (!stop.stop_name || unicode_trim(stop.stop_name->view()).empty()) {
        ctx.emit(MissingStopName{.csv_row_number = row,
                                 .location_type = type_name,
                                 .stop_id = ctx.text(stop.stop_id)});
      }
      // One notice covers a missing latitude, a missing longitude, or both.
      if (!stop.stop_lat || !stop.stop_lon) {
        ctx.emit(StopWithoutLocation{.csv_row_number = row,
                                     .location_type = type_name,
                                     .stop_id = ctx.text(stop.stop_id)});
      }
    }
    // Applies to every location type. Name and description are compared untrimmed, so text that
    // differs only in surrounding spaces does not match.
    if (stop.stop_name && stop.stop_desc &&
        rules::ascii_iequals(stop.stop_name->view(), stop.stop_desc->view())) {
      ctx.emit(SameNameAndDescriptionForStop{.csv_row_number = row,
                                             .stop_desc = stop.stop_desc->view(),
                                             .stop_id = ctx.text(stop.stop_id)});
    }
  }
}

}  // namespace orvel
