// The translation rule.
#include <gtest/gtest.h>

#include "rules/feed/translation_field_and_reference.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// One translations.txt record to build. A null member leaves that field unset. The defaults fill
// field_name with stop_name and language with fr, so each case only names what differs from a
// complete row.
struct Row {
  const char* table = nullptr;
  const char* field = "stop_name";
  const char* language = "fr";
  const char* record_id = nullptr;
  const char* record_sub_id = nullptr;
  const char* field_value = nullptr;
};

// A feed with stop S1, trip T1 with stop_sequence 7, and translations.
GtfsFeed translation_feed(const std::vector<Row>& rows,
                          std::vector<std::string> headers = {"table_name", "field_name", "language",
                                                              "translation", "record_id",
                                                              "record_sub_id", "field_value"}) {
  // The feed holds stop S1 and a stop time of trip T1 at stop_sequence 7. These are the only
  // records a translation can match. The optional tables stay absent, so any table that needs its
  // file is unknown here.
  GtfsFeed feed = new_test_feed();
  Stop stop;
  stop.stop_id = intern(feed, "S1");
  add_record(feed.stops, stop);
  StopTime st;
  st.trip_id = intern(feed, "T1");
  st.stop_sequence = 7;
  add_record(feed.stop_times, st);
  // present() marks translations.txt as loaded. The headers are then replaced by the caller's
  // list, which lets the gate test vary them.
  auto& table = present(feed, feed.translations, FeedFile::Translations);
  table.headers = std::move(headers);
  for (const Row& r : rows) {
    Translation t;
    if (r.table) t.table_name = intern(feed, r.table);
    if (r.field) t.field_name = intern(feed, r.field);
    if (r.language) t.language = intern(feed, r.language);
    // Every row gets the same non-empty translation, so no test ever sees translation reported
    // missing.
    t.translation = InlineText("x");
    if (r.record_id) t.record_id = intern(feed, r.record_id);
    if (r.record_sub_id) t.record_sub_id = intern(feed, r.record_sub_id);
    // field_value goes through InlineText rather than intern, so a value of blanks reaches the
    // rule exactly as written.
    if (r.field_value) t.field_value = InlineText(r.field_value);
    add_record(table, t);
  }
  return feed;
}

// Runs only the translation rule on the feed and returns its notices.
NoticeContainer run(const GtfsFeed& feed) {
  return run_rule(TranslationFieldAndReferenceValidator{}, feed);
}

// The rule runs only when some header equals table_name ignoring case. "Table_Name" opens the
// gate. "table_names", an empty header list, or other headers alone give no notices. The row
// leaves table, field and language null, so all three are reported at csvRowNumber 2, the first
// data row after the header.
TEST(RuleTranslation, GateOnACaseInsensitiveTableNameHeader) {
  const std::vector<Row> rows = {Row{.field = nullptr, .language = nullptr}};
  EXPECT_TRUE(run(translation_feed(rows, {"field_name", "language"})).notices.empty());
  EXPECT_TRUE(run(translation_feed(rows, {"table_names"})).notices.empty());
  EXPECT_TRUE(run(translation_feed(rows, {})).notices.empty());
  // Builds the expected missing_required_field notice for row 2 of translations.txt, for one named
  // field.
  const auto missing = [](const char* field) {
    return Expected{"missing_required_field", kError, "missing required field",
                    {{"csvRowNumber", 2u}, {"fieldName", field}, {"filename", "translations.txt"}}};
  };
  expect_notices(run(translation_feed(rows, {"Table_Name"})),
                 {missing("table_name"), missing("field_name"), missing("language")});
}

// The first row lacks language and gets missing_required_field. The second row points at S9, which
// does not exist, yet it gets no foreign-key notice. Any incomplete row in the first pass stops
// the reference checks for every row.
TEST(RuleTranslation, OneIncompleteRowCancelsTheSecondPass) {
  const GtfsFeed feed = translation_feed(
      {Row{.table = "stops", .language = nullptr}, Row{.table = "stops", .record_id = "S9"}});
  EXPECT_EQ(codes(run(feed)), (std::vector<std::string>{"missing_required_field"}));
}

TEST(RuleTranslation, RecordAndFieldValueForms) {
  struct Case {
    Row row;
    std::vector<std::string> codes;
  };
  // Table names match case-sensitively ("Stops" is unknown). levels and feed_info are unknown
  // because their files are absent. A record_id together with a non-blank field_value is
  // unexpected, but blanks count as empty. stops takes one key, so a record_sub_id is unexpected
  // and is the only notice for that row. stop_times needs a record_sub_id, read as a decimal that
  // allows "+" and leading zeros. 4294967303 is 2^32 + 7 and does not wrap to 7.
  const std::vector<Case> cases = {
      {{.table = "stops", .record_id = "S1"}, {}},
      {{.table = "stops", .record_id = "S9"}, {"translation_foreign_key_violation"}},
      {{.table = "Stops", .record_id = "S1"}, {"translation_unknown_table_name"}},
      {{.table = "levels", .record_id = "L1"}, {"translation_unknown_table_name"}},
      {{.table = "levels", .field_value = "Level"}, {"translation_unknown_table_name"}},
      {{.table = "stops", .record_id = "S1", .field_value = "One"}, {"translation_unexpected_value"}},
      {{.table = "stops", .record_id = "S1", .field_value = "   "}, {}},
      {{.table = "stops"}, {"missing_required_field"}},
      {{.table = "stops", .record_id = "S9", .record_sub_id = "x"}, {"translation_unexpected_value"}},
      {{.table = "stop_times", .record_id = "T1"}, {"missing_required_field"}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "7"}, {}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "+7"}, {}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "007"}, {}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "-7"}, {"translation_foreign_key_violation"}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "7.0"}, {"translation_foreign_key_violation"}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "0x7"}, {"translation_foreign_key_violation"}},
      {{.table = "stop_times", .record_id = "T1", .record_sub_id = "4294967303"}, {"translation_foreign_key_violation"}},
      {{.table = "feed_info", .record_id = "X"}, {"translation_unknown_table_name"}},
  };
  // Each case is run on its own single-row feed, so its codes come from that row alone.
  for (const Case& c : cases) {
    // Every case sets table, which std::string needs here. A null record_id or record_sub_id
    // prints as "-".
    SCOPED_TRACE(std::string(c.row.table) + " " + (c.row.record_id ? c.row.record_id : "-") + " " +
                 (c.row.record_sub_id ? c.row.record_sub_id : "-"));
    EXPECT_EQ(codes(run(translation_feed({c.row}))), c.codes);
  }
}

// Rows are csvRowNumber 2 to 5. Row 2 carries field_value with both keys, so it gets two
// unexpected-value notices, record_id first. T2 and S8 are missing records, and S8's absent sub id
// is reported as an empty string. areas has no file, so row 5 gets a warning rather than an error.
TEST(RuleTranslation, NoticeShapes) {
  GtfsFeed feed = translation_feed(
      {Row{.table = "stops", .record_id = "S1", .record_sub_id = "Z", .field_value = "v"},
       Row{.table = "stop_times", .record_id = "T2", .record_sub_id = "7"},
       Row{.table = "stops", .record_id = "S8"},
       Row{.table = "areas", .field_value = "v"}});
  expect_notices(
      run(feed),
      {{"translation_unexpected_value", kError, "field record_id must be empty (value=S1)",
        {{"csvRowNumber", 2u}, {"fieldName", "record_id"}, {"fieldValue", "S1"}}},
       {"translation_unexpected_value", kError, "field record_sub_id must be empty (value=Z)",
        {{"csvRowNumber", 2u}, {"fieldName", "record_sub_id"}, {"fieldValue", "Z"}}},
       {"translation_foreign_key_violation", kError, "translation references missing record",
        {{"csvRowNumber", 3u}, {"recordId", "T2"}, {"recordSubId", "7"}, {"tableName", "stop_times"}}},
       {"translation_foreign_key_violation", kError, "translation references missing record",
        {{"csvRowNumber", 4u}, {"recordId", "S8"}, {"recordSubId", ""}, {"tableName", "stops"}}},
       {"translation_unknown_table_name", kWarning, "translation references unknown table",
        {{"csvRowNumber", 5u}, {"tableName", "areas"}}}});
}

// These are translation rows 2 to 10. Row 3 names 30 February, which no date matches. Row 4
// matches start time 6:00:00, row 5 does not. Row 7 finds no S1 to S3 transfer. Row 8 is feed_info
// with no key, which is allowed. Row 9 gives feed_info a record_id, which is unexpected. Row 10
// names agency A1, but the only agency has no id.
TEST(RuleTranslation, TwoPartKeysOfOptionalTables) {
  GtfsFeed feed = translation_feed(
      {Row{.table = "calendar_dates", .record_id = "WK", .record_sub_id = "20240102"},
       Row{.table = "calendar_dates", .record_id = "WK", .record_sub_id = "20240230"},
       Row{.table = "frequencies", .record_id = "T1", .record_sub_id = "6:00:00"},
       Row{.table = "frequencies", .record_id = "T1", .record_sub_id = "99999999:00:00"},
       Row{.table = "transfers", .record_id = "S1", .record_sub_id = "S2"},
       Row{.table = "transfers", .record_id = "S1", .record_sub_id = "S3"},
       Row{.table = "feed_info"},
       Row{.table = "feed_info", .record_id = "F"},
       Row{.table = "agency", .record_id = "A1"}});
  CalendarDate date;
  date.service_id = intern(feed, "WK");
  // Matches row 2's record_sub_id 20240102.
  date.date = GtfsDate{2024, 1, 2};
  add_record(present(feed, feed.calendar_dates, FeedFile::CalendarDates), date);
  Frequency frequency;
  frequency.trip_id = intern(feed, "T1");
  // 6 * 3600 seconds is 6:00:00, the sub id of row 4.
  frequency.start_time = GtfsTime{6 * 3600};
  add_record(present(feed, feed.frequencies, FeedFile::Frequencies), frequency);
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer pair;
  pair.from_stop_id = intern(feed, "S1");
  pair.to_stop_id = intern(feed, "S2");
  add_record(transfers, pair);
  Transfer half;
  half.from_stop_id = intern(feed, "S1");  // no to_stop_id: never matched
  add_record(transfers, half);
  // feed_info gets no records; having its file present is what makes the table known and keyless.
  present(feed, feed.feed_info, FeedFile::FeedInfo);
  add_record(feed.agency, Agency{});  // no agency_id: contributes nothing
  std::vector<std::pair<std::string, std::uint64_t>> got;
  // Keeps just the code and csvRowNumber of each notice, in the order emitted. This assumes every
  // notice carries an unsigned row number.
  for (const auto& n : run(feed).notices) got.emplace_back(n.code(), *n.context().at("csvRowNumber").if_unsigned());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                     {"translation_foreign_key_violation", 3},
                     {"translation_foreign_key_violation", 5},
                     {"translation_foreign_key_violation", 7},
                     {"translation_unexpected_value", 9},
                     {"translation_foreign_key_violation", 10}}));
}

// translation_key_count gives the number of key fields a table takes, or -1 for an unknown table.
// For an optional table it also gives -1 when its file is absent.
TEST(RuleTranslation, KeyCounts) {
  struct Case {
    const char* name;
    int key_count;
    bool needs_file;
  };
  const std::vector<Case> cases = {
      {"agency", 1, false},          {"stops", 1, false},          {"routes", 1, false},
      {"trips", 1, false},           {"stop_times", 2, false},     {"calendar", 1, true},
      {"calendar_dates", 2, true},   {"shapes", 2, true},          {"frequencies", 2, true},
      {"transfers", 2, true},        {"pathways", 1, true},        {"levels", 1, true},
      {"networks", 1, true},         {"route_networks", 1, true},  {"areas", 1, true},
      {"fare_media", 1, true},       {"fare_attributes", 1, true}, {"attributions", 1, true},
      {"location_groups", 1, true},  {"rider_categories", 1, true}, {"feed_info", 0, true},
  };
  // Pins the table list at 21 names, so adding or dropping a case is a deliberate change.
  ASSERT_EQ(cases.size(), 21u);
  // bare has only the core tables, while full marks every optional table present with no records.
  GtfsFeed bare = new_test_feed();
  GtfsFeed full = new_test_feed();
  present(full, full.calendar, FeedFile::Calendar);
  present(full, full.calendar_dates, FeedFile::CalendarDates);
  present(full, full.shapes, FeedFile::Shapes);
  present(full, full.frequencies, FeedFile::Frequencies);
  present(full, full.transfers, FeedFile::Transfers);
  present(full, full.pathways, FeedFile::Pathways);
  present(full, full.levels, FeedFile::Levels);
  present(full, full.networks, FeedFile::Networks);
  present(full, full.route_networks, FeedFile::RouteNetworks);
  present(full, full.areas, FeedFile::Areas);
  present(full, full.fare_media, FeedFile::FareMedia);
  present(full, full.fare_attributes, FeedFile::FareAttributes);
  present(full, full.attributions, FeedFile::Attributions);
  present(full, full.location_groups, FeedFile::LocationGroups);
  present(full, full.rider_categories, FeedFile::RiderCategories);
  present(full, full.feed_info, FeedFile::FeedInfo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translation_key_count(c.name, full), c.key_count);
    // In bare, the tables that need their file fall back to -1, and the others keep their count.
    EXPECT_EQ(translation_key_count(c.name, bare), c.needs_file ? -1 : c.key_count);
  }
  // Names are compared whole and case-sensitively; other tables are unknown.
  for (const char* name : {"STOPS", "stops ", "Stop_times", "fare_products", "translations", ""}) {
    EXPECT_EQ(translation_key_count(name, full), -1) << name;
  }
}

}  // namespace
}  // namespace orvel
