#include "rules/stops/stop_location.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "notice/notice_kind.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

struct LatitudeOutOfRange {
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

}  // namespace orvel
