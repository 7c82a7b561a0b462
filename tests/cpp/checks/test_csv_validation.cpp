// Row errors, the csv_parsing_failed notice, header checks and the column plan.
#include "checks/csv_validation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notice/validation_context.hpp"
#include "test_csv_validation_util.hpp"

namespace {

using orvel::CsvPosition;
using orvel::CsvRowError;
using orvel::CsvTokenizerError;
using orvel_test::codes;
using orvel_test::context_text;

// Sets the thread's thorough switch and country code for one test and puts
// the previous values back.
class Settings {
 public:
  // `set_country_code` hands back the previous code, which is kept so the destructor can put it
  // back; the previous thorough flag is read before the new one is set in the body.
  Settings(bool thorough, std::optional<std::string> country)
      : thorough_(orvel::current_thorough_mode()),
        country_(orvel::set_country_code(std::move(country))) {
    orvel::set_thorough_mode(thorough);
  }
  // Restoring in the destructor means a failing assertion that leaves the test early still leaves
  // the thread's switches as they were for the next test.
  ~Settings() {
    orvel::set_thorough_mode(thorough_);
    orvel::restore_country_code(country_);
  }

 private:
  bool thorough_;
  std::optional<std::string> country_;
};

// ---------------------------------------------------------------------------
// Row errors

const std::vector<std::string> kStopHeader = {"stop_id", " stop_name ", "stop_lat"};

// Shows which part of the tokenizer position fills each row-error field: the line number becomes
// both `row` and `line_index`, the byte offset becomes `char_index`, and the record number becomes
// `parsed_content` as text.
TEST(CsvRowErrors, InvalidUtf8ReadErrorTakesPositionAndFieldName) {
  const struct {
    std::uint64_t field;
    std::optional<std::string> name;
  } cases[] = {{2, "stop_lat"}, {1, "stop_name"}, {3, std::nullopt}};
  // Field 2 names "stop_lat", field 1 names the header entry " stop_name " with its spaces
  // trimmed, and field 3 lies past the three-entry header, so it has no name.
  for (const auto& c : cases) {
    const CsvRowError e = orvel::row_error_from_read_error(
        "stops.txt", kStopHeader,
        CsvTokenizerError::invalid_utf8(CsvPosition{.record = 4, .line = 5, .byte = 120}, c.field, 7));
    EXPECT_EQ(e.row, 5u);
    EXPECT_EQ(e.line_index, 5u);
    EXPECT_EQ(e.char_index, 120u);
    EXPECT_EQ(e.column_index, c.field);
    // The field index is zero-based into the header: field 2 is the third entry, "stop_lat".
    EXPECT_EQ(e.field_name, c.name);
    // The record number is stored as text, "4", in `parsed_content`.
    EXPECT_EQ(e.parsed_content, "4");
    EXPECT_EQ(e.file_name, "stops.txt");
    EXPECT_EQ(e.message,
              fmt::format("CSV parse error: record 4 (line 5, field: {}, byte: 120): invalid utf-8: "
                          "invalid UTF-8 in field {} near byte index 7",
                          c.field, c.field));
  }
}

// Tokenizer errors format with a position prefix only when a position is present; an I/O error's
// text passes through unchanged.
TEST(CsvRowErrors, TokenizerErrorTextsWithAndWithoutPosition) {
  const struct {
    CsvTokenizerError error;
    const char* text;
  } cases[] = {
      {CsvTokenizerError::invalid_utf8(std::nullopt, 3, 0),
       "CSV parse error: field 3: invalid utf-8: invalid UTF-8 in field 3 near byte index 0"},
      {CsvTokenizerError::unequal_lengths(CsvPosition{.record = 2, .line = 3, .byte = 64}, 4, 5),
       "CSV error: record 2 (line: 3, byte: 64): found record with 4 fields, but the previous "
       "record has 5 fields"},
      {CsvTokenizerError::unequal_lengths(std::nullopt, 4, 5),
       "CSV error: found record with 4 fields, but the previous record has 5 fields"},
      {CsvTokenizerError::io("disk on fire"), "disk on fire"},
  };
  // `fmt_csv_tokenizer_error` takes the error by itself, with no file name, so these texts carry
  // no file.
  for (const auto& c : cases) EXPECT_EQ(orvel::fmt_csv_tokenizer_error(c.error), c.text);
}

// Only the invalid-UTF-8 error carries a field, so an unequal-lengths error fills the position
// fields but leaves the column and field name empty.
TEST(CsvRowErrors, UnequalLengthAndIoErrorsNameNoField) {
  const CsvRowError unequal = orvel::row_error_from_read_error(
      "stops.txt", kStopHeader, CsvTokenizerError::unequal_lengths(CsvPosition{.record = 1, .line = 2, .byte = 9}, 2, 3));
  EXPECT_EQ(unequal.row, 2u);
  EXPECT_EQ(unequal.char_index, 9u);
  EXPECT_EQ(unequal.parsed_content, "1");
  // The header is passed but not consulted, since the error names no field.
  EXPECT_EQ(unequal.column_index, std::nullopt);
  EXPECT_EQ(unequal.field_name, std::nullopt);

  // An I/O error has no position, so every position-derived field stays empty and the message is
  // the raw text.
  const CsvRowError io =
      orvel::row_error_from_read_error("stops.txt", kStopHeader, CsvTokenizerError::io("boom"));
  EXPECT_EQ(io.row, std::nullopt);
  EXPECT_EQ(io.char_index, std::nullopt);
  EXPECT_EQ(io.line_index, std::nullopt);
  EXPECT_EQ(io.parsed_content, std::nullopt);
  EXPECT_EQ(io.message, "boom");
  EXPECT_EQ(orvel::fmt_csv_row_error(io), "csv error in stops.txt: boom");

  // `row_error_from_io_error` needs no header; it builds an error with only a file name and a
  // message.
  const CsvRowError plain = orvel::row_error_from_io_error("shapes.txt", "read failed");
  EXPECT_EQ(orvel::fmt_csv_row_error(plain), "csv error in shapes.txt: read failed");
  // In the notice context, absent numbers become 0 and absent text becomes an empty quoted string,
  // so all six keys are always present.
  EXPECT_EQ(context_text(orvel::notice_csv_parsing_failed(plain)),
            "charIndex=0,columnIndex=0,filename='shapes.txt',lineIndex=0,message='read failed',"
            "parsedContent=''");
}

// With no header at all, the column index is still kept from the error while the field name stays
// empty.
TEST(CsvRowErrors, ReadErrorWithoutHeaderKeepsColumnIndexOnly) {
  const CsvRowError e = orvel::row_error_from_read_error(
      "stops.txt", std::nullopt, CsvTokenizerError::invalid_utf8(CsvPosition{.record = 0, .line = 1, .byte = 0}, 0, 2));
  // Column 0 is kept as a value, not treated as absent.
  EXPECT_EQ(e.column_index, 0u);
  EXPECT_EQ(e.field_name, std::nullopt);
  EXPECT_EQ(e.row, 1u);
  EXPECT_EQ(e.char_index, 0u);
}

// Goes through the real reader so the position that `to_text_record` reports is checked, not one
// built by hand.
TEST(CsvRowErrors, TokenizerInvalidUtf8ErrorConverts) {
  // Record 2 begins on line 3 at byte 23; its field 1 has a bad byte at offset 3.
  const std::string text = "stop_id,stop_name\nS1,a\nS2,\"b\xC3\xA9\xFF\"\n";
  orvel::CsvMemorySource source(text);
  orvel::CsvReader reader(source);
  orvel::CsvTextRecord header;
  ASSERT_EQ(reader.read_header(header), orvel::CsvReadStatus::Record);
  orvel::CsvByteRecord record;
  orvel::CsvTextRecord row;
  ASSERT_EQ(reader.read_record(record), orvel::CsvReadStatus::Record);
  // A record that converts to text cleanly returns no error, so the first data record must pass
  // before the bad one is read.
  ASSERT_FALSE(orvel::to_text_record(record.view(), row));
  ASSERT_EQ(reader.read_record(record), orvel::CsvReadStatus::Record);
  // The quoted field holds "b", a well-formed two-byte character and then a byte that starts no
  // character, so the offset within the field is 1 + 2 = 3.
  std::optional<CsvTokenizerError> error = orvel::to_text_record(record.view(), row);
  ASSERT_TRUE(error);
  const CsvRowError e = orvel::row_error_from_read_error("stops.txt", kStopHeader, *error);
  EXPECT_EQ(e.row, 3u);
  EXPECT_EQ(e.line_index, 3u);
  EXPECT_EQ(e.char_index, 23u);
  EXPECT_EQ(e.parsed_content, "2");
  EXPECT_EQ(e.column_index, 1u);
  EXPECT_EQ(e.field_name, "stop_name");
  EXPECT_EQ(e.message,
            "CSV parse error: record 2 (line 3, field: 1, byte: 23): invalid utf-8: invalid UTF-8 "
            "in field 1 near byte index 3");
}

// A deserialize error goes through `row_error_from_record_error`, which takes the row number from
// its own argument and drops the byte offset and record text, even when the error carries a
// position.
TEST(CsvRowErrors, RecordErrorTakesRowNumberButNoPosition) {
  const std::vector<std::string> header = {"stop_id", "stop_name", "x", "y", " stop_lat "};
  orvel::RecordReadError error{
      orvel::RecordPosition{6, 7, 210},
      orvel::FieldReadError::parse_float(orvel::ParseFloatErrorKind::Invalid, 4)};
  // The header's fifth entry " stop_lat " is trimmed for the field name, so column 4 names
  // "stop_lat".
  const CsvRowError e = orvel::row_error_from_record_error("stops.txt", header, 7, error);
  EXPECT_EQ(e.row, 7u);
  EXPECT_EQ(e.line_index, 7u);
  // Position-derived fields stay empty here even though the error carries position (6, 7, 210);
  // only the message text shows them.
  EXPECT_EQ(e.char_index, std::nullopt);
  EXPECT_EQ(e.parsed_content, std::nullopt);
  EXPECT_EQ(e.column_index, 4u);
  EXPECT_EQ(e.field_name, "stop_lat");
  EXPECT_EQ(e.message, "CSV deserialize error: record 6 (line: 7, byte: 210): field 4: invalid "
                       "float literal");
  // Without a position, the message loses its "record 6 (line: 7, byte: 210)" part but keeps the
  // field number.
  error.position.reset();
  const CsvRowError bare = orvel::row_error_from_record_error("stops.txt", header, 7, error);
  EXPECT_EQ(orvel::fmt_csv_row_error(bare),
            "csv error in stops.txt at row 7 field stop_lat: CSV deserialize error: field 4: "
            "invalid float literal");

  // A message error names no field.
  const CsvRowError missing = orvel::row_error_from_record_error(
      "stops.txt", header, 9,
      orvel::RecordReadError{std::nullopt, orvel::FieldReadError::make_message("missing field `stop_id`")});
  // A free-text message error has no field index, so neither a column index nor a name is filled,
  // whatever the header holds.
  EXPECT_EQ(missing.column_index, std::nullopt);
  EXPECT_EQ(missing.field_name, std::nullopt);
  EXPECT_EQ(missing.message, "CSV deserialize error: missing field `stop_id`");
  // The row argument 9 still reaches `lineIndex` although the error itself has no position.
  EXPECT_EQ(context_text(orvel::notice_csv_parsing_failed(missing)),
            "charIndex=0,columnIndex=0,filename='stops.txt',lineIndex=9,message='CSV deserialize "
            "error: missing field `stop_id`',parsedContent=''");
}

// When a record error is passed to `row_error_from_read_error`, directly or wrapped by
// `CsvTokenizerError::deserialize`, its position is kept, unlike with
// `row_error_from_record_error` above.
TEST(CsvRowErrors, RecordErrorAsReadErrorKeepsItsPosition) {
  const std::vector<std::string> header = {"a", "b"};
  const orvel::RecordReadError error{
      orvel::RecordPosition{3, 4, 50},
      orvel::FieldReadError::parse_int(orvel::ParseIntErrorKind::InvalidDigit, 1)};
  // Both conversion paths must build the same row error, so the loop runs the same checks on each.
  for (const CsvRowError& e :
       {orvel::row_error_from_read_error("t.txt", header, error),
        orvel::row_error_from_read_error("t.txt", header, CsvTokenizerError::deserialize(error))}) {
    EXPECT_EQ(e.row, 4u);
    EXPECT_EQ(e.line_index, 4u);
    EXPECT_EQ(e.char_index, 50u);
    EXPECT_EQ(e.parsed_content, "3");
    EXPECT_EQ(e.column_index, 1u);
    EXPECT_EQ(e.field_name, "b");
    // The message is the record error's own text, with no added prefix.
    EXPECT_EQ(e.message, error.text());
  }
}

// The display form always names the file and adds "at row N" and "field NAME" only when each is
// set; the row comes before the field.
TEST(CsvRowErrors, DisplayTextAddsRowAndFieldOnlyWhenPresent) {
  CsvRowError e;
  e.file_name = "stops.txt";
  e.message = "m";
  EXPECT_EQ(orvel::fmt_csv_row_error(e), "csv error in stops.txt: m");
  e.field_name = "stop_lat";
  EXPECT_EQ(orvel::fmt_csv_row_error(e), "csv error in stops.txt field stop_lat: m");
  e.row = 7;
  EXPECT_EQ(orvel::fmt_csv_row_error(e), "csv error in stops.txt at row 7 field stop_lat: m");
  e.field_name.reset();
  EXPECT_EQ(orvel::fmt_csv_row_error(e), "csv error in stops.txt at row 7: m");
}

// The csv_parsing_failed notice carries all its location data in the context, never in its file,
// field or row accessors.
TEST(CsvRowErrors, ParsingFailedNoticeHasNoLocationAndSixKeys) {
  const CsvRowError e = orvel::row_error_from_read_error(
      "stops.txt", kStopHeader, CsvTokenizerError::invalid_utf8(CsvPosition{.record = 4, .line = 5, .byte = 120}, 2, 1));
  const orvel::ValidationNotice n = orvel::notice_csv_parsing_failed(e);
  EXPECT_EQ(n.code(), "csv_parsing_failed");
  EXPECT_EQ(n.severity, orvel::NoticeSeverity::Error);
  EXPECT_EQ(n.message(), e.message);
  // No fix is attached to this notice either.
  EXPECT_FALSE(n.file() || n.field() || n.csv_row_number() || n.fix);
  EXPECT_EQ(context_text(n), "charIndex=120,columnIndex=2,filename='stops.txt',lineIndex=5,message='" +
                                 e.message + "',parsedContent='4'");
  EXPECT_EQ(n.context().size(), 6u);
}

// ---------------------------------------------------------------------------
// Header checks

struct HeaderCase {
  // The file name decides which spec's required, recommended and known lists the header is checked
  // against.
  const char* file;
  std::vector<std::string> header;
  bool thorough;
  // Each expected entry is the notice code and its context text joined by "|", in emission order.
  std::vector<std::string> expected;  // "code|context"
};

// Runs `check_header` under the given thorough switch with no country code and flattens every
// notice it records.
std::vector<std::string> run_header(const HeaderCase& c) {
  Settings settings(c.thorough, std::nullopt);
  orvel::NoticeContainer container = orvel::new_notice_container();
  orvel::check_header(c.file, c.header, container);
  std::vector<std::string> out;
  for (const auto& n : container.notices) {
    // Header notices carry their location in the context only; none may set a file, field or CSV
    // row number, and the ordered text must not mention a row number.
    EXPECT_FALSE(n.file() || n.field() || n.csv_row_number()) << n.code();
    EXPECT_EQ(orvel_test::order_text(n).find("csvRowNumber"), std::string::npos);
    out.push_back(std::string(n.code()) + "|" + context_text(n));
  }
  return out;
}

// Within a column, a duplicate is reported before the unknown-column notice; after all columns
// come missing required columns, then, in thorough mode only, missing recommended ones, each in
// spec order.
TEST(CheckHeader, EmitsCodesInOrderWithContexts) {
  // Column indexes in these notices are one-based: the empty second column reports index=2, and
  // the first "foo" is firstIndex=2.
  const HeaderCase cases[] = {
      {"stops.txt", {"stop_id", " stop_name ", "stop_lat"}, false, {}},
      {"stops.txt",
       {"stop_id", " stop_name ", "stop_lat"},
       true,
       {"missing_recommended_column|fieldName='stop_lon',filename='stops.txt'",
        "missing_recommended_column|fieldName='stop_desc',filename='stops.txt'",
        "missing_recommended_column|fieldName='stop_url',filename='stops.txt'",
        "missing_recommended_column|fieldName='wheelchair_boarding',filename='stops.txt'",
        "missing_recommended_column|fieldName='level_id',filename='stops.txt'",
        "missing_recommended_column|fieldName='platform_code',filename='stops.txt'"}},
      {"stops.txt",
       {"stop_id", "", "stop_name"},
       false,
       {"empty_column_name|filename='stops.txt',index=2"}},
      {"stops.txt",
       {"stop_id", "stop_name", "stop_id"},
       false,
       {"duplicated_column|fieldName='stop_id',filename='stops.txt',firstIndex=1,secondIndex=3"}},
      {"stops.txt",
       {"stop_id", "foo", "foo", "foo"},
       false,
       {"unknown_column|fieldName='foo',filename='stops.txt',index=2",
        "duplicated_column|fieldName='foo',filename='stops.txt',firstIndex=2,secondIndex=3",
        "unknown_column|fieldName='foo',filename='stops.txt',index=3",
        "duplicated_column|fieldName='foo',filename='stops.txt',firstIndex=2,secondIndex=4",
        "unknown_column|fieldName='foo',filename='stops.txt',index=4"}},
      {"stops.txt",
       {"STOP_ID"},
       false,
       {"unknown_column|fieldName='STOP_ID',filename='stops.txt',index=1",
        "missing_required_column|fieldName='stop_id',filename='stops.txt'"}},
      {"stops.txt",
       {"\xEF\xBB\xBFstop_id"},
       false,
       {"unknown_column|fieldName='\xEF\xBB\xBFstop_id',filename='stops.txt',index=1",
        "missing_required_column|fieldName='stop_id',filename='stops.txt'"}},
      {"stops.txt",
       {"\xC2\xA0stop_id"},  // a no-break space is not trimmed here
       false,
       {"unknown_column|fieldName='\xC2\xA0stop_id',filename='stops.txt',index=1",
        "missing_required_column|fieldName='stop_id',filename='stops.txt'"}},
      {"calendar_dates.txt",
       {"", " ", "\t"},
       false,
       {"empty_column_name|filename='calendar_dates.txt',index=1",
        "empty_column_name|filename='calendar_dates.txt',index=2",
        "empty_column_name|filename='calendar_dates.txt',index=3",
        "missing_required_column|fieldName='service_id',filename='calendar_dates.txt'",
        "missing_required_column|fieldName='date',filename='calendar_dates.txt'",
        "missing_required_column|fieldName='exception_type',filename='calendar_dates.txt'"}},
      {"transfers.txt", {"foo"}, true,
       {"unknown_column|fieldName='foo',filename='transfers.txt',index=1"}},
      {"agency.txt", {"agency_name", "agency_url", "agency_timezone"}, false, {}},
      {"Stops.txt",
       {"x", "x", "", "y"},
       true,
       {"duplicated_column|fieldName='x',filename='Stops.txt',firstIndex=1,secondIndex=2",
        "empty_column_name|filename='Stops.txt',index=3"}},
      {"trips.txt",
       {"route_id", "service_id", "trip_id", "wheelchair_accessible"},
       true,
       {"missing_recommended_column|fieldName='trip_headsign',filename='trips.txt'",
        "missing_recommended_column|fieldName='trip_short_name',filename='trips.txt'",
        "missing_recommended_column|fieldName='direction_id',filename='trips.txt'",
        "missing_recommended_column|fieldName='block_id',filename='trips.txt'",
        "missing_recommended_column|fieldName='shape_id',filename='trips.txt'",
        "missing_recommended_column|fieldName='bikes_allowed',filename='trips.txt'"}},
  };
  // The failure message prints the file and header width, since several cases share a file name.
  for (const auto& c : cases) {
    EXPECT_EQ(run_header(c), c.expected) << c.file << " " << c.header.size();
  }
}

// Thorough mode on feed_info.txt gives 1 empty + 2 unknown + 1 duplicate + 3 missing required + 3
// missing recommended = 10 notices, and the first eight are pinned by code, severity and message.
TEST(CheckHeader, SeveritiesAndMessages) {
  Settings settings(true, std::nullopt);
  orvel::NoticeContainer container = orvel::new_notice_container();
  const std::vector<std::string> header = {"", "x", "x"};
  orvel::check_header("feed_info.txt", header, container);
  const struct {
    const char* code;
    orvel::NoticeSeverity severity;
    const char* message;
  } expected[] = {
      {"empty_column_name", orvel::NoticeSeverity::Error, "column name is empty"},
      {"unknown_column", orvel::NoticeSeverity::Info, "unknown column"},
      {"duplicated_column", orvel::NoticeSeverity::Error, "duplicated column name"},
      {"unknown_column", orvel::NoticeSeverity::Info, "unknown column"},
      {"missing_required_column", orvel::NoticeSeverity::Error, "required column is missing"},
      {"missing_required_column", orvel::NoticeSeverity::Error, "required column is missing"},
      {"missing_required_column", orvel::NoticeSeverity::Error, "required column is missing"},
      {"missing_recommended_column", orvel::NoticeSeverity::Warning,
       "recommended column is missing"},
  };
  // The count is checked before indexing, so a short container stops the test instead of reading
  // past its end.
  ASSERT_EQ(container.notices.size(), 10u);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(container.notices[i].code(), expected[i].code) << i;
    EXPECT_EQ(container.notices[i].severity, expected[i].severity) << i;
    EXPECT_EQ(container.notices[i].message(), expected[i].message) << i;
  }
}

// A header of many columns under a notice cap keeps the first notices of each
// code, in column order, and counts every one.
TEST(CheckHeader, CapKeepsTheFirstNoticesAndCountsAll) {
  // Thorough mode is off, so no missing-recommended notices are added to the tallies below.
  Settings settings(false, std::nullopt);
  orvel::NoticeContainer container = orvel::new_notice_container();
  // A cap of 2 keeps at most two notices of each code while the tally still counts them all.
  container.notice_cap = 2;
  std::vector<std::string> header = {"stop_id", "stop_name"};
  // Each turn adds an empty name, an unknown name and a repeat of "stop_id", so each of the three
  // codes occurs 1000 times.
  for (int i = 0; i < 1000; ++i) {
    header.emplace_back();
    // `emplace_back` returns the new string, which is prefixed with 'u' to give "u0", "u1" and so
    // on, names not in the spec.
    header.emplace_back(std::to_string(i)).insert(0, 1, 'u');
    header.emplace_back("stop_id");
  }
  orvel::check_header("stops.txt", header, container);
  const struct {
    const char* code;
    orvel::NoticeSeverity severity;
    std::uint64_t total;
  } expected[] = {
      {"empty_column_name", orvel::NoticeSeverity::Error, 1000},
      {"unknown_column", orvel::NoticeSeverity::Info, 1000},
      {"duplicated_column", orvel::NoticeSeverity::Error, 1000},
  };
  // A tally holds the total seen and the number kept, here 1000 and 2 for each code.
  for (const auto& e : expected) {
    EXPECT_EQ(container.tally(e.code, e.severity), (orvel::NoticeTally{e.total, 2})) << e.code;
  }
  // Errors are the empty and duplicate notices, 1000 each, and Info is the unknown ones; the
  // required "stop_id" is present, so nothing is missing.
  EXPECT_EQ(container.count(orvel::NoticeSeverity::Error), 2000u);
  EXPECT_EQ(container.count(orvel::NoticeSeverity::Info), 1000u);
  // Three codes with two kept each give six stored notices.
  ASSERT_EQ(container.notices.size(), 6u);
  // The kept ones are those of the first columns, in column order.
  std::vector<std::string> first;
  for (const orvel::ValidationNotice& n : container.notices) first.emplace_back(n.code());
  EXPECT_EQ(first, (std::vector<std::string>{"empty_column_name", "unknown_column",
                                             "duplicated_column", "empty_column_name",
                                             "unknown_column", "duplicated_column"}));
}

// ---------------------------------------------------------------------------
// Column plan

TEST(ColumnPlan, ColumnsKeepHeaderCaseAndClassifyByName) {
  // Names are trimmed but keep their case in `header`, while spec membership is decided after
  // lower-casing.
  Settings settings(false, std::nullopt);
  const orvel::ColumnPlan plan = orvel::build_column_plan(
      "stops.txt", {" Stop_Name ", "parent_station", "zone_id", "foo_id", "\xEF\xBB\xBFstop_id",
                    "stop_lat"});
  // The plan has one column entry for each header entry.
  ASSERT_EQ(plan.columns.size(), 6u);
  const auto& name = plan.columns[0];
  // The surrounding spaces are gone but the capitals stay.
  EXPECT_EQ(name.header, "Stop_Name");
  EXPECT_TRUE(name.known);
  EXPECT_EQ(name.kind, orvel::ColumnKind::Text);
  EXPECT_TRUE(name.mixed_case);
  // `identifier` is set for the known ID-like columns "parent_station" and "zone_id" but not for
  // "stop_name".
  EXPECT_FALSE(name.identifier);
  EXPECT_TRUE(plan.columns[1].identifier);
  EXPECT_TRUE(plan.columns[2].identifier);
  EXPECT_FALSE(plan.columns[3].identifier);  // not known
  EXPECT_FALSE(plan.columns[3].known);
  const auto& bom = plan.columns[4];
  EXPECT_EQ(bom.header, "\xEF\xBB\xBFstop_id");
  EXPECT_FALSE(bom.known);
  EXPECT_EQ(bom.kind, orvel::ColumnKind::Text);
  // The required "stop_id" is only present behind a byte-order mark, which is not stripped, so no
  // required column is found.
  EXPECT_TRUE(plan.required_indexes.empty());
  EXPECT_EQ(plan.columns[5].kind, orvel::ColumnKind::Latitude);
  // `index_by_name` is keyed by the normalised name, so the capitalised header is found under
  // "stop_name".
  EXPECT_EQ(plan.index_by_name.at("stop_name"), 0u);
  EXPECT_FALSE(plan.is_fare_products);
}

// Whether a column is an identifier depends on the file as well as the name: the same name can be
// an identifier in one file and not in another, and a file without a spec has none.
TEST(ColumnPlan, IdentifierRuleExclusions) {
  Settings settings(false, std::nullopt);
  const struct {
    const char* file;
    const char* column;
    bool identifier;
  } cases[] = {
      {"trips.txt", "direction_id", false},
      {"trips.txt", "trip_id", true},
      {"timeframes.txt", "service_id", false},
      {"calendar.txt", "service_id", true},
      {"frequencies.txt", "trip_id", false},
      {"location_group_stops.txt", "location_group_id", false},
      {"location_group_stops.txt", "stop_id", false},
      {"booking_rules.txt", "prior_notice_service_id", false},
      {"booking_rules.txt", "booking_rule_id", true},
      {"translations.txt", "record_id", false},
      {"translations.txt", "record_sub_id", false},
      {"stop_times.txt", "stop_id", true},
      {"stops.txt", "level_id", true},
      {"extra.txt", "stop_id", false},  // no specification
  };
  // Each case builds a one-column plan, so the flag comes from that file and name pair alone.
  for (const auto& c : cases) {
    const auto plan = orvel::build_column_plan(c.file, {c.column});
    EXPECT_EQ(plan.columns[0].identifier, c.identifier) << c.file << " " << c.column;
  }
  const auto trips = orvel::build_column_plan("trips.txt", {"direction_id"});
  EXPECT_EQ(trips.columns[0].kind, orvel::ColumnKind::Enum);
  EXPECT_EQ(trips.columns[0].qualifier, 6);
}

// A repeated name maps to its last position, and required indexes are listed in the spec's order,
// not the header's.
TEST(ColumnPlan, LastOccurrenceWinsAndRequiredFollowSpecOrder) {
  Settings settings(false, std::nullopt);
  // "ROUTE_ID " trims and lower-cases to "route_id", so it repeats column 0.
  const auto plan = orvel::build_column_plan("routes.txt", {"route_id", "route_type", "ROUTE_ID "});
  EXPECT_EQ(plan.index_by_name.at("route_id"), 2u);
  // The spec lists route_id before route_type, giving index 2 (the last route_id) and then 1.
  EXPECT_EQ(plan.required_indexes, (std::vector<std::size_t>{2, 1}));
}

// `is_fare_products` compares the file name ignoring case, while the spec lookup stays exact, so
// this file has no spec.
TEST(ColumnPlan, FareProductsIgnoresCaseButSpecDoesNot) {
  Settings settings(false, std::nullopt);
  // With no spec, no column is known and no required indexes exist, yet kinds still come from the
  // name.
  const auto plan = orvel::build_column_plan("Fare_Products.TXT", {"amount", "currency"});
  EXPECT_TRUE(plan.is_fare_products);
  EXPECT_FALSE(plan.columns[0].known);
  EXPECT_TRUE(plan.required_indexes.empty());
  EXPECT_EQ(plan.columns[0].kind, orvel::ColumnKind::Decimal);
}

// Columns whose trimmed headers are equal share one entry, so their addresses match; entries are
// keyed with case kept, while `index_by_name` folds case.
TEST(ColumnPlan, RepeatedNamesShareOneEntryAndLookUpsFindTheLastOccurrence) {
  Settings settings(false, std::nullopt);
  auto plan = orvel::build_column_plan(
      "Fare_Products.TXT", {"amount", " x ", "", "x", "AMOUNT", "", "currency", "X"});
  ASSERT_EQ(plan.columns.size(), 8u);
  // Unicode-trimmed names: " x " and "x" are one column name, "X" another.
  EXPECT_EQ(plan.columns[1].header, "x");
  // " x " and "x" trim to the same header, so indexes 1 and 3 refer to the same entry.
  EXPECT_EQ(&plan.columns[1], &plan.columns[3]);
  EXPECT_EQ(&plan.columns[2], &plan.columns[5]);
  EXPECT_EQ(plan.columns[2].header, "");
  EXPECT_EQ(plan.columns[7].header, "X");
  EXPECT_NE(&plan.columns[7], &plan.columns[3]);
  EXPECT_EQ(plan.columns[0].kind, orvel::ColumnKind::Decimal);
  EXPECT_EQ(plan.columns[4].header, "AMOUNT");
  // The fare amount check finds its columns whatever the file name's case.
  EXPECT_EQ(plan.index_by_name.at("amount"), 4u);
  EXPECT_EQ(plan.index_by_name.at("currency"), 6u);
  // A moved plan keeps its names.
  const orvel::ColumnPlan moved = std::move(plan);
  EXPECT_EQ(moved.columns[3].header, "x");
}

// Past 256 and 65,536 distinct names each column still finds its own entry.
TEST(ColumnPlan, EveryColumnOfAWideHeaderFindsItsEntry) {
  // Every 500th name is followed by " stop_id", which adds 140 extra columns to the 70,000
  // distinct names.
  Settings settings(false, std::nullopt);
  std::vector<std::string> header;
  // `emplace_back` returns the new string, so "x" gets the counter appended in place.
  for (int i = 0; i < 70000; ++i) {
    header.emplace_back("x").append(std::to_string(i));
    // The last insertion follows "x69500"; 69,500 names plus 139 earlier inserts precede that
    // name, so the last " stop_id" sits at index 69,640.
    if (i % 500 == 0) header.push_back(" stop_id");
  }
  const auto plan = orvel::build_column_plan("stops.txt", header);
  ASSERT_EQ(plan.columns.size(), header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    const bool stop_id = header[i] == " stop_id";
    ASSERT_EQ(plan.columns[i].header, stop_id ? "stop_id" : header[i]) << i;
    ASSERT_EQ(plan.columns[i].known, stop_id) << i;
  }
  // A reverse search finds the last occurrence; `rend() - last` is its one-based position from the
  // front, hence the minus one.
  const auto last = std::find(header.rbegin(), header.rend(), " stop_id");
  EXPECT_EQ(plan.index_by_name.at("stop_id"),
            static_cast<std::size_t>(header.rend() - last) - 1);
}

// A plan copies the thorough switch and whether a country code is set at build time, so later
// changes to the thread's settings do not alter it.
TEST(ColumnPlan, SwitchesAreFrozenWhenBuilt) {
  orvel::ColumnPlan plan;
  {
    Settings settings(true, std::string("DE"));
    plan = orvel::build_column_plan("agency.txt", {"agency_phone"});
  }
  // These are read after the first Settings has restored the earlier values, so they show the
  // plan's own copies.
  EXPECT_TRUE(plan.thorough);
  EXPECT_TRUE(plan.country_code_set);
  {
    Settings settings(false, std::string(""));  // an empty code is still present
    const auto other = orvel::build_column_plan("agency.txt", {"agency_phone"});
    EXPECT_FALSE(other.thorough);
    // Presence is what counts: the empty code still sets `country_code_set`.
    EXPECT_TRUE(other.country_code_set);
  }
  Settings settings(false, std::nullopt);
  // With no code set, the flag is false, and an empty header gives a plan with no columns.
  EXPECT_FALSE(orvel::build_column_plan("agency.txt", orvel::HeaderNames{}).country_code_set);
  EXPECT_TRUE(orvel::build_column_plan("agency.txt", orvel::HeaderNames{}).columns.empty());
}

// In one file, integer, ranged float and plain float kinds come out of the plan with their range
// and storage.
TEST(ColumnPlan, PathwaysKinds) {
  Settings settings(false, std::nullopt);
  const auto plan =
      orvel::build_column_plan("pathways.txt", {"stair_count", "length", "min_width", "max_slope"});
  EXPECT_EQ(plan.columns[0].kind, orvel::ColumnKind::Integer);
  // The plan stores the range qualifier as an unsigned byte, so the enum is cast to that type
  // before comparing.
  EXPECT_EQ(plan.columns[0].qualifier, static_cast<std::uint8_t>(orvel::RangeKind::NonZero));
  EXPECT_EQ(plan.columns[0].storage, orvel::IntegerStorage::I32);
  EXPECT_EQ(plan.columns[1].kind, orvel::ColumnKind::RangedFloat);
  EXPECT_EQ(plan.columns[1].qualifier, static_cast<std::uint8_t>(orvel::RangeKind::NonNegative));
  EXPECT_EQ(plan.columns[2].qualifier, static_cast<std::uint8_t>(orvel::RangeKind::Positive));
  EXPECT_EQ(plan.columns[3].kind, orvel::ColumnKind::Float);
}

}  // namespace
