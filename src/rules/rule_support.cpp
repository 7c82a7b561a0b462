/*
 * Implements the shared rule helpers. Pool-text lookup maps id 0 or a missing pool to the empty
 * text, and the header test does a case-folded search. Haversine distances in metres and
 * kilometres share one central-angle routine. Route type kinds map to their basic numbers. The
 * range-out-of-order notice is built from one of two private layouts with the same kind name and
 * severity, chosen by whether the range carries an entity id, so that an absent id leaves out the
 * entityId key instead of giving it an empty value.
 */
#include "rules/rule_support.hpp"

#include <cmath>

#include "model/string_pool.hpp"
#include "notice/notice_kind.hpp"

namespace orvel::rules {

std::string resolve(const GtfsFeed& feed, StringId id) {
  // Id 0 stands for the empty text (takes_part treats it as not taking part). A feed without a
  // pool resolves every id to the empty text instead of dereferencing a null pointer.
  if (id == 0 || feed.string_pool == nullptr) return {};
  return string_pool_resolve(*feed.string_pool, id);
}

std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id) {
  // A present id of 0 also comes back empty, through the overload above.
  return id ? resolve(feed, *id) : std::string();
}

bool header_has_column_ci(std::span<const std::string> headers, std::string_view name) noexcept {
  for (const std::string& header : headers) {
    // Linear scan that stops at the first match; an empty header list gives false.
    if (ascii_iequals(header, name)) return true;
  }
  return false;
}

namespace {

// The central angle of the haversine formula, 2 * atan2(sqrt(a),
// sqrt(1 - a)). The order of operations is part of the result: each
// coordinate is turned into radians before the differences are taken, and
// each square is a product.
double haversine_angle(double lat1, double lon1, double lat2, double lon2) noexcept {
  const double phi1 = lat1 * kDegreesToRadians;
  const double lambda1 = lon1 * kDegreesToRadians;
  const double phi2 = lat2 * kDegreesToRadians;
  const double lambda2 = lon2 * kDegreesToRadians;
  const double sin_half_dphi = std::sin((phi2 - phi1) / 2.0);
  const double sin_half_dlambda = std::sin((lambda2 - lambda1) / 2.0);
  const double a = sin_half_dphi * sin_half_dphi +
                   std::cos(phi1) * std::cos(phi2) * sin_half_dlambda * sin_half_dlambda;
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

}  // namespace

double haversine_distance_m(double lat1, double lon1, double lat2, double lon2) noexcept {
  // Worked example: two points one degree of latitude apart on one meridian give an angle of about
  // 0.0174533 radians, which times kEarthRadiusM is about 111,195 metres.
  return haversine_angle(lat1, lon1, lat2, lon2) * kEarthRadiusM;
}

double haversine_distance_km(double lat1, double lon1, double lat2, double lon2) noexcept {
  return haversine_angle(lat1, lon1, lat2, lon2) * kEarthRadiusKm;
}

std::optional<std::int32_t> basic_route_type_number(RouteType type) noexcept {
  switch (type.kind) {
    case RouteTypeKind::Tram:
    case RouteTypeKind::Subway:
    case RouteTypeKind::Rail:
    case RouteTypeKind::Bus:
    case RouteTypeKind::Ferry:
    case RouteTypeKind::CableTram:
    case RouteTypeKind::AerialLift:
    case RouteTypeKind::Funicular:
      // The cast returns the enumerator's own value, so these cases give 0 to 7 only while those
      // enumerators hold exactly those numbers.
      return static_cast<std::int32_t>(type.kind);
    case RouteTypeKind::Trolleybus:
      // Trolleybus and monorail are given their numbers explicitly rather than by cast.
      return 11;
    case RouteTypeKind::Monorail:
      return 12;
    case RouteTypeKind::Extended:
    case RouteTypeKind::Other:
      return std::nullopt;
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace orvel::rules

namespace orvel {

namespace {

// Layout with entityId. Its members are declared in the key order the header documents for this
// notice, with entityId between endValue and filename.
struct RangeOutOfOrderOfEntity {
  static constexpr NoticeKindInfo kind{"start_and_end_range_out_of_order", NoticeSeverity::Error};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endFieldName", std::string_view> end_field_name;
  Field<"endValue", std::string_view> end_value;
  Field<"entityId", std::string_view> entity_id;
  Field<"filename", std::string_view> filename;
  Field<"startFieldName", std::string_view> start_field_name;
  Field<"startValue", std::string_view> start_value;
  // A message argument rather than a field: message() copies it out as the notice's text.
  MessageArg<std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

// Same kind and severity as the layout above, but with no entityId member, so a notice built from
// it has no such key.
struct RangeOutOfOrderWithoutEntity {
  static constexpr NoticeKindInfo kind{"start_and_end_range_out_of_order", NoticeSeverity::Error};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"endFieldName", std::string_view> end_field_name;
  Field<"endValue", std::string_view> end_value;
  Field<"filename", std::string_view> filename;
  Field<"startFieldName", std::string_view> start_field_name;
  Field<"startValue", std::string_view> start_value;
  MessageArg<std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

}  // namespace

ValidationNotice notice_start_and_end_range_out_of_order(const RangeOutOfOrder& range) {
  // Tests presence only. A present but empty id still takes this branch and yields an entityId of
  // "".
  if (range.entity_id) {
    // Designated initializers must follow declaration order, so the members are listed here in the
    // struct's order.
    return make_notice(RangeOutOfOrderOfEntity{.csv_row_number = range.csv_row_number,
                                               .end_field_name = range.end_field_name,
                                               .end_value = range.end_value,
                                               .entity_id = *range.entity_id,
                                               .filename = range.filename,
                                               .start_field_name = range.start_field_name,
                                               .start_value = range.start_value,
                                               .text = range.message});
  }
  return make_notice(RangeOutOfOrderWithoutEntity{.csv_row_number = range.csv_row_number,
                                                  .end_field_name = range.end_field_name,
                                                  .end_value = range.end_value,
                                                  .filename = range.filename,
                                                  .start_field_name = range.start_field_name,
                                                  .start_value = range.start_value,
                                                  .text = range.message});
}

}  // namespace orvel
