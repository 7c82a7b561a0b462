/*
 * Tests the per-table record readers. Each reader takes one CSV row as a RowView plus the header
 * names and returns either a typed record or an error whose text begins "CSV deserialize error: ".
 * The fixture installs a pool-backed intern hook so that StringId fields can be turned back into
 * text. Tests outside the fixture run with no hook and see id 0. Further tests cover the column
 * descriptor tables, check that RecordTraits and table_file_names name the same files, run a
 * file-name dispatcher that probes which values fail a row, and check how HeaderTexts stores
 * repeated header names.
 */
#include "model/record_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/intern_hook.hpp"
#include "model/records.hpp"
#include "model/string_pool.hpp"

namespace {

using namespace orvel;

// Interns into a fresh pool for the length of a test.
class RecordReaderTest : public ::testing::Test {
 protected:
  // The hook is installed in SetUp and cleared in TearDown, so each test interns into its own
  // pool. Tests that run afterwards, including those outside this fixture, start with no hook.
  void SetUp() override { install_intern_hook(make_pool_intern_hook(pool_)); }
  void TearDown() override { clear_model_hooks(); }
  // Resolves ids produced by the readers through the same pool the hook was given, so tests can
  // compare against plain strings.
  std::string text(StringId id) const { return string_pool_resolve(*pool_, id); }
  StringId id(std::string_view t) const { return string_pool_intern(*pool_, t); }

  // Created when the fixture is constructed, before SetUp, so the hook built in SetUp is handed
  // this same pool.
  std::shared_ptr<StringPool> pool_ = new_string_pool();
};

// Holds a header and one row as string_views of literals. row() wraps the fields; the optional
// position only changes how an error is reported.
struct Rows {
  std::vector<std::string_view> header;
  std::vector<std::string_view> fields;
  RowView row(std::optional<RecordPosition> pos = std::nullopt) const {
    return RowView{fields, pos};
  }
};

// Reduces a reader's result to "<ok>" or the error text, so one expected string covers both
// outcomes. Any reader, or a lambda, that takes a RowView and a header works.
template <class Reader>
std::string error_text(Reader reader, const Rows& r,
                       std::optional<RecordPosition> pos = std::nullopt) {
  auto res = reader(r.row(pos), r.header);
  return res.ok() ? std::string("<ok>") : res.error().text();
}

// Both headers hold the same four recognised columns in different orders. Header b also has
// unrecognised x and y columns whose "?" values are never parsed. Both must give the same record,
// so values are matched to fields by header name, not by position.
TEST_F(RecordReaderTest, ColumnsInAnyOrderWithUnknownColumnsBetween) {
  const Rows a{{"stop_id", "stop_name", "stop_lat", "stop_lon"}, {"S1", "Main", "1.5", "2.5"}};
  const Rows b{{"x", "stop_lon", "stop_name", "y", "stop_id", "stop_lat"},
               {"?", "2.5", "Main", "?", "S1", "1.5"}};
  for (const Rows* r : {&a, &b}) {
    auto s = read_record_stops(r->row(), r->header);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(text(s->stop_id), "S1");
    // stop_name is kept as text read through view(); stop_id is an interned id resolved through
    // the pool.
    EXPECT_EQ(s->stop_name->view(), "Main");
    EXPECT_EQ(*s->stop_lat, 1.5);
    EXPECT_EQ(*s->stop_lon, 2.5);
    EXPECT_FALSE(s->stop_code.has_value());
    EXPECT_FALSE(s->location_type.has_value());
  }
}

// Each variant differs from stop_id by letter case, a blank, or a leading byte-order mark. The
// reader treats it as an unknown column and reports the required stop_id as missing.
TEST_F(RecordReaderTest, HeaderMatchingIsByteExact) {
  // Case, blanks and a leading U+FEFF make a name unknown.
  for (std::string_view name : {"Stop_id", " stop_id", "stop_id ", "\xEF\xBB\xBFstop_id"}) {
    const Rows r{{name, "stop_name"}, {"S1", "n"}};
    EXPECT_EQ(error_text(read_record_stops, r), "CSV deserialize error: missing field `stop_id`")
        << name;
  }
}

// Each row lacks at least one required column, and the message names the first missing one in the
// reader's field order, not header order. For example, agency has agency_timezone and agency_name
// but lacks agency_url, which comes second of the three required fields.
TEST_F(RecordReaderTest, MissingRequiredColumnsNameTheFirstInFieldOrder) {
  struct Case {
    Rows rows;
    std::string expected;
    // Takes captureless lambdas, which convert to this plain function pointer.
    std::string (*read)(const Rows&);
  };
  auto agency = [](const Rows& r) { return error_text(read_record_agency, r); };
  auto routes = [](const Rows& r) { return error_text(read_record_routes, r); };
  auto fares = [](const Rows& r) { return error_text(read_record_fare_attributes, r); };
  auto feed = [](const Rows& r) { return error_text(read_record_feed_info, r); };
  auto booking = [](const Rows& r) { return error_text(read_record_booking_rules, r); };
  auto lgs = [](const Rows& r) { return error_text(read_record_location_group_stops, r); };
  // feed_info appears twice: with only feed_lang present, feed_publisher_name is reported first;
  // with only that name present, feed_publisher_url is reported next.
  const Case cases[] = {
      {{{"agency_timezone", "agency_name"}, {"Europe/Paris", "A"}}, "agency_url", agency},
      {{{"route_short_name"}, {"1"}}, "route_id", routes},
      {{{"fare_id", "payment_method"}, {"F", "1"}}, "price", fares},
      {{{"feed_lang"}, {"en"}}, "feed_publisher_name", feed},
      {{{"feed_publisher_name"}, {"P"}}, "feed_publisher_url", feed},
      {{{"message"}, {"m"}}, "booking_rule_id", booking},
      {{{"x"}, {"1"}}, "location_group_id", lgs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.rows), "CSV deserialize error: missing field `" + c.expected + "`");
  }
}

// block_id appears at index 2 and again at index 4. The empty value at index 2 is accepted, and
// the error is raised only when the name is met the second time.
TEST_F(RecordReaderTest, DuplicateRecognisedColumnFailsAtItsSecondOccurrence) {
  const Rows dup{{"route_id", "service_id", "block_id", "trip_id", "block_id"},
                 {"R", "S", "", "T", "B"}};
  EXPECT_EQ(error_text(read_record_trips, dup), "CSV deserialize error: duplicate field `block_id`");
  // An error before the second occurrence wins.
  const Rows earlier{{"shape_id", "shape_pt_lat", "shape_id"}, {"S", "x", "S"}};
  EXPECT_EQ(error_text(read_record_shapes, earlier),
            "CSV deserialize error: field 1: invalid float literal");
  // A repeated unknown column is fine.
  const Rows unknown{{"area_id", "note", "note"}, {"A", "1", "2"}};
  // note is not a recognised column of areas.txt, so repeating it raises no duplicate error.
  EXPECT_TRUE(read_record_areas(unknown.row(), unknown.header).ok());
}

TEST_F(RecordReaderTest, FirstFailingFieldWinsOverLaterOnesAndOverMissingColumns) {
  // stop_lat at index 1 holds "bad" and stop_lon at index 4 holds "worse". Only index 1 is
  // reported, and "field N" gives the zero-based position in the row.
  const Rows r{{"stop_id", "stop_lat", "x", "y", "stop_lon"}, {"S", "bad", "", "", "worse"}};
  EXPECT_EQ(error_text(read_record_stops, r),
            "CSV deserialize error: field 1: invalid float literal");
  // The row fails on its value before the missing stop_sequence is reported.
  const Rows st{{"trip_id", "arrival_time"}, {"T", "8:00"}};
  EXPECT_EQ(error_text(read_record_stop_times, st),
            "CSV deserialize error: invalid time format: 8:00");
}

TEST_F(RecordReaderTest, ShortAndLongRows) {
  // In this header trip_headsign sits at index 2 and trip_id at index 3. A three-field row
  // therefore ends before the required trip_id.
  const std::vector<std::string_view> header = {"route_id", "service_id", "trip_headsign",
                                                "trip_id"};
  // Optional column past the end is absent; required past the end fails.
  const Rows short_optional{{"route_id", "service_id", "trip_id", "trip_headsign"},
                            {"R", "S", "T"}};
  auto t = read_record_trips(short_optional.row(), short_optional.header);
  ASSERT_TRUE(t.ok());
  EXPECT_FALSE(t->trip_headsign.has_value());
  const Rows short_required{header, {"R", "S", "H"}};
  EXPECT_EQ(error_text(read_record_trips, short_required),
            "CSV deserialize error: expected field, but got end of row");
  // The column past the end is the unrecognised note, yet the row still fails with the end-of-row
  // error.
  const Rows short_unknown{{"route_id", "service_id", "trip_id", "note"}, {"R", "S", "T"}};
  EXPECT_EQ(error_text(read_record_trips, short_unknown),
            "CSV deserialize error: expected field, but got end of row");
  // Fields past the last header name are ignored.
  const Rows long_row{{"route_id", "service_id", "trip_id"}, {"R", "S", "T", "extra", "1.x"}};
  EXPECT_TRUE(read_record_trips(long_row.row(), long_row.header).ok());
}

TEST_F(RecordReaderTest, MessageWithAndWithoutPosition) {
  // level_index at index 3 holds "abc". With a position, the message inserts "record 1 (line: 2,
  // byte: 24): " before the field part. Without one, that part is left out.
  const Rows r{{"level_id", "level_name", "x", "level_index"}, {"L", "n", "", "abc"}};
  EXPECT_EQ(error_text(read_record_levels, r, RecordPosition{1, 2, 24}),
            "CSV deserialize error: record 1 (line: 2, byte: 24): field 3: invalid float literal");
  EXPECT_EQ(error_text(read_record_levels, r),
            "CSV deserialize error: field 3: invalid float literal");
  auto res = read_record_levels(r.row(RecordPosition{1, 2, 24}), r.header);
  ASSERT_FALSE(res.ok());
  // The structured error keeps the position, the failure kind and the field index separately from
  // the formatted text.
  EXPECT_EQ(res.error().position, (RecordPosition{1, 2, 24}));
  EXPECT_EQ(res.error().error.kind, FieldReadErrorKind::ParseFloat);
  EXPECT_EQ(res.error().error.field_index, 3u);
}

TEST_F(RecordReaderTest, StopTimesWithoutStopIdReadZero) {
  // There is no stop_id column, so stop_id stays 0. "0x10" reads as 16, so a 0x prefix is accepted
  // here. 25:10:00 gives 25*3600 + 10*60 = 90600 seconds, which is past 24 hours, and the empty
  // departure_time is absent.
  const Rows no_stop{{"trip_id", "arrival_time", "departure_time", "location_id", "stop_sequence"},
                     {"T", "25:10:00", "", "L", "0x10"}};
  auto st = read_record_stop_times(no_stop.row(), no_stop.header);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(st->stop_id, 0u);
  EXPECT_EQ(text(*st->location_id()), "L");
  EXPECT_EQ(st->stop_sequence, 16u);
  EXPECT_EQ(st->arrival_time->seconds, 90600);
  EXPECT_FALSE(st->departure_time.has_value());
  // An empty stop_id value also reads as 0 even though a hook is installed.
  const Rows empty_stop{{"trip_id", "stop_id", "stop_sequence"}, {"T", "", "1"}};
  st = read_record_stop_times(empty_stop.row(), empty_stop.header);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->stop_id, 0u);
  // Missing both required columns: trip_id comes first, then stop_sequence.
  const Rows none{{"stop_id"}, {"S"}};
  EXPECT_EQ(error_text(read_record_stop_times, none),
            "CSV deserialize error: missing field `trip_id`");
  const Rows no_seq{{"trip_id"}, {"T"}};
  EXPECT_EQ(error_text(read_record_stop_times, no_seq),
            "CSV deserialize error: missing field `stop_sequence`");
  // An empty value, a leading blank and a minus sign each fail stop_sequence, while "0x10" above
  // is accepted.
  for (std::string_view bad : {"", " 1", "-1"}) {
    const Rows r{{"trip_id", "stop_sequence"}, {"T", bad}};
    EXPECT_NE(error_text(read_record_stop_times, r), "<ok>") << bad;
  }
}

TEST_F(RecordReaderTest, StopTimesSideFieldsAreReadIntoTheRowsOwnSideStruct) {
  // These flexible-service and text columns are stored in a per-row side struct reached through
  // extra() and its accessors, instead of directly in the record.
  const Rows flex{{"trip_id", "stop_sequence", "location_group_id", "location_id",
                   "pickup_booking_rule_id", "drop_off_booking_rule_id",
                   "start_pickup_drop_off_window", "end_pickup_drop_off_window", "stop_headsign",
                   "stop_direction_name", "pickup_type"},
                  {"T", "1", "G", "L", "B1", "B2", "08:00:00", "9:30:00", "Centre", "North", "2"}};
  auto st = read_record_stop_times(flex.row(), flex.header);
  ASSERT_TRUE(st.ok()) << st.error().text();
  // Rows with no side values share kNoStopTimeExtra, so comparing addresses shows whether this row
  // got a side struct of its own.
  EXPECT_NE(&st->extra(), &kNoStopTimeExtra);
  EXPECT_EQ(text(*st->location_group_id()), "G");
  EXPECT_EQ(text(*st->location_id()), "L");
  EXPECT_EQ(text(*st->pickup_booking_rule_id()), "B1");
  EXPECT_EQ(text(*st->drop_off_booking_rule_id()), "B2");
  EXPECT_EQ(st->start_pickup_drop_off_window()->seconds, 8 * 3600);
  // "9:30:00" has a one-digit hour and still parses, to 9*3600 + 1800 = 34200 seconds. "8:00"
  // elsewhere fails because it has only two parts.
  EXPECT_EQ(st->end_pickup_drop_off_window()->seconds, 9 * 3600 + 1800);
  EXPECT_EQ(st->stop_headsign()->view(), "Centre");
  EXPECT_EQ(st->stop_direction_name()->view(), "North");
  // pickup_type sits outside the side struct and is read directly from the record.
  EXPECT_EQ(st->pickup_type, PickupDropOffType::PhoneAgency);

  // Blank side columns, or none at all, leave the row without a side struct.
  const Rows blank{{"trip_id", "stop_sequence", "location_id", "stop_headsign",
                    "start_pickup_drop_off_window"},
                   {"T", "1", "", "", ""}};
  // The blank row has side columns with empty values; the plain row has no side columns at all.
  // Both must end up with the shared kNoStopTimeExtra.
  const Rows plain{{"trip_id", "stop_sequence", "stop_id"}, {"T", "1", "S"}};
  for (const Rows* r : {&blank, &plain}) {
    st = read_record_stop_times(r->row(), r->header);
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(&st->extra(), &kNoStopTimeExtra);
    EXPECT_FALSE(st->location_id().has_value());
    EXPECT_FALSE(st->stop_headsign().has_value());
    EXPECT_EQ(st->start_pickup_drop_off_window(), std::nullopt);
  }

  // One side field is enough; the others stay absent.
  const Rows one{{"trip_id", "stop_sequence", "stop_id", "drop_off_booking_rule_id"},
                 {"T", "1", "S", "B"}};
  st = read_record_stop_times(one.row(), one.header);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(text(*st->drop_off_booking_rule_id()), "B");
  EXPECT_FALSE(st->pickup_booking_rule_id().has_value());
  EXPECT_FALSE(st->stop_direction_name().has_value());
  // A side column seen twice is still a duplicate.
  const Rows twice{{"trip_id", "stop_sequence", "location_id", "location_id"},
                   {"T", "1", "L", "M"}};
  // Duplicate detection covers side columns too; location_id is reported at its second occurrence.
  EXPECT_EQ(error_text(read_record_stop_times, twice),
            "CSV deserialize error: duplicate field `location_id`");
}

TEST_F(RecordReaderTest, LenientExtensionColumnsReadRejectedValuesAsAbsent) {
  // vehicle_type is a lenient column: "bus" is not a number and is read as absent instead of
  // failing the row, while "3" maps to the Bus kind with code 3.
  const Rows stop{{"stop_id", "vehicle_type"}, {"S", "bus"}};
  auto s = read_record_stops(stop.row(), stop.header);
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->vehicle_type.has_value());
  const Rows stop3{{"stop_id", "vehicle_type"}, {"S", "3"}};
  s = read_record_stops(stop3.row(), stop3.header);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s->vehicle_type, (RouteType{RouteTypeKind::Bus, 3}));

  // checkin_duration is also lenient: "-5" is rejected and read as absent, and "0x10" is accepted
  // as 16.
  const Rows route{{"route_id", "route_type", "checkin_duration"}, {"R", "3", "-5"}};
  auto r = read_record_routes(route.row(), route.header);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->checkin_duration.has_value());
  const Rows route_ok{{"route_id", "route_type", "checkin_duration"}, {"R", "3", "0x10"}};
  r = read_record_routes(route_ok.row(), route_ok.header);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->checkin_duration, 16u);

  // ic_price "n/a" reads as absent, but "-1" is a valid float, so negative prices are kept.
  const Rows fare{{"fare_id", "price", "currency_type", "payment_method", "ic_price"},
                  {"F", "1.5", "EUR", "1", "n/a"}};
  auto f = read_record_fare_attributes(fare.row(), fare.header);
  ASSERT_TRUE(f.ok());
  EXPECT_FALSE(f->ic_price.has_value());
  const Rows fare_ok{{"fare_id", "price", "currency_type", "payment_method", "ic_price"},
                     {"F", "1.5", "EUR", "1", "-1"}};
  f = read_record_fare_attributes(fare_ok.row(), fare_ok.header);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f->ic_price, -1.0);
  // Other numeric columns of the same tables still fail the row.
  const Rows bad_sort{{"route_id", "route_type", "route_sort_order"}, {"R", "3", "-1"}};
  EXPECT_EQ(error_text(read_record_routes, bad_sort),
            "CSV deserialize error: field 2: invalid digit found in string");
}

TEST_F(RecordReaderTest, TranslationsSecondNamesAndDefaults) {
  // lang is read into language and trans_id into field_value, so a header may use either name.
  const Rows alt{{"table_name", "field_name", "lang", "translation", "trans_id"},
                 {"stops", "stop_name", "fr", "Gare", "Station"}};
  auto t = read_record_translations(alt.row(), alt.header);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(text(t->language), "fr");
  EXPECT_EQ(t->field_value->view(), "Station");
  EXPECT_EQ(t->translation.view(), "Gare");

  // Giving both names for one field is a duplicate in either order, and the message always uses
  // the primary name.
  for (const Rows& dup : {Rows{{"lang", "language"}, {"fr", "de"}},
                          Rows{{"language", "lang"}, {"fr", "de"}}}) {
    EXPECT_EQ(error_text(read_record_translations, dup),
              "CSV deserialize error: duplicate field `language`");
  }
  const Rows dup_value{{"field_value", "trans_id"}, {"a", "b"}};
  EXPECT_EQ(error_text(read_record_translations, dup_value),
            "CSV deserialize error: duplicate field `field_value`");

  // translations.txt has no required columns. Missing fields give language 0, an empty translation
  // text and an absent table_name.
  const Rows bare{{"field_name"}, {"stop_name"}};
  t = read_record_translations(bare.row(), bare.header);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->language, 0u);
  EXPECT_EQ(t->translation.view(), "");
  EXPECT_FALSE(t->table_name.has_value());
}

TEST_F(RecordReaderTest, CodedColumnsNeverFailTheRow) {
  // Day flags match only the exact text "1" or "0". The values "", "2", "01" and " 1" all map to
  // BinaryFlag::Other instead of failing the row.
  const Rows cal{{"service_id", "monday", "tuesday", "wednesday", "thursday", "friday",
                  "saturday", "sunday", "start_date", "end_date"},
                 {"S", "", "2", "1", "0", "01", " 1", "1", "20240101", "20241231"}};
  auto c = read_record_calendar(cal.row(), cal.header);
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(c->monday, BinaryFlag::Other);
  EXPECT_EQ(c->tuesday, BinaryFlag::Other);
  EXPECT_EQ(c->wednesday, BinaryFlag::One);
  EXPECT_EQ(c->thursday, BinaryFlag::Zero);
  EXPECT_EQ(c->friday, BinaryFlag::Other);
  EXPECT_EQ(c->saturday, BinaryFlag::Other);
  EXPECT_EQ(c->end_date, (GtfsDate{2024, 12, 31}));

  // pathway_mode 7 maps to ExitGate and the empty is_bidirectional maps to Other. stair_count is
  // signed, so -12 is kept.
  const Rows pw{{"pathway_id", "from_stop_id", "to_stop_id", "pathway_mode", "is_bidirectional",
                 "stair_count", "traversal_time"},
                {"P", "A", "B", "7", "", "-12", "30"}};
  auto p = read_record_pathways(pw.row(), pw.header);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->pathway_mode, PathwayMode::ExitGate);
  EXPECT_EQ(p->is_bidirectional, BinaryFlag::Other);
  EXPECT_EQ(*p->stair_count, -12);

  // An empty booking_type maps to BookingType::Other, and the signed prior_notice_duration_min
  // keeps -5.
  const Rows br{{"booking_rule_id", "booking_type", "prior_notice_duration_min"},
                {"B", "", "-5"}};
  auto b = read_record_booking_rules(br.row(), br.header);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->booking_type, BookingType::Other);
  EXPECT_EQ(*b->prior_notice_duration_min, -5);

  const Rows cd{{"service_id", "date", "exception_type"}, {"S", "20240101", "2"}};
  auto d = read_record_calendar_dates(cd.row(), cd.header);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->exception_type, ExceptionType::Removed);
}

TEST_F(RecordReaderTest, StopFieldValuesAsHandedIn) {
  // stop_code keeps its leading zeros as text, and stop_timezone is trimmed before it is interned.
  // stop_name stays untrimmed. The empty location_type is absent, wheelchair_boarding "7" maps to
  // Other, the empty lenient vehicle_type is absent, and stop_region is absent because its column
  // is missing.
  const Rows r{{"stop_id", "stop_code", "stop_timezone", "stop_name", "location_type",
                "wheelchair_boarding", "stop_address", "stop_city", "stop_phone", "vehicle_type"},
               {"S", "007", " Europe/Paris ", " Main St ", "", "7", "1 Road", "Town", "555", ""}};
  auto s = read_record_stops(r.row(), r.header);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->stop_code->view(), "007");
  EXPECT_EQ(text(*s->stop_timezone), "Europe/Paris");
  EXPECT_EQ(s->stop_name->view(), " Main St ");
  EXPECT_FALSE(s->location_type.has_value());
  EXPECT_EQ(s->wheelchair_boarding, Availability::Other);
  EXPECT_EQ(s->stop_address->view(), "1 Road");
  EXPECT_EQ(s->stop_city->view(), "Town");
  EXPECT_EQ(s->stop_phone->view(), "555");
  EXPECT_FALSE(s->vehicle_type.has_value());
  EXPECT_FALSE(s->stop_region.has_value());

  // A description longer than 24 bytes must read back whole and compare equal after the record is
  // copied.
  const Rows long_text{{"stop_id", "stop_desc"}, {"S", std::string_view(
      "a description that is much longer than twenty-four bytes")}};
  s = read_record_stops(long_text.row(), long_text.header);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->stop_desc->view(), "a description that is much longer than twenty-four bytes");
  const Stop copy = *s;
  EXPECT_EQ(copy.stop_desc, s->stop_desc);
}

TEST_F(RecordReaderTest, BookingRuleUrlsAreTrimmedMessagesAreNot) {
  // info_url is trimmed and interned, message keeps its blanks as text, and the empty phone_number
  // is absent. booking_type "1" maps to SameDay.
  const Rows r{{"booking_rule_id", "booking_type", "message", "info_url", "phone_number"},
               {"B", "1", " call us ", " https://x.example ", ""}};
  auto b = read_record_booking_rules(r.row(), r.header);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->booking_type, BookingType::SameDay);
  EXPECT_EQ(b->message->view(), " call us ");
  EXPECT_EQ(text(*b->info_url), "https://x.example");
  EXPECT_FALSE(b->phone_number.has_value());
}

TEST_F(RecordReaderTest, AttributionOrganizationNameIsInterned) {
  // organization_name is trimmed and interned, while attribution_email stays untrimmed text.
  // Without organization_name the row fails, since it is the table's only required column.
  const Rows r{{"organization_name", "is_producer", "attribution_email"},
               {" Transit Co ", "1", " a@b.c "}};
  auto a = read_record_attributions(r.row(), r.header);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(text(a->organization_name), "Transit Co");
  EXPECT_EQ(a->is_producer, BinaryFlag::One);
  EXPECT_EQ(a->attribution_email->view(), " a@b.c ");
  const Rows none{{"attribution_id"}, {"A"}};
  EXPECT_EQ(error_text(read_record_attributions, none),
            "CSV deserialize error: missing field `organization_name`");
}

// The recognised columns of every table, their count, the number of required
// columns and the order in which required columns are checked.
TEST(RecordTables, EveryTableMatchesItsColumnSummary) {
  struct Expected {
    std::string_view file;
    std::size_t columns;
    std::vector<std::string_view> required;
  };
  // The columns are the 9 + 24 + ... + 7 counts listed here, which add up to 236 over 31 files.
  // translations.txt and transfers.txt have no required column.
  const Expected expected[] = {
      {"agency.txt", 9, {"agency_name", "agency_url", "agency_timezone"}},
      {"stops.txt", 24, {"stop_id"}},
      {"routes.txt", 16, {"route_id", "route_type"}},
      {"trips.txt", 15, {"route_id", "service_id", "trip_id"}},
      {"stop_times.txt", 19, {"trip_id", "stop_sequence"}},
      {"calendar.txt", 10,
       {"service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
        "sunday", "start_date", "end_date"}},
      {"calendar_dates.txt", 3, {"service_id", "date", "exception_type"}},
      {"shapes.txt", 5, {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence"}},
      {"frequencies.txt", 5, {"trip_id", "start_time", "end_time", "headway_secs"}},
      {"transfers.txt", 8, {}},
      {"pathways.txt", 12,
       {"pathway_id", "from_stop_id", "to_stop_id", "pathway_mode", "is_bidirectional"}},
      {"levels.txt", 3, {"level_id", "level_index"}},
      {"fare_attributes.txt", 8, {"fare_id", "price", "currency_type", "payment_method"}},
      {"fare_rules.txt", 6, {"fare_id"}},
      {"fare_media.txt", 3, {"fare_media_id", "fare_media_type"}},
      {"fare_products.txt", 6, {"fare_product_id", "amount", "currency"}},
      {"rider_categories.txt", 4, {"rider_category_id", "rider_category_name"}},
      {"fare_leg_rules.txt", 8, {"fare_product_id"}},
      {"fare_leg_join_rules.txt", 6, {"from_network_id", "to_network_id"}},
      {"fare_transfer_rules.txt", 7, {"fare_transfer_type"}},
      {"timeframes.txt", 4, {"service_id"}},
      {"areas.txt", 2, {"area_id"}},
      {"stop_areas.txt", 2, {"area_id", "stop_id"}},
      {"networks.txt", 2, {"network_id"}},
      {"route_networks.txt", 2, {"route_id", "network_id"}},
      {"location_groups.txt", 3, {"location_group_id"}},
      {"location_group_stops.txt", 2, {"location_group_id", "stop_id"}},
      {"booking_rules.txt", 15, {"booking_rule_id", "booking_type"}},
      {"feed_info.txt", 9, {"feed_publisher_name", "feed_publisher_url", "feed_lang"}},
      {"attributions.txt", 11, {"organization_name"}},
      {"translations.txt", 7, {}},
  };
  ASSERT_EQ(std::size(expected), 31u);
  ASSERT_EQ(table_file_names().size(), 31u);
  std::size_t total = 0;
  for (const auto& e : expected) {
    // table_columns lists descriptors in the reader's field order, so the required names collected
    // here must also match the order in which missing columns are reported.
    const auto cols = table_columns(e.file);
    EXPECT_EQ(cols.size(), e.columns) << e.file;
    std::vector<std::string_view> required;
    for (const auto& c : cols) {
      if (c.required) required.push_back(c.name);
    }
    EXPECT_EQ(required, e.required) << e.file;
    total += cols.size();
  }
  EXPECT_EQ(total, 236u);
  // An unknown file gives an empty descriptor list rather than an error.
  EXPECT_TRUE(table_columns("unknown.txt").empty());
}

TEST(RecordTables, ColumnDescriptorsGiveTypeAndStorage) {
  struct Case {
    std::string_view file, column;
    FieldType type;
    IntStorage storage;
    bool lenient;
  };
  // int_storage_of maps U32 and OptU32 to U32 storage, OptI32 to I32, and the non-integer types
  // listed here to None. lenient marks the columns whose bad values read as absent.
  const Case cases[] = {
      {"stop_times.txt", "stop_sequence", FieldType::U32, IntStorage::U32, false},
      {"pathways.txt", "stair_count", FieldType::OptI32, IntStorage::I32, false},
      {"fare_transfer_rules.txt", "transfer_count", FieldType::OptI32, IntStorage::I32, false},
      {"routes.txt", "checkin_duration", FieldType::OptU32, IntStorage::U32, true},
      {"stops.txt", "vehicle_type", FieldType::OptRouteType, IntStorage::None, true},
      {"fare_attributes.txt", "ic_price", FieldType::OptF64, IntStorage::None, true},
      {"translations.txt", "lang", FieldType::StringId, IntStorage::None, false},
      {"translations.txt", "trans_id", FieldType::OptText, IntStorage::None, false},
      {"stop_times.txt", "stop_id", FieldType::StringId, IntStorage::None, false},
  };
  for (const auto& c : cases) {
    // find_column needs the exact file and column names; a case change or an unknown file gives
    // nullptr.
    const ColumnInfo* info = find_column(c.file, c.column);
    ASSERT_NE(info, nullptr) << c.column;
    EXPECT_EQ(info->type, c.type) << c.column;
    EXPECT_EQ(int_storage_of(info->type), c.storage) << c.column;
    EXPECT_EQ(info->lenient, c.lenient) << c.column;
  }
  EXPECT_EQ(find_column("stops.txt", "Stop_id"), nullptr);
  EXPECT_EQ(find_column("nope.txt", "stop_id"), nullptr);
}

}  // namespace

namespace {

// Expands the type pack into one file_name per record type, in the order given.
template <class... R>
std::vector<std::string_view> trait_file_names() {
  return {orvel::RecordTraits<R>::file_name...};
}

TEST(RecordTables, RecordTraitsNameEveryTableOnce) {
  using namespace orvel;
  // Both lists are sorted before comparing, so order does not matter. A missing, extra or repeated
  // table name makes them differ.
  auto names = trait_file_names<Agency, Stop, Route, Trip, StopTime, Calendar, CalendarDate,
                                ShapePoint, Frequency, Transfer, Pathway, Level, FareAttribute,
                                FareRule, FareMedia, FareProduct, RiderCategory, FareLegRule,
                                FareLegJoinRule, FareTransferRule, Timeframe, Area, StopArea,
                                Network, RouteNetwork, LocationGroup, LocationGroupStop,
                                BookingRule, FeedInfo, Attribution, Translation>();
  std::vector<std::string_view> all(table_file_names().begin(), table_file_names().end());
  std::sort(names.begin(), names.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(names, all);
  // This test is outside the fixture, so clearing the hooks guarantees that none is installed.
  // level_id then reads as 0 while the numeric level_index still parses to -1.5.
  clear_model_hooks();
  const std::vector<std::string_view> header = {"level_id", "level_index"};
  const std::vector<std::string_view> fields = {"L1", "-1.5"};
  // RecordTraits<Level>::read goes through the same row reader as read_record_levels and reports
  // errors the same way.
  auto level = RecordTraits<Level>::read(RowView{fields, std::nullopt}, header);
  ASSERT_TRUE(level.ok());
  EXPECT_EQ(level->level_index, -1.5);
  EXPECT_EQ(level->level_id, 0u);  // no hook installed
}

}  // namespace

namespace {

using namespace orvel;

// Reads one row with the reader of `file` and returns "<ok>" or the error text.
std::string read_any(std::string_view file, const std::vector<std::string_view>& header,
                     const std::vector<std::string_view>& fields) {
  // Dispatches on the file name to that table's reader and turns the result into "<ok>" or the
  // error text. Files not listed give "<no reader>".
  const RowView row{fields, std::nullopt};
  auto text_of = [](const auto& r) { return r.ok() ? std::string("<ok>") : r.error().text(); };
  if (file == "routes.txt") return text_of(read_record_routes(row, header));
  if (file == "shapes.txt") return text_of(read_record_shapes(row, header));
  if (file == "frequencies.txt") return text_of(read_record_frequencies(row, header));
  if (file == "transfers.txt") return text_of(read_record_transfers(row, header));
  if (file == "levels.txt") return text_of(read_record_levels(row, header));
  if (file == "fare_attributes.txt") return text_of(read_record_fare_attributes(row, header));
  if (file == "fare_rules.txt") return text_of(read_record_fare_rules(row, header));
  if (file == "fare_leg_rules.txt") return text_of(read_record_fare_leg_rules(row, header));
  if (file == "fare_transfer_rules.txt") {
    return text_of(read_record_fare_transfer_rules(row, header));
  }
  if (file == "timeframes.txt") return text_of(read_record_timeframes(row, header));
  if (file == "feed_info.txt") return text_of(read_record_feed_info(row, header));
  if (file == "calendar.txt") return text_of(read_record_calendar(row, header));
  if (file == "booking_rules.txt") return text_of(read_record_booking_rules(row, header));
  if (file == "rider_categories.txt") return text_of(read_record_rider_categories(row, header));
  if (file == "fare_products.txt") return text_of(read_record_fare_products(row, header));
  return "<no reader>";
}

TEST(RecordReaders, WhichValuesFailARow) {
  const std::string p = "CSV deserialize error: ";
  const std::vector<std::string_view> cal = {"service_id", "monday", "tuesday", "wednesday",
                                             "thursday", "friday", "saturday", "sunday",
                                             "start_date", "end_date"};
  struct Case {
    std::string_view file;
    std::vector<std::string_view> header, fields;
    std::string expected;
  };
  // route_type has its own messages: an empty value, or "1e2", which is read as the float 100.0
  // and then rejected as not a route_type value. These messages carry no field index.
  const Case cases[] = {
      {"routes.txt", {"route_id", "route_type"}, {"R", ""}, p + "empty route_type"},
      {"routes.txt", {"route_id", "route_type"}, {"R", "1e2"},
       p + "invalid type: floating point `100.0`, expected a GTFS route_type numeric value"},
      {"routes.txt", {"route_id", "route_type", "route_color"}, {"R", "3", "#FF0000"},
       p + "invalid color format: #FF0000"},
      {"shapes.txt", {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence"},
       {"S", "1", "2", "-1"}, p + "field 3: invalid digit found in string"},
      {"shapes.txt", {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence"},
       {"S", "1", "2", "0x10"}, "<ok>"},
      {"shapes.txt", {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence"},
       {"S", "", "2", "1"}, p + "field 1: cannot parse float from empty string"},
      {"frequencies.txt", {"trip_id", "start_time", "end_time", "headway_secs"},
       {"T", "25:00:00", "26:00:00", ""}, p + "field 3: cannot parse integer from empty string"},
      {"transfers.txt", {"from_stop_id", "to_stop_id"}, {"A", "B"}, "<ok>"},
      {"transfers.txt", {"transfer_type", "min_transfer_time"}, {"7", "-5"},
       p + "field 1: invalid digit found in string"},
      {"levels.txt", {"level_id", "level_index"}, {"L", ""},
       p + "field 1: cannot parse float from empty string"},
      {"fare_attributes.txt", {"fare_id", "price", "currency_type", "payment_method"},
       {"F", " 1.5", "EUR", ""}, p + "field 1: invalid float literal"},
      {"fare_attributes.txt",
       {"fare_id", "price", "currency_type", "payment_method", "transfer_duration"},
       {"", "0", "EUR", "2", "0x10"}, "<ok>"},
      {"fare_rules.txt", {"fare_id", "contains_route_id"}, {"F", "R"}, "<ok>"},
      {"fare_leg_rules.txt", {"fare_product_id", "rule_priority"}, {"P", "-1"},
       p + "field 1: invalid digit found in string"},
      {"fare_transfer_rules.txt", {"fare_transfer_type", "transfer_count", "duration_limit"},
       {"", "-1", "-60"}, "<ok>"},
      {"timeframes.txt", {"service_id"}, {"S"}, "<ok>"},
      {"timeframes.txt", {"service_id", "start_time"}, {"S", " "}, p + "invalid time format:  "},
      {"timeframes.txt", {"service_id", "end_time"}, {"S", "8:00"},
       p + "invalid time format: 8:00"},
      {"feed_info.txt", {"feed_publisher_name", "feed_publisher_url", "feed_lang",
                         "feed_start_date"},
       {"P", "u", "en", "2024-01-01"}, p + "invalid date format: 2024-01-01"},
      {"feed_info.txt", {"feed_publisher_name", "feed_publisher_url", "feed_lang",
                         "feed_end_date"},
       {"P", "u", "en", "20240230"}, p + "invalid date value: 20240230"},
      {"feed_info.txt", {"feed_publisher_name", "feed_publisher_url", "feed_lang",
                         "feed_end_date"},
       {"P", "u", "en", ""}, "<ok>"},
      {"calendar.txt", cal, {"S", "1", "1", "1", "1", "1", "1", "1", "", "20240101"},
       p + "invalid date format: "},
      {"calendar.txt", {"service_id", "monday"}, {"S", "1"}, p + "missing field `tuesday`"},
      {"booking_rules.txt", {"booking_rule_id", "booking_type", "prior_notice_duration_max"},
       {"B", "01", "abc"}, p + "field 2: invalid digit found in string"},
      {"booking_rules.txt", {"booking_rule_id", "Booking_type"}, {"B", "1"},
       p + "missing field `booking_type`"},
      {"rider_categories.txt", {"rider_category_id", "rider_category_name"}, {"C", ""}, "<ok>"},
  };
  // The failure message adds the last field of the row so the failing case can be told apart.
  for (const auto& c : cases) {
    EXPECT_EQ(read_any(c.file, c.header, c.fields), c.expected)
        << c.file << " " << (c.fields.empty() ? "" : c.fields.back());
  }
  // A row ending before an optional column leaves it absent; before a
  // required one it fails.
  EXPECT_EQ(read_any("fare_products.txt", {"fare_product_id", "amount", "currency",
                                           "rider_category_id"},
                     {"P", "1", "EUR"}),
            "<ok>");
  // Swapping the order puts the required currency past the end of the row, so the same three
  // fields now fail.
  EXPECT_EQ(read_any("fare_products.txt", {"fare_product_id", "amount", "rider_category_id",
                                           "currency"},
                     {"P", "1", "C"}),
            p + "expected field, but got end of row");
}

// A header's names are stored once each; every column reads back its own name
// also once the distinct names pass what one and two bytes can number.
TEST(HeaderTextsTest, RepeatedNamesAreStoredOnceAndEveryColumnReadsItsName) {
  // "b" appears three times and "" twice, while "a" and "a " differ by a trailing blank. That
  // gives four distinct names, kept in order of first appearance: b, "", a, "a ".
  std::vector<std::string> names = {"b", "", "a", "b", "", "a ", "b"};
  // name_of may hand out views of one buffer it refills for every column.
  std::string buffer;
  // Every column reads back its name even though the callback reuses one buffer, so build must
  // copy each name's bytes before asking for the next index.
  const HeaderTexts small = HeaderTexts::build(names.size(), [&](std::size_t i) {
    buffer = names[i];
    return std::string_view(buffer);
  });
  ASSERT_EQ(small.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(small[i], names[i]) << i;
  ASSERT_EQ(small.distinct_size(), 4u);
  EXPECT_EQ(small.distinct(0), "b");
  EXPECT_EQ(small.distinct(1), "");
  EXPECT_EQ(small.distinct(2), "a");
  EXPECT_EQ(small.distinct(3), "a ");

  names.clear();
  // Builds c0 to c69999 plus an extra "c0" every 1000 names, 70 repeats in all, for 70070 columns
  // but 70000 distinct names, more than the 65535 that two bytes can number.
  for (int i = 0; i < 70000; ++i) {
    names.emplace_back("c").append(std::to_string(i));
    if (i % 1000 == 0) names.push_back("c0");
  }
  const HeaderTexts wide =
      HeaderTexts::build(names.size(), [&](std::size_t i) { return std::string_view(names[i]); });
  ASSERT_EQ(wide.size(), names.size());
  EXPECT_EQ(wide.distinct_size(), 70000u);
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(wide[i], names[i]) << i;
  // A default-constructed HeaderTexts holds no columns.
  EXPECT_TRUE(HeaderTexts().empty());
}

}  // namespace
