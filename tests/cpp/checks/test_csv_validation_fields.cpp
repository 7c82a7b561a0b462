// Per-row and per-field checks, typed value checks and their fix suggestions.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "checks/csv_validation.hpp"
#include "notice/validation_context.hpp"
#include "test_csv_validation_util.hpp"

namespace {

using orvel::ValidationNotice;
using orvel_test::codes;
using orvel_test::context_text;
using orvel_test::location_text;
using orvel_test::order_text;

// Builds a column plan with the thorough and country switches set as asked, then puts both global
// switches back so no later test inherits them. The plan keeps what the switches were at build
// time: check_one restores them before it checks a row, yet gated notices still appear when the
// plan was built with them on.
orvel::ColumnPlan make_plan(std::string_view file, std::vector<std::string> header,
                            bool thorough = false, bool country = false) {
  const bool old_thorough = orvel::current_thorough_mode();
  // set_country_code hands back the earlier value, and restore_country_code reinstates it after
  // the build. "DE" is used only when a country-aware plan is asked for, which turns on the
  // phone-number check.
  auto old_country =
      orvel::set_country_code(country ? std::optional<std::string>("DE") : std::nullopt);
  orvel::set_thorough_mode(thorough);
  // The header is moved into the plan, so the caller's vector must not be used after this call.
  orvel::ColumnPlan plan = orvel::build_column_plan(file, std::move(header));
  orvel::set_thorough_mode(old_thorough);
  orvel::restore_country_code(old_country);
  return plan;
}

// Thin wrapper over check_row_fields. The row number defaults to 2, and tests that assert
// locations or context pass their own value.
std::vector<ValidationNotice> check(const orvel::ColumnPlan& plan,
                                    std::vector<std::string_view> row, std::uint64_t n = 2) {
  return orvel::check_row_fields(plan, row, n);
}

// The one notice of a single-column check of `value`, or nullopt.
std::optional<ValidationNotice> check_one(std::string_view file, std::string_view column,
                                          std::string_view value, bool thorough = false,
                                          bool country = false) {
  // A one-column plan means each notice can only concern this column. Row 5 is why the typed-case
  // expectations read "file:5:column".
  const auto plan = make_plan(file, {std::string(column)}, thorough, country);
  auto notices = check(plan, {value}, 5);
  // More than one notice fails the test, but the first notice is still returned so the caller's
  // own checks run and report too.
  EXPECT_LE(notices.size(), 1u) << column << "=" << value;
  if (notices.empty()) return std::nullopt;
  return std::move(notices.front());
}

// ---------------------------------------------------------------------------
// Row-level checks

TEST(CheckRowFields, TooManyRowsEndsTheRow) {
  // The row below has one field for three headers, yet only too_many_rows is expected. Crossing
  // the row limit ends the row before the length check. Row 1,000,000,000 is still accepted and
  // row 1,000,000,001 is not.
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_name", "stop_lat"});
  // The context holds only the file name and the row number, with none of the header or row
  // lengths.
  const auto over = check(plan, {""}, 1'000'000'001ULL);
  ASSERT_EQ(codes(over), std::vector<std::string>{"too_many_rows"});
  EXPECT_EQ(context_text(over[0]), "filename='stops.txt',rowNumber=1000000001");
  EXPECT_EQ(over[0].message(), "csv file has too many rows");
  // A full row at exactly one billion draws nothing, which puts the limit between these two row
  // numbers.
  EXPECT_TRUE(check(plan, {"a", "b", "1"}, 1'000'000'000ULL).empty());
}

TEST(CheckRowFields, EmptyRowUsesUnicodeTrimAndNeedsThorough) {
  // Three fields against five headers. Without thorough mode the blank row is silent and draws no
  // length notice either, so the empty-row test stops the row before the length test runs.
  const std::vector<std::string_view> blank = {" ", "\xC2\xA0", "\t"};
  const auto quiet = make_plan("stops.txt", {"a", "b", "c", "d", "e"});
  EXPECT_TRUE(check(quiet, blank).empty());
  // A row with no fields at all is also silent on a non-thorough plan.
  EXPECT_TRUE(check(quiet, {}).empty());
  const auto thorough = make_plan("stops.txt", {"a", "b", "c", "d", "e"}, true);
  // In thorough mode the same three blanks give only empty_row, at Warning, again with no
  // invalid_row_length. This shows the trim treats the multi-byte blank as white space.
  const auto notices = check(thorough, blank, 9);
  ASSERT_EQ(codes(notices), std::vector<std::string>{"empty_row"});
  EXPECT_EQ(notices[0].severity, orvel::NoticeSeverity::Warning);
  EXPECT_EQ(context_text(notices[0]), "csvRowNumber=9,filename='stops.txt'");
  // A zero-width space is not white space: the row is not empty.
  EXPECT_EQ(codes(check(thorough, {"\xE2\x80\x8B"})),
            std::vector<std::string>{"invalid_row_length"});
}

// Row length is compared with the header count before any field check.
TEST(CheckRowFields, InvalidRowLengthEndsTheRow) {
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_name", "stop_lat", "stop_lon", "x"});
  // Four fields for five headers. The padded name and the out-of-range latitude draw nothing
  // because the length notice ends the row. The context reports headerCount=5 and rowLength=4.
  const auto notices = check(plan, {"", " a ", "999", "x"}, 3);
  ASSERT_EQ(codes(notices), std::vector<std::string>{"invalid_row_length"});
  EXPECT_EQ(context_text(notices[0]),
            "csvRowNumber=3,filename='stops.txt',headerCount=5,rowLength=4");
  EXPECT_EQ(notices[0].message(), "row has invalid length");
}

// A field that trims to empty is reported as missing, and the whitespace check still runs on the
// raw value afterwards. The expected order is missing_required_field first, then the whitespace
// notice.
TEST(CheckRowFields, MissingRequiredFieldThenWhitespaceNotice) {
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_name"});
  const auto notices = check(plan, {"\t", "x"}, 4);
  ASSERT_EQ(codes(notices),
            (std::vector<std::string>{"missing_required_field", "leading_or_trailing_whitespaces"}));
  // The missing-field notice puts file, row and field in its location and leaves the context
  // empty. order_text lists the keys in the order they are reported.
  const ValidationNotice& missing = notices[0];
  EXPECT_EQ(location_text(missing), "stops.txt:4:stop_id");
  EXPECT_TRUE(missing.context().empty());
  EXPECT_EQ(order_text(missing), "csvRowNumber,fieldName,filename");
  EXPECT_EQ(missing.message(), "required field is missing");

  // The whitespace notice is the reverse case: no location members, and all of file, row, field
  // and raw value are in its context.
  const ValidationNotice& ws = notices[1];
  EXPECT_FALSE(ws.file() || ws.field() || ws.csv_row_number());
  EXPECT_EQ(context_text(ws),
            "filename='stops.txt',csvRowNumber=4,fieldName='stop_id',fieldValue='\t'");
  // The fix repeats the location and the untrimmed current value. A tab trims to an empty
  // replacement. flag stays false for this kind of fix.
  ASSERT_TRUE(ws.fix);
  EXPECT_EQ(ws.fix->description, "Trim leading and trailing whitespace");
  EXPECT_FALSE(ws.fix->flag);
  EXPECT_EQ(ws.fix->file, "stops.txt");
  EXPECT_EQ(ws.fix->csv_row_number, 4u);
  EXPECT_EQ(ws.fix->field, "stop_id");
  EXPECT_EQ(ws.fix->current_value, "\t");
  EXPECT_EQ(ws.fix->replacement, "");

  // A field of no-break spaces is not missing (control-and-space trim).
  EXPECT_TRUE(check(plan, {"\xC2\xA0", "x"}).size() == 1);  // only non-ascii id
  EXPECT_EQ(codes(check(plan, {"\xC2\xA0", "x"})),
            std::vector<std::string>{"non_ascii_or_non_printable_char"});
}

// Per-currency decimal counts: USD needs two, JPY none, KWD three, CLF four, so "5" USD and
// "500.0" JPY are reported while "5.00" USD and "500" JPY are not. Amounts that fail the amount
// grammar ("2,50", "+-5.00", ".50", "5.", "1.2.3", empty) draw no such notice. A lowercase
// currency draws none either. A leading minus is allowed, and padding is trimmed first.
TEST(CheckRowFields, FareProductAmountDecimals) {
  const auto plan =
      make_plan("fare_products.txt", {"fare_product_id", "amount", "currency"});
  const struct {
    const char* amount;
    const char* currency;
    bool reported;
  } cases[] = {
      {"2.5", "USD", true},   {"5", "USD", true},     {"5.00", "USD", false},
      {"500", "JPY", false},  {"500.0", "JPY", true}, {"2.500", "KWD", false},
      {"1.0000", "CLF", false}, {"2,50", "EUR", false}, {"2.5", "usd", false},
      {"+-5.00", "USD", false}, {"-5.0", "USD", true},  {"1.2.3", "USD", false},
      {".50", "USD", false},  {"5.", "USD", false},   {"", "USD", false},
      {"\xC2\xA0" "2.5 ", "USD", true},
  };
  // Other notices, such as whitespace on the padded amount, may share the row, so only
  // invalid_currency_amount notices are counted.
  for (const auto& c : cases) {
    const auto notices = check(plan, {"p", c.amount, c.currency}, 6);
    std::vector<const ValidationNotice*> found;
    for (const auto& n : notices) {
      if (n.code() == "invalid_currency_amount") found.push_back(&n);
    }
    EXPECT_EQ(found.size(), c.reported ? 1u : 0u) << c.amount << " " << c.currency;
    if (!found.empty()) {
      EXPECT_EQ(location_text(*found[0]), "fare_products.txt:6:amount");
      // currencyCode is one of the keys in this notice's order, on top of the usual location keys
      // and fieldValue.
      EXPECT_EQ(order_text(*found[0]), "csvRowNumber,currencyCode,fieldName,fieldValue,filename");
      EXPECT_EQ(found[0]->message(), "currency amount does not match currency code");
    }
  }
  // The context carries just currencyCode and fieldValue; file, row and field name sit in the
  // location.
  const auto n = check(plan, {"p", "-2.5", "USD"});
  ASSERT_FALSE(n.empty());
  EXPECT_EQ(context_text(n[0]), "currencyCode='USD',fieldValue='-2.5'");
  // The amount column is located by its literal name even when the header
  // spells it differently.
  const auto upper = make_plan("fare_products.txt", {"fare_product_id", "Amount", "currency"});
  const auto u = check(upper, {"p", "2.5", "USD"});
  ASSERT_FALSE(u.empty());
  EXPECT_EQ(location_text(u[0]), "fare_products.txt:2:amount");
}

// The expected order for one field is new line, then invalid character, then whitespace. The
// unknown column "foo" gets no text checks, so its padded " y " is not reported.
TEST(CheckRowFields, TextChecksInOrder) {
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_desc", "foo"});
  // stop_desc holds a carriage return and the EF BF BD byte sequence between spaces. The context
  // keeps the raw value.
  const auto notices = check(plan, {"a", " x\r\xEF\xBF\xBD ", " y "}, 3);
  ASSERT_EQ(codes(notices), (std::vector<std::string>{"new_line_in_value", "invalid_character",
                                                      "leading_or_trailing_whitespaces"}));
  EXPECT_EQ(context_text(notices[0]),
            "csvRowNumber=3,fieldName='stop_desc',fieldValue=' x\r\xEF\xBF\xBD ',filename='stops.txt'");
  EXPECT_EQ(notices[0].message(), "value contains new line");
  EXPECT_EQ(notices[1].message(), "value contains invalid characters");
  // The whitespace fix trims only the outer spaces; the inner carriage return and byte sequence
  // stay in the replacement.
  EXPECT_EQ(notices[2].fix->replacement, "x\r\xEF\xBF\xBD");
}

TEST(CheckRowFields, LineBreaksAndReplacementCharactersAnywhereInTheValue) {
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_desc"});
  struct Case {
    std::string value;
    std::vector<std::string> codes;
  };
  // Either line-break byte anywhere gives new_line_in_value, and a trailing "\n" also counts as
  // trailing white space. EF BF BD is found at start, middle or end, and a stray EF before it does
  // not hide it. A truncated "EF BF" or a final byte of BC draws nothing.
  const std::vector<Case> cases = {
      {"a\nb", {"new_line_in_value"}},
      {"a\rb", {"new_line_in_value"}},
      {"ab\n", {"new_line_in_value", "leading_or_trailing_whitespaces"}},
      {"\xEF\xBF\xBD", {"invalid_character"}},
      {"ab\xEF\xBF\xBD", {"invalid_character"}},
      {"\xEF\xBF\xBD" "zz", {"invalid_character"}},
      {"a\xEF\xBF", {}},
      {"a\xEF\xBF\xBC", {}},
      {"\xEF\xEF\xBF\xBD", {"invalid_character"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the value under test, since the loop shares one
    // assertion.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(codes(check(plan, {"a", c.value})), c.codes);
  }
}

TEST(CheckRowFields, UnknownColumnsSkipTextChecksButRunTyped) {
  // stop_lat is not a trips.txt column, so padding is not reported. The typed latitude check still
  // runs by column name on the trimmed " 95 ", giving number_out_of_range with the value shown as
  // f95.
  const auto plan = make_plan("trips.txt", {"route_id", "service_id", "trip_id", "stop_lat"});
  const auto notices = check(plan, {"r", "s", "t", " 95 "});
  ASSERT_EQ(codes(notices), std::vector<std::string>{"number_out_of_range"});
  EXPECT_EQ(context_text(notices[0]), "fieldType='latitude within [-90, 90]',fieldValue=f95");
}

TEST(CheckRowFields, NonAsciiIdentifier) {
  const auto plan = make_plan("stops.txt", {"stop_id"});
  // For identifiers the context names the column as columnName rather than fieldName, and the
  // notice is a Warning.
  const auto notices = check(plan, {"Z\xC3\xBCrich"}, 7);
  ASSERT_EQ(codes(notices), std::vector<std::string>{"non_ascii_or_non_printable_char"});
  EXPECT_EQ(context_text(notices[0]),
            "columnName='stop_id',csvRowNumber=7,fieldValue='Z\xC3\xBCrich',filename='stops.txt'");
  EXPECT_EQ(notices[0].severity, orvel::NoticeSeverity::Warning);
  // fieldValue is the trimmed value; a tab inside counts as non-printable.
  const auto tabbed = check(plan, {" a\tb "});
  ASSERT_EQ(codes(tabbed), (std::vector<std::string>{"leading_or_trailing_whitespaces",
                                                     "non_ascii_or_non_printable_char"}));
  EXPECT_EQ(context_text(tabbed[1]).find("fieldValue='a\tb'") != std::string::npos, true);
}

TEST(CheckRowFields, MixedCaseGoesLastAndIsDroppedByAnyError) {
  // The mixed-case notice for stop_name is held aside and placed after every other notice in the
  // row. This is why it follows the whitespace notice of the later stop_desc column.
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_name", "stop_lat", "stop_desc"});
  const auto clean = check(plan, {"a", "MAIN STREET", "1", " d "}, 3);
  ASSERT_EQ(codes(clean), (std::vector<std::string>{"leading_or_trailing_whitespaces",
                                                    "mixed_case_recommended_field"}));
  const ValidationNotice& mixed = clean[1];
  EXPECT_EQ(mixed.message(), "field should use mixed case");
  EXPECT_EQ(location_text(mixed), "stops.txt:3:stop_name");
  EXPECT_EQ(order_text(mixed), "csvRowNumber,fieldName,fieldValue,filename");
  // The mixed-case context holds only fieldValue, and the location supplies the rest.
  EXPECT_EQ(context_text(mixed), "fieldValue='MAIN STREET'");
  // A later column's typed ERROR drops the side list.
  EXPECT_EQ(codes(check(plan, {"a", "MAIN STREET", "north", ""})),
            std::vector<std::string>{"invalid_float"});

  // With the header spelled "Stop_Name" the same check fires on an all-lowercase name, and the
  // message asks for lower case instead.
  const auto odd = make_plan("stops.txt", {"stop_id", "Stop_Name"});
  const auto lower = check(odd, {"a", "main street"});
  ASSERT_EQ(codes(lower), std::vector<std::string>{"mixed_case_recommended_field"});
  EXPECT_EQ(lower[0].message(), "field should use lower case");
}

TEST(CheckRowFields, MixedCaseTest) {
  // Pins mixed_case_reports word by word. Some expectations: all-lower text with more than one
  // unit fires ("abc"); an all-caps multi-word phrase fires; title case does not; a lone short
  // token ("x", "a b") does not; digits alone do not. Per the inline notes, length is counted in
  // two-byte units, so a one-letter supplementary character counts as two.
  const std::pair<const char*, bool> cases[] = {
      {"main street", true},
      {"MAIN STREET", true},
      {"Main Street", false},
      {"ABC", false},
      {"A B", false},
      {"abc", true},
      {"abc123", true},
      {"ABC 123", false},       // one word, not all lower case
      {"123 abc", true},        // empty first word and abc
      {"123 ABC", true},
      {"123 Abc", false},
      {"x", false},
      {"123", false},
      {"", false},
      {"\xE5\x8C\x97\xE4\xBA\xAC \xE4\xB8\x8A\xE6\xB5\xB7", true},  // two Han words
      {"\xE5\x8C\x97\xE4\xBA\xAC", false},  // one caseless word
      {"\xF0\x9D\x90\x80", false},          // one supplementary letter: 2 units, not lower
      {"\xF0\x90\x90\xA8", true},           // Deseret small letter: 2 units, lower case
      {"\xF0\x90\x90\x80 b", false},        // Deseret capital (2 units) + 1-unit word
      {"\xC3\xA9t\xC3\xA9", true},
      {"a b", false},                        // both words are 1 unit
      {"Rue de la Paix", false},
      {"1 rue", true},
      {"\xC7\x85x y", false},  // title-case letter: neither upper nor lower, one counted word
  };
  // Structured bindings split each pair into the text and whether a report is expected.
  for (const auto& [text, reported] : cases) {
    EXPECT_EQ(orvel::mixed_case_reports(text), reported) << text;
  }
}

// ---------------------------------------------------------------------------
// Typed checks

struct TypedCase {
  // File and column together select the typed check that check_one builds a plan for.
  const char* file;
  const char* column;
  const char* value;
  const char* code;     // nullptr: no notice
  const char* context;  // context text, checked when not nullptr
};

TEST(CheckTypedValue, NoticesByKind) {
  // Each row is one file, column and value through a fresh single-column plan. Neither switch is
  // set, so the language and phone cases must stay silent.
  const TypedCase cases[] = {
      {"routes.txt", "route_type", "3", nullptr, nullptr},
      {"routes.txt", "route_type", "700", "unexpected_enum_value", "fieldValue=700"},
      {"routes.txt", "route_type", "-1", "unexpected_enum_value", "fieldValue=i-1"},
      {"routes.txt", "route_type", "3.0", "invalid_integer", "fieldValue='3.0'"},
      {"routes.txt", "route_type", "01", nullptr, nullptr},
      {"routes.txt", "route_type", "+3", nullptr, nullptr},
      {"routes.txt", "route_type", "0x3", "invalid_integer", nullptr},
      {"routes.txt", "route_type", "99999999999999999999", "invalid_integer", nullptr},
      {"stops.txt", "location_type", "+", "invalid_integer", nullptr},
      {"calendar_dates.txt", "exception_type", "0", "unexpected_enum_value", nullptr},
      {"frequencies.txt", "headway_secs", "0", "number_out_of_range",
       "fieldType='positive integer',fieldValue=0"},
      {"stop_times.txt", "stop_sequence", "-1", "number_out_of_range",
       "fieldType='non-negative integer',fieldValue=i-1"},
      {"pathways.txt", "stair_count", "0", "number_out_of_range",
       "fieldType='non-zero integer',fieldValue=0"},
      {"pathways.txt", "stair_count", "-3", nullptr, nullptr},
      {"stop_times.txt", "stop_sequence", "4294967295", nullptr, nullptr},
      {"stop_times.txt", "stop_sequence", "+7", nullptr, nullptr},
      // The unsigned record field reads no minus sign, not even on a zero.
      {"stop_times.txt", "stop_sequence", "-0", "number_out_of_range",
       "fieldType='non-negative integer',fieldValue=0"},
      {"stop_times.txt", "stop_sequence", "4294967296", "number_out_of_range",
       "fieldType='non-negative integer',fieldValue=4294967296"},
      {"pathways.txt", "stair_count", "2147483648", "number_out_of_range",
       "fieldType='non-zero integer',fieldValue=2147483648"},
      {"fare_transfer_rules.txt", "transfer_count", "-2147483648", nullptr, nullptr},
      {"fare_transfer_rules.txt", "transfer_count", "-2147483649", "number_out_of_range",
       "fieldType='integer within [-2147483648, 2147483647]',fieldValue=i-2147483649"},
      {"booking_rules.txt", "prior_notice_duration_min", "3000000000", "number_out_of_range",
       "fieldType='integer within [-2147483648, 2147483647]',fieldValue=3000000000"},
      {"stops.txt", "stop_lat", "91.5", "number_out_of_range",
       "fieldType='latitude within [-90, 90]',fieldValue=f91.5"},
      {"stops.txt", "stop_lat", "nan", "number_out_of_range",
       "fieldType='latitude within [-90, 90]',fieldValue=null"},
      {"stops.txt", "stop_lat", "-inf", "number_out_of_range", nullptr},
      {"stops.txt", "stop_lon", "-180", nullptr, nullptr},
      {"stops.txt", "stop_lon", "180.0001", "number_out_of_range",
       "fieldType='longitude within [-180, 180]',fieldValue=f180.0001"},
      {"fare_attributes.txt", "price", "-1", "number_out_of_range",
       "fieldType='non-negative decimal',fieldValue=f-1"},
      {"pathways.txt", "min_width", "0", "number_out_of_range",
       "fieldType='positive float',fieldValue=f0"},
      {"pathways.txt", "min_width", "NaN", nullptr, nullptr},
      {"pathways.txt", "min_width", "-INFINITY", "number_out_of_range", nullptr},
      {"pathways.txt", "max_slope", "-5", nullptr, nullptr},
      {"pathways.txt", "length", "inf", nullptr, nullptr},
      {"pathways.txt", "length", "-0", nullptr, nullptr},
      {"pathways.txt", "length", "1e999", nullptr, nullptr},
      {"pathways.txt", "length", "-1e999", "number_out_of_range", "fieldType='non-negative float',fieldValue=null"},
      {"stops.txt", "stop_lat", "45,5", "invalid_float", "fieldValue='45,5'"},
      {"stops.txt", "stop_lat", "0x1p3", "invalid_float", nullptr},
      {"stops.txt", "stop_lat", "nan(1)", "invalid_float", nullptr},
      {"calendar.txt", "start_date", "2024-01-05", "invalid_date", "fieldValue='2024-01-05'"},
      {"calendar.txt", "start_date", "20240105", nullptr, nullptr},
      {"stop_times.txt", "arrival_time", "8:30", "invalid_time", nullptr},
      {"stop_times.txt", "arrival_time", "25:10:00", nullptr, nullptr},
      {"stop_times.txt", "arrival_time", "600000:00:00", "invalid_time", nullptr},
      {"stop_times.txt", "arrival_time", "596523:14:07", nullptr, nullptr},  // 2^31 - 1 seconds
      {"stop_times.txt", "arrival_time", "596523:14:08", "invalid_time", nullptr},
      {"routes.txt", "route_color", "#abc", "invalid_color", nullptr},
      {"agency.txt", "agency_timezone", "Europe/Berlin", nullptr, nullptr},
      {"agency.txt", "agency_timezone", "europe/berlin", "invalid_timezone", nullptr},
      {"fare_products.txt", "currency", "usd", "invalid_currency", nullptr},
      {"fare_attributes.txt", "currency_type", "XTS", nullptr, nullptr},
      {"agency.txt", "agency_lang", "en_US", nullptr, nullptr},  // thorough only
      {"agency.txt", "agency_phone", "abc", nullptr, nullptr},   // country code only
      {"agency.txt", "agency_url", "https://example.org/a b", nullptr, nullptr},
      {"agency.txt", "agency_url", "news:comp.lang", nullptr, nullptr},
      {"agency.txt", "agency_url", "example.org", "invalid_url", "fieldValue='example.org'"},
      {"agency.txt", "agency_email", "a@b", "invalid_email", nullptr},
      {"agency.txt", "agency_email", "MAILTO:info@example.org", nullptr, nullptr},
      {"agency.txt", "agency_email", "<info@example.org>", nullptr, nullptr},
      {"agency.txt", "agency_name", "Whatever 1.0", nullptr, nullptr},
      // passes as an address (the local part may hold ":" and "<"), so no notice and no fix
      {"agency.txt", "agency_email", "mailto:<info@example.org>", nullptr, nullptr},
  };
  // Each check_one call builds and checks its own plan, so a failure in one case does not affect
  // the next.
  for (const auto& c : cases) {
    const auto notice = check_one(c.file, c.column, c.value);
    if (c.code == nullptr) {
      // gtest builds the streamed message only when the expectation fails, which is exactly when
      // notice holds a value, so notice->code() is read only then.
      EXPECT_FALSE(notice) << c.column << "=" << c.value << " drew " << notice->code();
      continue;
    }
    ASSERT_TRUE(notice) << c.column << "=" << c.value;
    EXPECT_EQ(notice->code(), c.code) << c.column << "=" << c.value;
    // Every notice in this table is located at row 5 of the case's file and column, because
    // check_one uses row 5.
    EXPECT_EQ(location_text(*notice), std::string(c.file) + ":5:" + c.column);
    if (c.context != nullptr) {
      EXPECT_EQ(context_text(*notice), c.context) << c.value;
    }
  }
}

// Each row uses "extra.txt" with thorough and country both on, so the gated language and phone
// checks also run. In this table only unexpected_enum_value is a Warning, and only
// number_out_of_range adds fieldType to its order.
TEST(CheckTypedValue, SeveritiesMessagesAndOrders) {
  const struct {
    const char* column;
    const char* value;
    const char* code;
    orvel::NoticeSeverity severity;
    const char* message;
    const char* order;
  } cases[] = {
      {"route_type", "x", "invalid_integer", orvel::NoticeSeverity::Error,
       "field cannot be parsed as integer", "csvRowNumber,fieldName,fieldValue,filename"},
      {"route_type", "9", "unexpected_enum_value", orvel::NoticeSeverity::Warning,
       "unexpected enum value", "csvRowNumber,fieldName,fieldValue,filename"},
      {"route_sort_order", "-1", "number_out_of_range", orvel::NoticeSeverity::Error,
       "field value is out of range", "csvRowNumber,fieldName,fieldType,fieldValue,filename"},
      {"stop_lat", "x", "invalid_float", orvel::NoticeSeverity::Error,
       "field cannot be parsed as float", "csvRowNumber,fieldName,fieldValue,filename"},
      {"start_date", "x", "invalid_date", orvel::NoticeSeverity::Error,
       "field cannot be parsed as date", "csvRowNumber,fieldName,fieldValue,filename"},
      {"end_time", "x", "invalid_time", orvel::NoticeSeverity::Error,
       "field cannot be parsed as time", "csvRowNumber,fieldName,fieldValue,filename"},
      {"route_color", "x", "invalid_color", orvel::NoticeSeverity::Error,
       "field cannot be parsed as color", "csvRowNumber,fieldName,fieldValue,filename"},
      {"stop_timezone", "x", "invalid_timezone", orvel::NoticeSeverity::Error,
       "field cannot be parsed as timezone", "csvRowNumber,fieldName,fieldValue,filename"},
      {"feed_lang", "x", "invalid_language_code", orvel::NoticeSeverity::Error,
       "field contains invalid language code", "csvRowNumber,fieldName,fieldValue,filename"},
      {"currency", "x", "invalid_currency", orvel::NoticeSeverity::Error,
       "field contains invalid currency code", "csvRowNumber,fieldName,fieldValue,filename"},
      {"info_url", "x", "invalid_url", orvel::NoticeSeverity::Error,
       "field contains invalid url", "csvRowNumber,fieldName,fieldValue,filename"},
      {"agency_email", "x", "invalid_email", orvel::NoticeSeverity::Error,
       "field contains invalid email", "csvRowNumber,fieldName,fieldValue,filename"},
      {"stop_phone", "x", "invalid_phone_number", orvel::NoticeSeverity::Error,
       "field contains invalid phone number", "csvRowNumber,fieldName,fieldValue,filename"},
  };
  for (const auto& c : cases) {
    // The two trues turn on thorough mode and the country code for the plan.
    const auto notice = check_one("extra.txt", c.column, c.value, true, true);
    ASSERT_TRUE(notice) << c.column;
    EXPECT_EQ(notice->code(), c.code);
    EXPECT_EQ(notice->severity, c.severity) << c.code;
    EXPECT_EQ(notice->message(), c.message) << c.code;
    EXPECT_EQ(order_text(*notice), c.order) << c.code;
  }
}

// Language tags are checked only when the plan is thorough, and phone numbers only when a country
// code is set. "5" fails for having a single digit, while spaces, brackets, dashes, dots and a
// leading plus are accepted.
TEST(CheckTypedValue, SwitchGatedChecks) {
  EXPECT_FALSE(check_one("agency.txt", "agency_lang", "en_US", false));
  EXPECT_EQ(check_one("agency.txt", "agency_lang", "en_US", true)->code(), "invalid_language_code");
  EXPECT_FALSE(check_one("agency.txt", "agency_lang", "zh-Hant-TW", true));
  EXPECT_FALSE(check_one("agency.txt", "agency_phone", "abc", false, false));
  EXPECT_EQ(check_one("agency.txt", "agency_phone", "abc", false, true)->code(),
            "invalid_phone_number");
  EXPECT_EQ(check_one("agency.txt", "agency_phone", "5", false, true)->code(),
            "invalid_phone_number");
  EXPECT_FALSE(check_one("agency.txt", "agency_phone", "+49 (30) 123-45.6", false, true));
}

// Integer grammar: an optional single sign, then ASCII digits only, leading zeros allowed, within
// the int64 range. So "9223372036854775808" fails. Blanks, a bare sign, a decimal point, a hex
// prefix and non-ASCII digits are rejected.
TEST(ValueGrammars, IntegerText) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"0", 0},       {"+7", 7},    {"-7", -7},   {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-5", std::nullopt},
      {"1 2", std::nullopt}, {"1.0", std::nullopt}, {"0x10", std::nullopt}, {" 1", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // Arabic-Indic digit one
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(orvel::parse_integer_text(text), value) << text;
}

// Float grammar: sign, digits with an optional leading or trailing dot, and an exponent. Infinity
// is spelled "inf" or "Infinity" in any case, and "NaN" is accepted with a sign. Overflow becomes
// ±infinity and underflow becomes zero. Hex floats, NaN payloads, commas and surrounding blanks
// are rejected.
TEST(ValueGrammars, FloatText) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> accepted[] = {
      {"1", 1},        {"-1.5", -1.5}, {".5", 0.5},   {"5.", 5},      {"+5", 5},
      {"1e3", 1000},   {"1E-3", 0.001}, {"1e+3", 1000}, {"inf", inf},  {"-Infinity", -inf},
      {"1e400", inf},  {"-1e400", -inf}, {"1e-400", 0}, {"-0", 0},
      {"00000000000000000000000000000000000000001", 1},
  };
  for (const auto& [text, value] : accepted) {
    const auto v = orvel::parse_float_text(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(*v, value) << text;
  }
  // Underflow keeps the sign: "-1e-400" is a negative zero.
  EXPECT_TRUE(std::signbit(*orvel::parse_float_text("-1e-400")));
  EXPECT_TRUE(std::isnan(*orvel::parse_float_text("NaN")));
  EXPECT_TRUE(std::isnan(*orvel::parse_float_text("-nan")));
  // 400 nines overflow to infinity rather than failing; likewise the long fraction below
  // underflows to plain zero.
  std::string huge(400, '9');
  EXPECT_EQ(*orvel::parse_float_text(huge), inf);
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(*orvel::parse_float_text(tiny), 0.0);
  for (const char* bad : {"", ".", "+", "1e", "1e+", "e5", "1,5", " 1", "1 ", "0x1p3", "nan(1)",
                          "infin", "1.2.3", "--1", "1e5.0", "in f"}) {
    EXPECT_FALSE(orvel::parse_float_text(bad)) << bad;
  }
}

TEST(ValueGrammars, EmailLanguagePhone) {
  // A "MAILTO:" prefix in any case and angle brackets are accepted, as are a colon or a non-ASCII
  // byte in the local part.
  for (const char* ok : {"a@b.c", "MAILTO:info@example.org", "<info@example.org>",
                         "a:b@c.d", "\xC3\xA9@x.y"}) {
    EXPECT_TRUE(orvel::looks_like_email(ok)) << ok;
  }
  // Rejected: a domain with no dot, an empty local or domain part, two "@" signs, a blank in the
  // local part, a dot at either end of the domain, a no-break space in the domain, or a space
  // after "mailto:".
  for (const char* bad : {"a@b", "@b.c", "a@", "a@@b.c", "a@b@c.d", "a b@c.d", "a@.b", "a@b.",
                          "a@b\xC2\xA0.c", "mailto: a@b.c"}) {
    EXPECT_FALSE(orvel::looks_like_email(bad)) << bad;
  }
  // Tags are hyphen-joined subtags. The primary subtag needs at least two letters ("e" and "e1"
  // fail, and so does the long "english"), underscores are refused, and a one-letter trailing
  // subtag or one longer than eight characters is refused.
  for (const char* ok : {"en", "fra", "en-US", "zh-Hant-TW", "de-CH-1996", "EN"}) {
    EXPECT_TRUE(orvel::is_language_tag(ok)) << ok;
  }
  for (const char* bad : {"e", "english", "en_US", "en-", "-en", "en--US", "en-u", "e1",
                          "en-abcdefghi"}) {
    EXPECT_FALSE(orvel::is_language_tag(bad)) << bad;
  }
  // At least two ASCII digits are needed; one digit, letters or full-width digits fail.
  EXPECT_TRUE(orvel::is_phone_number("12"));
  EXPECT_FALSE(orvel::is_phone_number("1"));
  EXPECT_FALSE(orvel::is_phone_number("+1 555 CALL"));
  EXPECT_FALSE(orvel::is_phone_number("\xEF\xBC\x91\xEF\xBC\x92"));  // full-width digits
}

// ---------------------------------------------------------------------------
// Fix suggestions

TEST(FixDerivations, Candidates) {
  using Fn = std::optional<std::string> (*)(std::string_view);
  // Each row runs one fix function on a raw value and expects a replacement or nullopt.
  const struct {
    Fn fn;
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {orvel::fix_redundant_fraction, "12.00", "12"},
      {orvel::fix_redundant_fraction, "+7,0", "7"},
      {orvel::fix_redundant_fraction, "+007.00", "7"},
      {orvel::fix_redundant_fraction, "-0.0", "0"},
      {orvel::fix_redundant_fraction, "1.000", std::nullopt},
      {orvel::fix_redundant_fraction, "12.50", std::nullopt},
      {orvel::fix_redundant_fraction, "12.", std::nullopt},
      {orvel::fix_redundant_fraction, ".0", std::nullopt},
      {orvel::fix_redundant_fraction, "99999999999999999999.0", std::nullopt},
      {orvel::fix_decimal_comma, "12,5", "12.5"},
      {orvel::fix_decimal_comma, "-45,25", "-45.25"},
      {orvel::fix_decimal_comma, "1,500", std::nullopt},
      {orvel::fix_decimal_comma, "1,5a", std::nullopt},
      {orvel::fix_decimal_comma, ",5", std::nullopt},
      {orvel::fix_decimal_comma, "1,", std::nullopt},
      {orvel::fix_date_rewrite, "2024-1-5", "20240105"},
      {orvel::fix_date_rewrite, "2024/01/05", "20240105"},
      {orvel::fix_date_rewrite, "2024. 1. 5", "20240105"},
      {orvel::fix_date_rewrite, "05-01-2024", std::nullopt},
      {orvel::fix_date_rewrite, "2023-02-30", std::nullopt},
      {orvel::fix_date_rewrite, "2024-01-05-01", std::nullopt},
      {orvel::fix_date_rewrite, "2024-001-05", std::nullopt},
      {orvel::fix_time_completion, "8:30", "8:30:00"},
      {orvel::fix_time_completion, "08:30:00.000", "08:30:00"},
      {orvel::fix_time_completion, "08:30:00.5", std::nullopt},
      {orvel::fix_time_completion, "25:61:00", std::nullopt},
      {orvel::fix_time_completion, "8", std::nullopt},
      {orvel::fix_time_completion, "08:30:00", std::nullopt},  // unchanged
      // The completed time must stay within 2,147,483,647 seconds.
      {orvel::fix_time_completion, "596523:14", "596523:14:00"},
      {orvel::fix_time_completion, "596523:15", std::nullopt},
      {orvel::fix_color, "#abc", "aabbcc"},
      {orvel::fix_color, "#FF0000", "FF0000"},
      {orvel::fix_color, "0xff00AA", "ff00AA"},
      {orvel::fix_color, "#0x123", "112233"},
      {orvel::fix_color, "FF000", std::nullopt},
      {orvel::fix_color, "#ggg", std::nullopt},
      {orvel::fix_mailto, "MAILTO:info@example.org", "info@example.org"},
      {orvel::fix_mailto, "<info@example.org>", "info@example.org"},
      {orvel::fix_mailto, "<mailto: info@example.org >", "info@example.org"},
      {orvel::fix_mailto, "info@example", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

TEST(FixDerivations, AttachedWithLocationAndTrimmedValue) {
  // Each case runs the check on "extra.txt" at row 5. The point and comma fixes set flag, and the
  // others leave it false.
  const struct {
    const char* column;
    const char* value;
    const char* description;
    bool flag;
    std::optional<std::string> replacement;
  } cases[] = {
      {"route_type", "3.0", "Drop the redundant fractional part", true, "3"},
      {"stop_sequence", "\xC2\xA0" "12.00", "Drop the redundant fractional part", true, "12"},
      {"stop_lat", "45,5", "Use a decimal point instead of a comma", true, "45.5"},
      {"start_date", "2024-01-05", "Rewrite the date as YYYYMMDD", false, "20240105"},
      {"start_date", "20230230", nullptr, false, std::nullopt},
      {"arrival_time", "8:30", "Complete the time as HH:MM:SS", false, "8:30:00"},
      {"route_color", "#abc", "Normalize the color to six hex digits", false, "aabbcc"},
      {"agency_url", "www.example.org", "Add the https:// scheme", false,
       "https://www.example.org"},
      {"agency_url", "localhost", nullptr, false, std::nullopt},
      {"agency_email", "<mailto:>", nullptr, false, std::nullopt},
      // A prefixed or bracketed address passes as it is; the fix comes only
      // when a blank makes the value fail.
      {"agency_email", "mailto: info@example.org", "Strip the mailto: prefix or angle brackets",
       false, "info@example.org"},
      {"agency_email", "< info@example.org>", "Strip the mailto: prefix or angle brackets", false,
       "info@example.org"},
      {"agency_email", "<a b@c.d>", nullptr, false, std::nullopt},
      {"location_type", "+", nullptr, false, std::nullopt},
  };
  // Rows with no replacement must carry no fix, for example an impossible date, "localhost", or an
  // address that stays invalid after stripping.
  for (const auto& c : cases) {
    const auto notice = check_one("extra.txt", c.column, c.value);
    ASSERT_TRUE(notice) << c.column << "=" << c.value;
    if (!c.replacement) {
      EXPECT_FALSE(notice->fix) << c.value;
      continue;
    }
    ASSERT_TRUE(notice->fix) << c.value;
    EXPECT_EQ(notice->fix->description, c.description);
    EXPECT_EQ(notice->fix->flag, c.flag);
    EXPECT_EQ(notice->fix->replacement, *c.replacement);
    EXPECT_EQ(notice->fix->file, "extra.txt");
    EXPECT_EQ(notice->fix->csv_row_number, 5u);
    EXPECT_EQ(notice->fix->field, c.column);
    // The current value is the field Unicode-trimmed.
    std::string_view u = c.value;
    // Only the leading no-break space is removed here, which matches the one padded case;
    // current_value is the Unicode-trimmed field.
    if (u.rfind("\xC2\xA0", 0) == 0) u.remove_prefix(2);
    EXPECT_EQ(notice->fix->current_value, u);
  }
}

TEST(FixDerivations, InvalidIntegerNoticeIsLocatedAndCarriesItsFix) {
  // Built directly: always located, so the fix is there.
  const auto n = orvel::notice_invalid_integer("f.txt", "c", 3, "4.0");
  ASSERT_TRUE(n.fix);
  EXPECT_EQ(n.fix->replacement, "4");
  EXPECT_EQ(location_text(n), "f.txt:3:c");
}

// ---------------------------------------------------------------------------
// Required-field helpers

TEST(RequiredFieldHelpers, ReportBlankValuesAndZeroIds) {
  // Notices land in the container in call order. Only the blank text (row 3, which trims to empty)
  // and the zero id (row 5) are reported; the text "0" and id 9 are not.
  orvel::NoticeContainer container = orvel::new_notice_container();
  orvel::check_required_text(container, "agency.txt", "agency_name", "\xE3\x80\x80", 3);
  orvel::check_required_text(container, "agency.txt", "agency_name", "0", 4);
  orvel::check_required_id(container, "stops.txt", "stop_id", 0, 5);
  orvel::check_required_id(container, "stops.txt", "stop_id", 9, 6);
  ASSERT_EQ(container.notices.size(), 2u);
  EXPECT_EQ(location_text(container.notices[0]), "agency.txt:3:agency_name");
  EXPECT_EQ(location_text(container.notices[1]), "stops.txt:5:stop_id");
  for (const auto& n : container.notices) {
    EXPECT_EQ(n.code(), "missing_required_field");
    EXPECT_EQ(order_text(n), "csvRowNumber,fieldName,filename");
    EXPECT_TRUE(n.context().empty());
  }
}

// ---------------------------------------------------------------------------
// Record views from the tokenizer

TEST(CheckRowFields, AcceptsTokenizerRecords) {
  const auto plan = make_plan("stops.txt", {"stop_id", "stop_lat"});
  // Fields pushed into a tokenizer record are checked through view() just like a vector of
  // string_views, and give the same invalid_float.
  orvel::CsvTextRecord record;
  record.push_field("a");
  record.push_field("north");
  EXPECT_EQ(codes(orvel::check_row_fields(plan, record.view(), 2)),
            std::vector<std::string>{"invalid_float"});
}

}  // namespace

namespace {

TEST(CheckRowFields, SharedPlanFromManyThreadsGivesTheSameNotices) {
  // One plan and one row are shared read-only by every thread. The mixed-case agency name is
  // dropped because the row also has errors, so exactly three codes are expected.
  const auto plan = make_plan("agency.txt", {"agency_id", "agency_name", "agency_timezone",
                                             "agency_url", "agency_email"});
  const std::vector<std::string_view> row = {"a", "TRANSIT AUTHORITY", "Mars/Olympus",
                                             "example.org", "info@example"};
  const auto expected = codes(check(plan, row, 3));
  ASSERT_EQ(expected, (std::vector<std::string>{"invalid_timezone", "invalid_url",
                                                "invalid_email"}));
  std::vector<std::thread> threads;
  // Four threads each run 200 checks, 800 in all. Any code list that differs from the
  // single-thread result bumps the atomic counter.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // The lambda captures plan, row, expected and mismatches by reference. This holds because
    // every thread is joined before they go out of scope and before the counter is read.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (codes(check(plan, row, 3)) != expected) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
