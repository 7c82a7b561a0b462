/*
 * Checks the notice builders and context setters. A notice starts with a code, a severity and a
 * message. Each insert_context_* call stores a JSON value under a key in the context map and
 * records the key in field_order the first time it is inserted. set_notice_location fills file,
 * field and row and replaces field_order with the three location keys, so later inserts append to
 * that new order. The tests also pin the severity encodings, how numbers and non-finite floats are
 * stored, the time text, and that copies are deep and compare equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "notice/notice.hpp"

namespace orvel {
namespace {

using Keys = std::vector<std::string>;

// Collects keys in the context map's own iteration order. The tests below show this order is
// sorted by byte value, unlike field_order, which keeps insertion order.
std::vector<std::string> context_keys(const ValidationNotice& n) {
  std::vector<std::string> keys;
  for (const auto& [k, _] : n.context()) keys.push_back(k);
  return keys;
}

// A fresh notice has no location, geometry or fix and has an empty context, so any key a later
// test sees comes from the setter that test calls.
TEST(NoticeBuilders, NewNoticeHasOnlyCodeSeverityAndMessage) {
  const ValidationNotice n = new_notice("x", NoticeSeverity::Warning, "m");
  EXPECT_EQ(n.code(), "x");
  EXPECT_EQ(n.severity, NoticeSeverity::Warning);
  EXPECT_EQ(n.message(), "m");
  // Each optional is tested as a bool, so one EXPECT_FALSE covers five absent members; on failure
  // it does not say which one was set.
  EXPECT_FALSE(n.file() || n.field() || n.csv_row_number() || n.geometry || n.fix);
  EXPECT_TRUE(n.field_order().empty());
  EXPECT_TRUE(n.context().empty());
}

// Both file builders give an Error notice with file() set and the filename repeated as the single
// context key; only the code and the message differ between them.
TEST(NoticeBuilders, FileNotices) {
  struct Case {
    ValidationNotice notice;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {empty_file_notice("agency.txt"), "empty_file", "GTFS table has no rows"},
      {missing_required_file_notice("agency.txt"), "missing_required_file",
       "missing required GTFS file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.notice.code(), c.code);
    EXPECT_EQ(c.notice.severity, NoticeSeverity::Error);
    EXPECT_EQ(c.notice.message(), c.message);
    EXPECT_EQ(c.notice.file(), "agency.txt");
    EXPECT_FALSE(c.notice.field() || c.notice.csv_row_number() || c.notice.geometry || c.notice.fix);
    // Unlike set_notice_location, which lists three keys, these builders list filename alone in
    // field_order and store it in context as well.
    EXPECT_EQ(c.notice.field_order(), Keys{"filename"});
    ASSERT_EQ(c.notice.context().size(), 1u);
    EXPECT_EQ(c.notice.context().at("filename"), JsonValue("agency.txt"));
  }
}

// severity_code and severity_level run in opposite directions: Error is code 0 but level 2, and
// Info is code 2 but level 0.
TEST(NoticeSeverityEncodings, CodeLevelAndTexts) {
  EXPECT_EQ(severity_code(NoticeSeverity::Error), 0);
  EXPECT_EQ(severity_code(NoticeSeverity::Warning), 1);
  EXPECT_EQ(severity_code(NoticeSeverity::Info), 2);
  EXPECT_EQ(severity_level(NoticeSeverity::Error), 2);
  EXPECT_EQ(severity_level(NoticeSeverity::Warning), 1);
  EXPECT_EQ(severity_level(NoticeSeverity::Info), 0);
  EXPECT_EQ(severity_text(NoticeSeverity::Error), "ERROR");
  EXPECT_EQ(severity_text(NoticeSeverity::Warning), "WARNING");
  EXPECT_EQ(severity_text(NoticeSeverity::Info), "INFO");
  // severity_level_text maps a level back to its text; levels 2 and 200 both read as ERROR, so an
  // out-of-range level is not rejected.
  EXPECT_EQ(severity_level_text(0), "INFO");
  EXPECT_EQ(severity_level_text(1), "WARNING");
  EXPECT_EQ(severity_level_text(2), "ERROR");
  EXPECT_EQ(severity_level_text(200), "ERROR");
}

// Re-inserting stopId overwrites its value (A becomes B) but keeps its first position in
// field_order. Keys compare byte for byte, so a difference in case or a trailing space makes a new
// key.
TEST(NoticeContext, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  insert_context_str(n, "stopId", "A");
  insert_context_str(n, "StopId", "C");  // keys differ by case: two keys
  insert_context_str(n, "stopId", "B");
  insert_context_str(n, "stopId ", "D");  // no trimming either
  EXPECT_EQ(n.field_order(), (Keys{"stopId", "StopId", "stopId "}));
  EXPECT_EQ(n.context().at("stopId"), JsonValue("B"));
  // The map sorts by byte value: 'S' comes before 's', and "stopId" is a prefix of "stopId ", so
  // it sorts first.
  EXPECT_EQ(context_keys(n), (Keys{"StopId", "stopId", "stopId "}));
}

// set_notice_location resets field_order without touching context values: the filename stored
// earlier stays in context while file() reports stops.txt.
TEST(NoticeContext, LocationReplacesTheKeyOrderButNotTheValues) {
  ValidationNotice n = new_notice("c", NoticeSeverity::Error, "m");
  insert_context_str(n, "stopId", "S1");
  insert_context_str(n, "filename", "from-context.txt");
  // After this call field_order is exactly the three location keys. stopId drops out of the list
  // even though its value stays in context.
  set_notice_location(n, "stops.txt", "stop_lat", 7);
  insert_context_str(n, "stopName", "Main");
  insert_context_str(n, "stopId", "S2");  // listed before the call: appended again
  insert_context_u64(n, "csvRowNumber", 9);  // already listed: keeps its place

  EXPECT_EQ(n.file(), "stops.txt");
  EXPECT_EQ(n.field(), "stop_lat");
  EXPECT_EQ(n.csv_row_number(), 7u);
  // stopName and stopId are appended in the order they were inserted after the location call.
  // csvRowNumber stays in place because the location had already listed it.
  EXPECT_EQ(n.field_order(), (Keys{"filename", "csvRowNumber", "fieldName", "stopName", "stopId"}));
  // Context holds only what insert_context_* wrote. The location added no fieldName entry, and
  // csvRowNumber is present only because of the explicit insert.
  EXPECT_EQ(context_keys(n), (Keys{"csvRowNumber", "filename", "stopId", "stopName"}));
  EXPECT_EQ(n.context().at("filename"), JsonValue("from-context.txt"));
  EXPECT_EQ(n.context().at("stopId"), JsonValue("S2"));

  set_notice_location(n, "trips.txt", "trip_id", 3);  // a second call replaces all three
  EXPECT_EQ(n.file(), "trips.txt");
  EXPECT_EQ(n.csv_row_number(), 3u);
  // The second call again drops stopName and stopId from field_order, so keys inserted between two
  // location calls leave the order but keep their values.
  EXPECT_EQ(n.field_order(), (Keys{"filename", "csvRowNumber", "fieldName"}));
}

// Integer setters store non-negative values as unsigned and negative ones as signed, whatever the
// parameter type. For example, i32 7 and i64 0 read back through if_unsigned, and -5 and INT64_MIN
// read back through if_signed. A JsonValue built from int64 12 and passed whole also reads back as
// unsigned.
TEST(NoticeContext, NumberKindsFollowTheSign) {
  ValidationNotice n = new_notice("c", NoticeSeverity::Info, "m");
  insert_context_i32(n, "i32neg", -5);
  insert_context_i32(n, "i32pos", 7);
  insert_context_i64(n, "i64zero", 0);
  insert_context_i64(n, "i64min", std::numeric_limits<std::int64_t>::min());
  insert_context_u32(n, "u32", 4000000000u);
  insert_context_u64(n, "u64", std::numeric_limits<std::uint64_t>::max());
  insert_context_opt_i32(n, "optSome", -1);
  insert_context_opt_i32(n, "optZero", 0);
  // An empty optional stores JSON null under the key rather than leaving the key out.
  insert_context_opt_i32(n, "optNone", std::nullopt);
  insert_context_value(n, "value", JsonValue(std::int64_t{12}));

  EXPECT_EQ(*n.context().at("i32neg").if_signed(), -5);
  EXPECT_EQ(*n.context().at("i32pos").if_unsigned(), 7u);
  EXPECT_EQ(*n.context().at("i64zero").if_unsigned(), 0u);
  EXPECT_EQ(*n.context().at("i64min").if_signed(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*n.context().at("u32").if_unsigned(), 4000000000u);
  EXPECT_EQ(*n.context().at("u64").if_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*n.context().at("optSome").if_signed(), -1);
  EXPECT_EQ(*n.context().at("optZero").if_unsigned(), 0u);
  EXPECT_TRUE(n.context().at("optNone").is_null());
  EXPECT_EQ(*n.context().at("value").if_unsigned(), 12u);
  // insert_context_value records its key like the typed setters do, appending it to field_order.
  EXPECT_EQ(n.field_order().back(), "value");
}

// insert_context_f64 turns NaN and both infinities into JSON null, while a finite value such as
// -0.5 stays a float. A NaN passed as a ready-made JsonValue also reads back as null.
TEST(NoticeContext, NonFiniteFloatsBecomeNull) {
  const double inf = std::numeric_limits<double>::infinity();
  ValidationNotice n = new_notice("c", NoticeSeverity::Info, "m");
  insert_context_f64(n, "nan", std::nan(""));
  insert_context_f64(n, "inf", inf);
  insert_context_f64(n, "ninf", -inf);
  insert_context_f64(n, "half", -0.5);
  insert_context_lat_lon(n, "latLon", inf, 1.5);
  insert_context_lat_lon(n, "both", 45.0, std::nan(""));
  insert_context_value(n, "raw", JsonValue(std::nan("")));

  EXPECT_TRUE(n.context().at("nan").is_null());
  EXPECT_TRUE(n.context().at("inf").is_null());
  EXPECT_TRUE(n.context().at("ninf").is_null());
  EXPECT_EQ(*n.context().at("half").if_float(), -0.5);
  // lat_lon builds a two-element array and nulls each non-finite half on its own: lat inf and lon
  // 1.5 give [null, 1.5], so the finite half survives.
  EXPECT_EQ(n.context().at("latLon"), JsonValue(JsonArray{JsonValue(), JsonValue(1.5)}));
  EXPECT_EQ(n.context().at("both"), JsonValue(JsonArray{JsonValue(45.0), JsonValue()}));
  EXPECT_TRUE(n.context().at("raw").is_null());
}

// insert_context_time writes seconds as hours:MM:SS and never wraps hours at 24. For example,
// 90061 s is 25 h 1 min 1 s, which gives 25:01:01, and 360000 s gives 100:00:00. Hours widen past
// two digits, while minutes and seconds stay zero-padded to two.
TEST(NoticeContext, TimeTextHasTwoDigitsPerFieldAndUnwrappedHours) {
  struct Case {
    std::int32_t seconds;
    const char* text;
  };
  const Case cases[] = {{0, "00:00:00"},     {59, "00:00:59"},      {3600, "01:00:00"},
                        {90061, "25:01:01"}, {360000, "100:00:00"}, {86399, "23:59:59"}};
  for (const auto& c : cases) {
    ValidationNotice n = new_notice("c", NoticeSeverity::Info, "m");
    insert_context_time(n, "t", GtfsTime{c.seconds});
    // Streaming the seconds makes a failure name the case that produced it.
    EXPECT_EQ(n.context().at("t"), JsonValue(c.text)) << c.seconds;
  }
}

// The agencyName and featureId setters use fixed keys. An empty optional stores null but still
// lists the key, and a later call with a value overwrites that entry in place.
TEST(NoticeContext, FixedKeySettersInsertNullWhenAbsent) {
  ValidationNotice n = new_notice("c", NoticeSeverity::Info, "m");
  insert_context_agency_name(n, std::nullopt);
  insert_context_feature_id(n, std::nullopt);
  EXPECT_EQ(n.field_order(), (Keys{"agencyName", "featureId"}));
  EXPECT_TRUE(n.context().at("agencyName").is_null());
  EXPECT_TRUE(n.context().at("featureId").is_null());

  insert_context_agency_name(n, std::string("Metro"));
  insert_context_feature_id(n, std::string_view("zone-1"));
  insert_context_bool(n, "flag", false);
  EXPECT_EQ(n.context().at("agencyName"), JsonValue("Metro"));
  EXPECT_EQ(n.context().at("featureId"), JsonValue("zone-1"));
  EXPECT_EQ(n.context().at("flag"), JsonValue(false));
  // Setting both fixed keys a second time leaves one entry each in field_order; only the new flag
  // key is appended.
  EXPECT_EQ(n.field_order(), (Keys{"agencyName", "featureId", "flag"}));
}

// Copying a notice copies nested JSON, geometry and field order by value. Changes made through the
// copy leave the original's array length and geometry line length at 1.
TEST(NoticeCopy, DeepCopyAndFieldOrderReplacement) {
  ValidationNotice n = new_notice("c", NoticeSeverity::Warning, "m");
  insert_context_value(n, "nested", JsonValue(JsonObject{{"a", JsonValue(JsonArray{JsonValue(1)})}}));
  set_notice_location(n, "f.txt", "col", 2);
  n.geometry = GeometryPointAndLine{{1.0, 2.0}, {{3.0, 4.0}}, GeoPoint{5.0, 6.0}};
  n.fix = FixSuggestion{"Trim", true, "f.txt", 2, "col", " x", "x"};

  ValidationNotice copy = n;
  EXPECT_EQ(copy, n);
  // Re-inserting "nested" replaces the whole object on the copy, so the original must still show
  // its one-element array.
  insert_context_value(copy, "nested", JsonValue(JsonObject{{"a", JsonValue(JsonArray{JsonValue(1), JsonValue(2)})}}));
  std::get<GeometryPointAndLine>(*copy.geometry).line.push_back({7.0, 8.0});
  EXPECT_EQ(n.context().at("nested").if_object()->at("a").if_array()->size(), 1u);
  EXPECT_EQ(std::get<GeometryPointAndLine>(*n.geometry).line.size(), 1u);

  // set_notice_field_order takes the list as given: it may name keys absent from context, such as
  // missingKey, and leave out keys that are present. It changes only the notice it is called on.
  set_notice_field_order(copy, {"missingKey", "nested"});
  EXPECT_EQ(copy.field_order(), (Keys{"missingKey", "nested"}));
  EXPECT_EQ(n.field_order(), (Keys{"filename", "csvRowNumber", "fieldName"}));
}

// The compact form keeps every value exactly: each JSON kind, long texts,
// bytes that are not UTF-8, keys the descriptor table does not know, and a
// code and a message kept as text or by reference.
TEST(NoticeCompactForm, ValuesAndTextsSurviveExactly) {
  const std::string long_text(300, 'x');
  // The length is passed explicitly so the embedded NUL and the two high bytes are kept; a plain
  // literal would stop at the NUL.
  const std::string raw_bytes("a\0\xff\xfe z", 6);
  // Each case pairs a key with one JSON kind or an edge of its range: empty text, 0 and
  // UINT64_MAX, INT64_MIN, negative zero, the smallest subnormal double, null, and nested arrays
  // and objects that mix them.
  const struct {
    const char* key;
    JsonValue value;
  } cases[] = {
      {"stopId", JsonValue("S1")},
      {"longText", JsonValue(long_text)},
      {"rawBytes", JsonValue(raw_bytes)},
      {"empty", JsonValue("")},
      {"zero", JsonValue(0u)},
      {"big", JsonValue(std::numeric_limits<std::uint64_t>::max())},
      {"negative", JsonValue(std::int64_t{-1})},
      {"lowest", JsonValue(std::numeric_limits<std::int64_t>::min())},
      {"float", JsonValue(-0.0)},
      {"tiny", JsonValue(5e-324)},
      {"true", JsonValue(true)},
      {"false", JsonValue(false)},
      {"null", JsonValue()},
      {"pair", JsonValue(JsonArray{JsonValue(1.5), JsonValue()})},
      {"deep", JsonValue(JsonObject{{"k", JsonValue(JsonArray{JsonValue(JsonObject{}),
                                                               JsonValue(raw_bytes),
                                                               JsonValue(std::int64_t{-7})})}})},
  };
  // Both the code and the message are built at run time here, so neither can rely on a table entry
  // or a string literal.
  ValidationNotice n = new_notice("not_a_table_code", NoticeSeverity::Info,
                                  std::string("run-time ") + long_text);
  // expected mirrors the context through insert_or_assign, and order mirrors field_order. Every
  // key is distinct, so order is plain insertion order.
  JsonObject expected;
  Keys order;
  for (const auto& c : cases) {
    insert_context_value(n, c.key, c.value);
    expected.insert_or_assign(c.key, c.value);
    order.emplace_back(c.key);
  }
  EXPECT_EQ(n.code(), "not_a_table_code");
  EXPECT_EQ(n.message(), "run-time " + long_text);
  EXPECT_EQ(n.context(), expected);
  EXPECT_EQ(n.field_order(), order);
  // context_value(key) must return the same value as context().at(key) for each key, including the
  // raw bytes and the nested object.
  for (const auto& c : cases) EXPECT_EQ(n.context_value(c.key), c.value) << c.key;

  // Equality after a copy, and after a move from that copy, checks that neither operation loses
  // any stored text or value.
  ValidationNotice copy = n;
  EXPECT_EQ(copy, n);
  ValidationNotice moved = std::move(copy);
  EXPECT_EQ(moved, n);

  // A code of the table and a literal message are kept by reference.
  const ValidationNotice known = new_notice("empty_row", NoticeSeverity::Warning, "row is empty");
  EXPECT_EQ(known.code(), "empty_row");
  EXPECT_EQ(known.message(), "row is empty");
  // A notice built with no context inserts reports a context_size of zero.
  EXPECT_EQ(known.context_size(), 0u);
}

}  // namespace
}  // namespace orvel
