// Notice kinds: the notice a kind builds is the one the setters build, and a
// notice can be checked against the kinds that declare its code.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "notice/notice_kind.hpp"

namespace orvel {
namespace {

// A kind with a fixed message whose LocFile, LocRow and LocField members build the same notice as
// set_notice_location, with field_value added as an ordinary context key.
struct Located {
  static constexpr NoticeKindInfo kind{"invalid_url", NoticeSeverity::Error,
                                       "invalid URL"};
  static constexpr bool schema_lists_no_fields = true;
  LocFile file;
  LocRow row;
  LocField field;
  Field<"fieldValue", std::string_view> field_value;
};

// This kind's info has no message, so message() supplies one at run time from stop_id. stop_name
// and geometry have defaults, so a notice can be built without them.
struct Mixed {
  static constexpr NoticeKindInfo kind{"stop_too_far_from_shape", NoticeSeverity::Warning};
  static constexpr bool schema_lists_no_fields = true;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string> stop_id;
  // When left at its default, this key is listed in field_order but has no entry in context.
  OmittableField<"stopName", std::string_view> stop_name = {};
  Field<"geoDistanceToShape", double> distance;
  // An empty optional is stored as JSON null under shapeId.
  Field<"shapeId", std::optional<std::string_view>> shape_id;
  MaybeGeometry geometry = {};
  std::string message() const { return "stop " + stop_id.value + " is far"; }
};

// Six plain fields, used to check member counting, visiting in declaration order and registration
// of the kind's shape.
struct Coordinates {
  static constexpr NoticeKindInfo kind{"point_near_origin", NoticeSeverity::Error,
                                       "point near origin"};
  // The schema types both field names as numbers.
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"latFieldName"},
                                                             std::string_view{"lonFieldName"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"latFieldName", std::string_view> lat_field_name;
  Field<"latFieldValue", double> lat;
  Field<"lonFieldName", std::string_view> lon_field_name;
  Field<"lonFieldValue", double> lon;
  Field<"filename", std::string_view> filename;
};

// Members are counted to the last one, past members that have defaults too,
// and are visited in declaration order.
struct OnlyDefaults {
  MaybeFix fix = {};
  MaybeGeometry geometry = {};
};
struct NoMembers {};
// Located counts 4 and Mixed counts 6: the static members and the message() function are not
// counted.
static_assert(notice_detail::member_count<Located>() == 4);
static_assert(notice_detail::member_count<Mixed>() == 6);
static_assert(notice_detail::member_count<Coordinates>() == 6);
static_assert(notice_detail::member_count<OnlyDefaults>() == 2);
static_assert(notice_detail::member_count<NoMembers>() == 0);
// MembersOf lists the member types in declaration order.
static_assert(std::is_same_v<notice_detail::MembersOf<OnlyDefaults>,
                             notice_detail::MemberList<MaybeFix, MaybeGeometry>>);

// visit_members passes every member to one variadic call; the fold appends each member's key, so
// the string shows the visiting order.
TEST(NoticeKind, MembersAreVisitedInOrder) {
  const Coordinates c{.csv_row_number = 3u, .lat_field_name = "a", .lat = 1.5,
                      .lon_field_name = "b", .lon = -2.0, .filename = "f"};
  std::string seen;
  notice_detail::visit_members(c, [&](const auto&... m) { ((seen += std::string(m.key) + ";"), ...); });
  EXPECT_EQ(seen, "csvRowNumber;latFieldName;latFieldValue;lonFieldName;lonFieldValue;filename;");
}

TEST(NoticeKind, LocatedNoticeMatchesTheSetters) {
  ValidationNotice expected = new_notice("invalid_url", NoticeSeverity::Error, "invalid URL");
  set_notice_location(expected, "agency.txt", "agency_url", 7);
  insert_context_str(expected, "fieldValue", "htp:/x");
  // Designated initializers fill the location members. The result must equal, member for member,
  // the notice built with new_notice, set_notice_location and insert_context_str.
  EXPECT_EQ(make_notice(Located{.file = "agency.txt", .row = 7u, .field = "agency_url",
                                .field_value = "htp:/x"}),
            expected);
}

// The NaN distance becomes null, as insert_context_f64 would make it. The empty optional shapeId
// becomes null too, and the omitted stopName keeps its place in field_order.
TEST(NoticeKind, RuntimeMessageNullableOmittableAndNonFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ValidationNotice n = make_notice(Mixed{.csv_row_number = 3u,
                                               .stop_id = std::string("S1"),
                                               .distance = nan,
                                               .shape_id = std::nullopt});
  EXPECT_EQ(n.message(), "stop S1 is far");
  EXPECT_EQ(n.field_order(), (std::vector<std::string>{"csvRowNumber", "stopId", "stopName",
                                                     "geoDistanceToShape", "shapeId"}));
  EXPECT_EQ(n.context().count("stopName"), 0u);  // left out, but listed
  EXPECT_TRUE(n.context().at("geoDistanceToShape").is_null());
  EXPECT_TRUE(n.context().at("shapeId").is_null());
  // A defaulted geometry leaves the notice without one; the second build passes a point and gets a
  // geometry.
  EXPECT_FALSE(n.geometry.has_value());

  const ValidationNotice with = make_notice(
      Mixed{.csv_row_number = 3u, .stop_id = std::string("S1"), .stop_name = "Main",
            .distance = 12.5, .shape_id = "SH", .geometry = {GeometryPoint{{1.0, 2.0}}}});
  EXPECT_EQ(*with.context().at("stopName").if_string(), "Main");
  ASSERT_TRUE(with.geometry.has_value());
}

// A kind that counts how often its notice is built.
struct Counted {
  static constexpr NoticeKindInfo kind{"stop_too_far_from_shape", NoticeSeverity::Warning};
  static constexpr bool schema_lists_no_fields = true;
  // Counts calls to message(); the test that reads it resets it first.
  static inline int built = 0;
  Field<"stopId", std::string_view> stop_id;
  std::string message() const {
    ++built;
    return "stop " + std::string(stop_id.value);
  }
};

// emit checks the cap before building, so with cap 2 only the first two of five emits call
// message(). push_notice of make_notice builds all five. The kept notices, the counts and the
// tally {5, 2} still match.
TEST(NoticeKind, EmitBeyondTheCapCountsWithoutBuilding) {
  NoticeContainer capped;
  capped.notice_cap = 2;
  NoticeContainer pushed;
  pushed.notice_cap = 2;
  Counted::built = 0;
  for (int i = 0; i < 5; ++i) {
    emit(capped, Counted{.stop_id = "S"});
    push_notice(pushed, make_notice(Counted{.stop_id = "S"}));
  }
  EXPECT_EQ(Counted::built, 2 + 5);  // two emitted notices built, every pushed one
  EXPECT_EQ(capped.notices, pushed.notices);
  EXPECT_EQ(capped.counts, pushed.counts);
  EXPECT_EQ(capped.tally("stop_too_far_from_shape", NoticeSeverity::Warning), (NoticeTally{5, 2}));
}

// After make_notice has built a Coordinates notice, its shape is found by address among
// registered_notice_kinds. The shape must carry the code and all six keys, with latFieldValue
// classed as Number.
TEST(NoticeKind, EveryEmittedKindIsRegisteredWithItsShape) {
  (void)make_notice(Coordinates{.csv_row_number = 1u, .lat_field_name = "stop_lat", .lat = 0.0,
                                .lon_field_name = "stop_lon", .lon = 0.0,
                                .filename = "stops.txt"});
  const NoticeKindShape* ours = &notice_detail::KindShape<Coordinates>::shape;
  bool found = false;
  // found only needs one registered pointer equal to ours; the loop keeps scanning after a match.
  for (const NoticeKindShape* shape : registered_notice_kinds()) found = found || shape == ours;
  EXPECT_EQ(ours->code, "point_near_origin");
  ASSERT_EQ(ours->keys.size(), 6u);
  EXPECT_EQ(ours->keys[2].key, "latFieldValue");
  EXPECT_EQ(ours->keys[2].value_class, NoticeValueClass::Number);
  EXPECT_TRUE(found);
}

// notice_kind_mismatch returns nullopt for a notice the kind built and otherwise a short reason
// naming what differs. Each case spoils one aspect of a copy of the good notice.
TEST(NoticeKind, MismatchNamesWhatDiffers) {
  const NoticeKindShape& shape = notice_detail::KindShape<Located>::shape;
  const ValidationNotice good = make_notice(
      Located{.file = "a.txt", .row = 2u, .field = "f", .field_value = "v"});
  EXPECT_EQ(notice_kind_mismatch(good, shape), std::nullopt);

  struct Case {
    const char* name;
    void (*spoil)(ValidationNotice&);
    std::string reason;
  };
  const Case cases[] = {
      {"message", [](ValidationNotice& n) { n.set_message("other"); }, "message \"other\""},
      {"severity", [](ValidationNotice& n) { n.severity = NoticeSeverity::Info; }, "severity"},
      {"extra key",
       [](ValidationNotice& n) { insert_context_u64(n, "extra", 1); }, "number of keys"},
      {"wrong type",
       [](ValidationNotice& n) { insert_context_u64(n, "fieldValue", 1); }, "value of fieldValue"},
      {"unset location", [](ValidationNotice& n) { n.set_file(std::nullopt); }, "location filename unset"},
  };
  for (const Case& c : cases) {
    ValidationNotice n = good;
    c.spoil(n);
    EXPECT_EQ(notice_kind_mismatch(n, shape), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace orvel
