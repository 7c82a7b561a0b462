// Shape rules: plausible coordinates of every shape point,
// shape_dist_traveled increasing along each shape, shapes no trip uses, and
// shapes of a single point. Points with an empty shape_id belong to no shape;
// only the coordinate check looks at them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "notice/notice_kind.hpp"
#include "rules/rule_list.hpp"
#include "rules/rule_support.hpp"
#include "rules/stops/stop_location.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------------

constexpr NoticeKindInfo kDecreasingShapeDistance{
    "decreasing_shape_distance", NoticeSeverity::Error,
    "shape_dist_traveled decreases within shape_id"};
constexpr NoticeKindInfo kEqualShapeDistanceSameCoordinates{
    "equal_shape_distance_same_coordinates", NoticeSeverity::Warning,
    "equal shape_dist_traveled with identical coordinates"};
constexpr NoticeKindInfo kEqualShapeDistanceDiffCoordinates{
    "equal_shape_distance_diff_coordinates", NoticeSeverity::Error,
    "equal shape_dist_traveled with different coordinates"};
constexpr NoticeKindInfo kEqualShapeDistanceDiffCoordinatesBelowThreshold{
    "equal_shape_distance_diff_coordinates_distance_below_threshold", NoticeSeverity::Warning,
    "equal shape_dist_traveled with different coordinates (below threshold)"};

// Two consecutive points of a shape whose distances do not increase. The
// distance between them is there only for points at different places; the
// schema lists no fields for these codes.
template <const NoticeKindInfo& Info>
struct ShapeDistanceNotice {
  static constexpr NoticeKindInfo kind = Info;
  static constexpr bool schema_lists_no_fields = true;
  OmittableField<"actualDistanceBetweenShapePoints", double> actual_distance_between_shape_points;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"prevCsvRowNumber", std::uint64_t> prev_csv_row_number;
  Field<"prevShapeDistTraveled", double> prev_shape_dist_traveled;
  Field<"prevShapePtSequence", std::uint32_t> prev_shape_pt_sequence;
  Field<"shapeDistTraveled", double> shape_dist_traveled;
  Field<"shapeId", std::string_view> shape_id;
  Field<"shapePtSequence", std::uint32_t> shape_pt_sequence;
};

struct UnusedShape {
  static constexpr NoticeKindInfo kind{"unused_shape", NoticeSeverity::Warning,
                                       "shape is not referenced in trips"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"shapeId", std::string_view> shape_id;
};

struct SingleShapePoint {
  static constexpr NoticeKindInfo kind{"single_shape_point", NoticeSeverity::Warning,
                                       "shape has a single point"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"shapeId", std::string_view> shape_id;
};

// Points closer than this with equal distances are a warning, farther an
// error.
constexpr double kEqualDistanceErrorM = 1.11;

// One shape's row and id, for the rules that report whole shapes by row.
struct ShapeRow {
  std::uint64_t row = 0;
  StringId shape_id = 0;
};

// Two consecutive points of one shape, the current one and the previous.
struct PointPair {
  std::uint64_t row = 0;
  std::uint64_t prev_row = 0;
  double prev_distance = 0.0;
  double distance = 0.0;
  std::uint32_t sequence = 0;
  std::uint32_t prev_sequence = 0;
  std::string_view shape_id;
};

template <const NoticeKindInfo& Info>
void emit_pair(RuleContext& ctx, const PointPair& p, std::optional<double> apart = std::nullopt) {
  ctx.emit(ShapeDistanceNotice<Info>{.actual_distance_between_shape_points = apart,
                                     .csv_row_number = p.row,
                                     .prev_csv_row_number = p.prev_row,
                                     .prev_shape_dist_traveled = p.prev_distance,
                                     .prev_shape_pt_sequence = p.prev_sequence,
                                     .shape_dist_traveled = p.distance,
                                     .shape_id = p.shape_id,
                                     .shape_pt_sequence = p.sequence});
}

void emit_by_row(RuleContext& ctx, std::vector<ShapeRow>& shapes, auto make_notice) {
  std::stable_sort(shapes.begin(), shapes.end(),
                   [](const ShapeRow& a, const ShapeRow& b) { return a.row < b.row; });
  for (const ShapeRow& s : shapes) ctx.emit(make_notice(s.row, ctx.text(s.shape_id)));
}

}  // namespace

// Out-of-range and non-finite coordinates are load errors of shapes.txt, so
// on a feed that loaded cleanly this finds points near the origin or a pole.
void ShapeLatLonValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Shapes)) return;
  for (const auto& [i, point, row] : ctx.table<ShapePoint>()) {
    check_lat_lon(ctx.notices(), "shapes.txt", "shape_pt_lat", "shape_pt_lon", row,
                  point.shape_pt_lat, point.shape_pt_lon, std::nullopt);
  }
}

void ShapeIncreasingDistanceValidator::validate(RuleContext& ctx) const {
  const TableView<ShapePoint> points = ctx.table<ShapePoint>();
  if (!points.present()) return;
  const GroupIndex& groups = ctx.index().groups<&ShapePoint::shape_id>();

  // Shapes in the byte order of their ids.
  std::vector<std::pair<std::string_view, std::size_t>> order;
  order.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) order.emplace_back(ctx.text(groups.key(g)), g);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<RowIndex> sorted;
  for (const auto& [shape_id, g] : order) {
    const std::span<const RowIndex> rows = groups.rows(g);
    if (rows.size() < 2) continue;
    sorted.assign(rows.begin(), rows.end());
    std::stable_sort(sorted.begin(), sorted.end(), [&](RowIndex a, RowIndex b) {
      return points[a].shape_pt_sequence < points[b].shape_pt_sequence;
    });
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      const ShapePoint& prev = points[sorted[k - 1]];
      const ShapePoint& cur = points[sorted[k]];
      // A point without a distance is compared with neither neighbour.
      if (!prev.shape_dist_traveled.has_value() || !cur.shape_dist_traveled.has_value()) continue;
      const double dp = *prev.shape_dist_traveled;
      const double dc = *cur.shape_dist_traveled;
      const PointPair pair{points.row_number(sorted[k]), points.row_number(sorted[k - 1]), dp,
                           dc, cur.shape_pt_sequence, prev.shape_pt_sequence, shape_id};
      if (dp > dc) {
        emit_pair<kDecreasingShapeDistance>(ctx, pair);
      } else if (dp == dc) {
        if (prev.shape_pt_lat == cur.shape_pt_lat && prev.shape_pt_lon == cur.shape_pt_lon) {
          emit_pair<kEqualShapeDistanceSameCoordinates>(ctx, pair);
          continue;
        }
        const double d = rules::haversine_distance_m(prev.shape_pt_lat, prev.shape_pt_lon,
                                                     cur.shape_pt_lat, cur.shape_pt_lon);
        if (d >= kEqualDistanceErrorM) {
          emit_pair<kEqualShapeDistanceDiffCoordinates>(ctx, pair, d);
        } else if (d > 0.0) {
          emit_pair<kEqualShapeDistanceDiffCoordinatesBelowThreshold>(ctx, pair, d);
        }
      }
    }
  }
}

void ShapeUsageValidator::validate(RuleContext& ctx) const {
  const TableView<ShapePoint> points = ctx.table<ShapePoint>();
  if (!points.present()) return;
  const GroupIndex& used = ctx.index().groups<&Trip::shape_id>();
  const GroupIndex& groups = ctx.index().groups<&ShapePoint::shape_id>();
  std::vector<ShapeRow> unused;
  for (const auto& [shape_id, rows] : groups) {
    if (used.contains(shape_id)) continue;
    std::uint64_t first_row = points.row_number(rows.front());
    for (const RowIndex i : rows) first_row = std::min(first_row, points.row_number(i));
    unused.push_back(ShapeRow{first_row, shape_id});
  }
  emit_by_row(ctx, unused, [](std::uint64_t row, std::string_view id) {
    return UnusedShape{.csv_row_number = row, .shape_id = id};
  });
}

void SingleShapePointValidator::validate(RuleContext& ctx) const {
  const TableView<ShapePoint> points = ctx.table<ShapePoint>();
  if (!points.present()) return;
  std::vector<ShapeRow> single;
  for (const auto& [shape_id, rows] : ctx.index().groups<&ShapePoint::shape_id>()) {
    if (rows.size() == 1) single.push_back(ShapeRow{points.row_number(rows.front()), shape_id});
  }
  emit_by_row(ctx, single, [](std::uint64_t row, std::string_view id) {
    return SingleShapePoint{.csv_row_number = row, .shape_id = id};
  });
}

}  // namespace orvel
