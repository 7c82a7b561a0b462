/*
 * Checks two report builders. build_notices_section groups a NoticeContainer's notices into
 * NoticeGroup entries by code and severity. build_sample_notice turns one ValidationNotice into an
 * ordered sequence of key/value pairs, merging location, context, an optional field order and
 * geometry. The helpers read a SampleNotice back as that sequence: its keys in emitted order, or
 * one key's value. Geometry is rendered through notice_geometry_json and json_to_text in compact
 * layout, so whole JSON strings can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "notice/notice.hpp"
#include "report/notices_section.hpp"
#include "util/json.hpp"

namespace orvel {
namespace {

// Keeps the keys in the order build_sample_notice emitted them, which is what the key-order tests
// compare.
std::vector<std::string> keys_of(const SampleNotice& s) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : s) keys.push_back(k);
  return keys;
}

// Scans linearly and returns the first pair with that key, or nullptr when there is none, so
// callers dereference it only for keys they expect to be present.
const JsonValue* value_of(const SampleNotice& s, std::string_view key) {
  for (const auto& [k, v] : s) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Labels a group as code and severity text, e.g. "a/ERROR", so one vector comparison checks both
// the grouping and the order.
std::string group_label(const NoticeGroup& g) {
  return g.code + "/" + std::string(severity_level_text(g.severity));
}

TEST(NoticesSection, EmptyContainerGivesNoGroup) {
  NoticeContainer c;
  EXPECT_TRUE(build_notices_section(c).empty());
}

TEST(NoticesSection, GroupsOrderedByCodeBytesThenInfoWarningError) {
  NoticeContainer c;
  // Pushed in an order unrelated to the expected one.
  push_notice(c, new_notice("ab", NoticeSeverity::Error, "m"));
  push_notice(c, new_notice("a", NoticeSeverity::Error, "m"));
  push_notice(c, new_notice("a_x", NoticeSeverity::Info, "m"));
  push_notice(c, new_notice("a", NoticeSeverity::Info, "m"));
  push_notice(c, new_notice("B_x", NoticeSeverity::Warning, "m"));
  push_notice(c, new_notice("a", NoticeSeverity::Warning, "m"));
  push_notice(c, new_notice("a", NoticeSeverity::Error, "m"));
  push_notice(c, new_notice("\xc3\xa9", NoticeSeverity::Error, "m"));  // high bytes sort last

  const auto groups = build_notices_section(c);
  std::vector<std::string> labels;
  for (const auto& g : groups) labels.push_back(group_label(g));
  // Codes compare byte by byte: "B_x" comes before "a" because 'B' sorts below 'a', and "a_x"
  // comes before "ab" because '_' sorts below 'b'. Within one code the order is INFO, WARNING,
  // ERROR.
  EXPECT_EQ(labels, (std::vector<std::string>{"B_x/WARNING", "a/INFO", "a/WARNING", "a/ERROR",
                                              "a_x/INFO", "ab/ERROR", "\xc3\xa9/ERROR"}));
  // groups[3] is "a/ERROR", built from the two pushes of that pair; severities appear as numbers,
  // 0 for info and 2 for error.
  EXPECT_EQ(groups[3].total_notices, 2u);
  EXPECT_EQ(groups[3].severity, 2);
  EXPECT_EQ(groups[1].severity, 0);
}

TEST(NoticesSection, SamplesAreTheFirstThousandInContainerOrder) {
  NoticeContainer c;
  for (std::uint64_t i = 0; i < 1500; ++i) {
    ValidationNotice n = new_notice("big", NoticeSeverity::Warning, "m");
    set_notice_location(n, "stops.txt", "stop_id", i + 2);
    push_notice(c, std::move(n));
    // One "other" notice is pushed at i = 0, 100, …, 1400, which makes 15; they are interleaved
    // with "big" but fall into a group of their own.
    if (i % 100 == 0) push_notice(c, new_notice("other", NoticeSeverity::Warning, "m"));
  }
  const auto groups = build_notices_section(c);
  ASSERT_EQ(groups.size(), 2u);
  const NoticeGroup& big = groups[0];
  EXPECT_EQ(big.code, "big");
  EXPECT_EQ(big.total_notices, 1500u);
  ASSERT_EQ(big.sample_notices.size(), 1000u);
  // Row numbers start at i + 2, so the first sample carries 2 and the thousandth carries 1001. The
  // samples are the first thousand "big" notices in push order, with the rest counted but not
  // sampled.
  EXPECT_EQ(*value_of(big.sample_notices.front(), "csvRowNumber"), JsonValue(2u));
  EXPECT_EQ(*value_of(big.sample_notices.back(), "csvRowNumber"), JsonValue(1001u));
  EXPECT_EQ(groups[1].total_notices, 15u);
}

TEST(NoticesSection, TotalIsTheTallyWhenACapDroppedNotices) {
  NoticeContainer c;
  c.notice_cap = 2;
  for (int i = 0; i < 5; ++i) push_notice(c, new_notice("capped", NoticeSeverity::Error, "m"));
  push_notice(c, new_notice("capped", NoticeSeverity::Info, "m"));
  // Of five errors and one info, three notices stay stored: two errors and the info. The totals
  // below still report all five errors, while the samples hold only the two stored.
  ASSERT_EQ(c.notices.size(), 3u);
  const auto groups = build_notices_section(c);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(group_label(groups[0]), "capped/INFO");
  EXPECT_EQ(groups[0].total_notices, 1u);
  EXPECT_EQ(group_label(groups[1]), "capped/ERROR");
  EXPECT_EQ(groups[1].total_notices, 5u);
  EXPECT_EQ(groups[1].sample_notices.size(), 2u);
}

// ---- key order of one sample ----------------------------------------------

struct KeyOrderCase {
  const char* name;
  // Held by value so that each case can take a notice built by one of the helper functions below.
  ValidationNotice notice;
  std::vector<std::string> keys;
};

// When the location is set before the context, the expected keys show the context in insertion
// order (zeta, alpha) after the location keys.
ValidationNotice located_then_context() {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  set_notice_location(n, "stops.txt", "stop_lat", 5);
  insert_context_str(n, "zeta", "z");
  insert_context_str(n, "alpha", "a");
  return n;
}

// With the context inserted first, the same keys come out sorted (alpha, zeta) after the location
// keys.
ValidationNotice context_then_located() {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  insert_context_str(n, "zeta", "z");
  insert_context_str(n, "alpha", "a");
  set_notice_location(n, "stops.txt", "stop_lat", 5);
  return n;
}

ValidationNotice listed_key_missing() {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  insert_context_str(n, "b", "1");
  insert_context_str(n, "a", "2");
  insert_context_str(n, "c", "3");
  // "missing" has no value and is skipped; the unlisted "b" follows the listed keys.
  set_notice_field_order(n, {"c", "missing", "a"});
  return n;
}

ValidationNotice road_b_context_filename_unlisted() {
  // No location file; a context "filename" that the list does not name is
  // written right after the listed keys, before the sorted rest.
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  insert_context_str(n, "z", "1");
  insert_context_str(n, "a", "2");
  insert_context_str(n, "filename", "ctx.txt");
  set_notice_field_order(n, {"z"});
  return n;
}

ValidationNotice road_a_context_filename() {
  // Empty key order: location parts first, then the context in key order, a
  // context "filename" among them because the location has no file.
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  // csvRowNumber is set both as the location row and as a context value; the expected keys show it
  // only once, at the location's place.
  n.set_csv_row_number(4);
  n.set_context_value("zz", JsonValue(1u));
  n.set_context_value("filename", JsonValue("ctx.txt"));
  n.set_context_value("csvRowNumber", JsonValue(99u));
  n.set_context_value("a", JsonValue(2u));
  return n;
}

// The location parts come out as filename, csvRowNumber, fieldName, and the context follows them.
ValidationNotice road_a_all_location() {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  n.set_file("f.txt");
  n.set_field("fld");
  n.set_csv_row_number(3);
  n.set_context_value("b", JsonValue(1u));
  return n;
}

TEST(NoticesSection, SampleKeyOrderFollowsTheTwoRoads) {
  std::vector<KeyOrderCase> cases;
  cases.push_back({"located, then Z and A set",
                   located_then_context(),
                   {"filename", "csvRowNumber", "fieldName", "zeta", "alpha"}});
  cases.push_back({"Z and A set, then located",
                   context_then_located(),
                   {"filename", "csvRowNumber", "fieldName", "alpha", "zeta"}});
  cases.push_back({"listed key without value is skipped", listed_key_missing(), {"c", "a", "b"}});
  cases.push_back({"unlisted context filename after the list",
                   road_b_context_filename_unlisted(),
                   {"z", "filename", "a"}});
  cases.push_back({"empty order: context filename in sorted place",
                   road_a_context_filename(),
                   {"csvRowNumber", "a", "filename", "zz"}});
  cases.push_back({"empty order: all location parts",
                   road_a_all_location(),
                   {"filename", "csvRowNumber", "fieldName", "b"}});
  for (const auto& c : cases) {
    // The case name is streamed so that a mismatch shows which layout failed.
    EXPECT_EQ(keys_of(build_sample_notice(c.notice)), c.keys) << c.name;
  }
}

TEST(NoticesSection, LocationBeatsContextOfTheSameName) {
  // Road B.
  ValidationNotice b = new_notice("c", NoticeSeverity::Error, "m");
  // A context csvRowNumber of 7 meets a location row of 9. The sample keeps only three keys
  // (filename, csvRowNumber, fieldName), with the location's value.
  insert_context_u64(b, "csvRowNumber", 7);
  set_notice_location(b, "stops.txt", "stop_id", 9);
  SampleNotice sb = build_sample_notice(b);
  EXPECT_EQ(*value_of(sb, "csvRowNumber"), JsonValue(9u));
  EXPECT_EQ(sb.size(), 3u);

  // Road A: the location's row wins and the context entry is dropped.
  SampleNotice sa = build_sample_notice(road_a_context_filename());
  // The row comes from the location (4, not the context's 99), while filename comes from the
  // context because the location has no file.
  EXPECT_EQ(*value_of(sa, "csvRowNumber"), JsonValue(4u));
  EXPECT_EQ(*value_of(sa, "filename"), JsonValue("ctx.txt"));
}

TEST(NoticesSection, NoticeWithNothingGivesAnEmptySample) {
  EXPECT_TRUE(build_sample_notice(new_notice("c", NoticeSeverity::Info, "m")).empty());
}

// ---- geometry ---------------------------------------------------------------

std::string geometry_text(NoticeGeometry g) {
  return json_to_text(notice_geometry_json(g), JsonLayout::Compact);
}

TEST(NoticesSection, GeometryVariantsRenderWithSortedMembers) {
  // The expectations show NaN and infinite coordinates written as null, and object members in
  // sorted key order, so "type" comes last.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(geometry_text(GeometryPoint{{1.5, -2.0}}),
            R"({"point":{"latitude":1.5,"longitude":-2.0},"type":"point"})");
  EXPECT_EQ(geometry_text(GeometryPoint{{nan, 3.0}}),
            R"({"point":{"latitude":null,"longitude":3.0},"type":"point"})");
  EXPECT_EQ(geometry_text(GeometryLine{}), R"({"points":[],"type":"line"})");
  EXPECT_EQ(geometry_text(GeometryLine{{{1.0, 2.0}, {3.0, -inf}}}),
            R"({"points":[{"latitude":1.0,"longitude":2.0},{"latitude":3.0,"longitude":null}],"type":"line"})");
  EXPECT_EQ(geometry_text(GeometryPointAndLine{{1.0, 2.0}, {{3.0, 4.0}}, GeoPoint{5.0, 6.0}}),
            R"({"line":[{"latitude":3.0,"longitude":4.0}],"nearestPoint":{"latitude":5.0,"longitude":6.0},"point":{"latitude":1.0,"longitude":2.0},"type":"pointAndLine"})");
  // An absent nearest point leaves out the "nearestPoint" member entirely, while an empty line
  // still gives "line":[].
  EXPECT_EQ(geometry_text(GeometryPointAndLine{{1.0, 2.0}, {}, std::nullopt}),
            R"({"line":[],"point":{"latitude":1.0,"longitude":2.0},"type":"pointAndLine"})");
  EXPECT_EQ(geometry_text(GeometryBoundingBox{{1.0, 2.0}, {3.0, 4.0}}),
            R"({"northEast":{"latitude":3.0,"longitude":4.0},"southWest":{"latitude":1.0,"longitude":2.0},"type":"boundingBox"})");
}

TEST(NoticesSection, GeometryComesLastAndAContextGeometryWins) {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  insert_context_str(n, "a", "x");
  n.geometry = NoticeGeometry(GeometryPoint{{1.0, 2.0}});
  SampleNotice s = build_sample_notice(n);
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"a", "geometry"}));

  // A context entry named "geometry" takes the place of the notice's own geometry. The key stays
  // last, and the context's string becomes its value.
  insert_context_str(n, "geometry", "from context");
  s = build_sample_notice(n);
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"a", "geometry"}));
  EXPECT_EQ(*value_of(s, "geometry"), JsonValue("from context"));
}

}  // namespace
}  // namespace orvel
