/*
 * Turns reader, tokenizer and I/O failures into CsvRowError values and csv_parsing_failed notices,
 * checks a table's header row, and checks each data row against a per-file ColumnPlan.
 * build_column_plan must run once per header before check_row_fields. It classifies every distinct
 * trimmed column name, copies the names into the plan, and records the last position of each
 * looked-up lower-cased name and the positions of the required columns. check_row_fields then runs
 * row-level checks (row count, empty row, row length, required fields, fare amounts) and then
 * per-field scans and typed checks, which attach repair suggestions where a derivation applies.
 * Mixed-case notices are held apart and kept only when the row raised no error.
 */
#include "checks/csv_validation.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <limits>
#include <utility>

#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "checks/fix_suggest.hpp"
#include "checks/known_codes.hpp"
#include "checks/url.hpp"
#include "model/field_readers.hpp"
#include "model/unicode_trim.hpp"
#include "model/value_types.hpp"
#include "notice/notice_container.hpp"
#include "notice/notice_kind.hpp"
#include "notice/validation_context.hpp"
#include "util/ascii.hpp"
#include "util/integer_text.hpp"
#include "util/utf8.hpp"

namespace orvel {

namespace {

// ---- notice kinds ------------------------------------------------------------

// The message is the row error's own text.
struct CsvParsingFailed {
  // Unlike the other kinds, no fixed message text is given here; message() below fills it in for
  // each notice.
  static constexpr NoticeKindInfo kind{"csv_parsing_failed", NoticeSeverity::Error};
  // The offsets default to 0 when the row error lacks them (see notice_csv_parsing_failed), so 0
  // can mean either the first position or no position at all.
  Field<"charIndex", std::uint64_t> char_index;
  Field<"columnIndex", std::uint64_t> column_index;
  Field<"filename", std::string_view> filename;
  Field<"lineIndex", std::uint64_t> line_index;
  Field<"message", std::string_view> text;
  // Holds the record number as decimal text when the error carried a position, and an empty string
  // otherwise.
  Field<"parsedContent", std::string_view> parsed_content;
  std::string message() const { return std::string(text.value); }
};

struct EmptyColumnName {
  static constexpr NoticeKindInfo kind{"empty_column_name", NoticeSeverity::Error,
                                       "column name is empty"};
  Field<"filename", std::string_view> filename;
  // 1-based, because check_header passes the header position plus one.
  Field<"index", std::uint64_t> index;
};

struct DuplicatedColumn {
  static constexpr NoticeKindInfo kind{"duplicated_column", NoticeSeverity::Error,
                                       "duplicated column name"};
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
  // The 1-based position of the name's first occurrence; secondIndex is the later occurrence being
  // reported.
  Field<"firstIndex", std::uint64_t> first_index;
  Field<"secondIndex", std::uint64_t> second_index;
};

struct UnknownColumn {
  // Has Info severity, and check_header only emits it for files that have a column specification.
  static constexpr NoticeKindInfo kind{"unknown_column", NoticeSeverity::Info, "unknown column"};
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
  Field<"index", std::uint64_t> index;
};

struct MissingRequiredColumn {
  static constexpr NoticeKindInfo kind{"missing_required_column", NoticeSeverity::Error,
                                       "required column is missing"};
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
};

struct MissingRecommendedColumn {
  // check_header only emits this in thorough mode.
  static constexpr NoticeKindInfo kind{"missing_recommended_column", NoticeSeverity::Warning,
                                       "recommended column is missing"};
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
};

// A value that fails its column's type, located at its field, with the
// repair when one applies. One declaration serves the codes below, whose
// schema lists no fields.
template <const NoticeKindInfo& Info>
struct InvalidValue {
  static constexpr NoticeKindInfo kind = Info;
  static constexpr bool schema_lists_no_fields = true;
  LocRow row;
  LocField field;
  // When check_typed_value passes the value, it has already been through trim_control_and_space,
  // so this is the trimmed text and not the raw field.
  Field<"fieldValue", std::string_view> field_value;
  LocFile file;
  // Only kinds that pass a derivation to invalid_value (or the integer notice) fill this in.
  MaybeFix fix;
};

constexpr NoticeKindInfo kInvalidInteger{"invalid_integer", NoticeSeverity::Error,
                                         "field cannot be parsed as integer"};
constexpr NoticeKindInfo kInvalidFloat{"invalid_float", NoticeSeverity::Error,
                                       "field cannot be parsed as float"};
constexpr NoticeKindInfo kInvalidDate{"invalid_date", NoticeSeverity::Error,
                                      "field cannot be parsed as date"};
constexpr NoticeKindInfo kInvalidTime{"invalid_time", NoticeSeverity::Error,
                                      "field cannot be parsed as time"};
constexpr NoticeKindInfo kInvalidColor{"invalid_color", NoticeSeverity::Error,
                                       "field cannot be parsed as color"};
constexpr NoticeKindInfo kInvalidTimezone{"invalid_timezone", NoticeSeverity::Error,
                                          "field cannot be parsed as timezone"};
constexpr NoticeKindInfo kInvalidLanguageCode{"invalid_language_code", NoticeSeverity::Error,
                                              "field contains invalid language code"};
constexpr NoticeKindInfo kInvalidCurrency{"invalid_currency", NoticeSeverity::Error,
                                          "field contains invalid currency code"};
constexpr NoticeKindInfo kInvalidUrl{"invalid_url", NoticeSeverity::Error,
                                     "field contains invalid url"};
constexpr NoticeKindInfo kInvalidEmail{"invalid_email", NoticeSeverity::Error,
                                       "field contains invalid email"};
constexpr NoticeKindInfo kInvalidPhoneNumber{"invalid_phone_number", NoticeSeverity::Error,
                                             "field contains invalid phone number"};
// A name-like value in upper case only (or lower case only); route names
// and the like should use mixed case, other such columns lower case.
template <const NoticeKindInfo& Info>
struct CaseRecommended {
  static constexpr NoticeKindInfo kind = Info;
  LocRow row;
  LocField field;
  Field<"fieldValue", std::string_view> field_value;
  LocFile file;
};

// Both kinds share one code and severity and differ only in their message. check_row chooses
// between them by re-testing the column's header with is_mixed_case_column.
constexpr NoticeKindInfo kMixedCaseRecommended{"mixed_case_recommended_field",
                                               NoticeSeverity::Warning,
                                               "field should use mixed case"};
constexpr NoticeKindInfo kLowerCaseRecommended{"mixed_case_recommended_field",
                                               NoticeSeverity::Warning,
                                               "field should use lower case"};

struct UnexpectedEnumValue {
  static constexpr NoticeKindInfo kind{"unexpected_enum_value", NoticeSeverity::Warning,
                                       "unexpected enum value"};
  LocRow row;
  LocField field;
  // Carries the parsed integer rather than the field's text.
  Field<"fieldValue", std::int64_t> field_value;
  LocFile file;
};

// An integer or a float outside the column's range.
template <class T>
struct NumberOutOfRange {
  // T is std::int64_t for integer columns and double for the float-like kinds, as
  // out_of_range_notice deduces it from its value argument.
  static constexpr NoticeKindInfo kind{"number_out_of_range", NoticeSeverity::Error,
                                       "field value is out of range"};
  LocRow row;
  LocField field;
  // A range description from range_label, such as "positive integer". It is empty for the kinds
  // that range_label does not list.
  Field<"fieldType", std::string_view> field_type;
  Field<"fieldValue", T> field_value;
  LocFile file;
};

struct InvalidCurrencyAmount {
  static constexpr NoticeKindInfo kind{"invalid_currency_amount", NoticeSeverity::Error,
                                       "currency amount does not match currency code"};
  LocRow row;
  Field<"currencyCode", std::string_view> currency_code;
  // check_fare_amount always sets this to "amount"; the currency itself travels in currencyCode.
  LocField field;
  Field<"fieldValue", std::string_view> field_value;
  LocFile file;
};

struct MissingRequiredField {
  static constexpr NoticeKindInfo kind{"missing_required_field", NoticeSeverity::Error,
                                       "required field is missing"};
  LocRow row;
  LocField field;
  LocFile file;
};

// A raw value with its place given as context, not as the notice's location.
template <const NoticeKindInfo& Info>
struct RawValueNotice {
  static constexpr NoticeKindInfo kind = Info;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  // The untrimmed field value, as check_row passes it.
  Field<"fieldValue", std::string_view> field_value;
  Field<"filename", std::string_view> filename;
};

constexpr NoticeKindInfo kNewLineInValue{"new_line_in_value", NoticeSeverity::Error,
                                         "value contains new line"};
constexpr NoticeKindInfo kInvalidCharacter{"invalid_character", NoticeSeverity::Error,
                                           "value contains invalid characters"};

struct TooManyRows {
  // check_row raises this for any row number above one billion, in place of every other check on
  // that row.
  static constexpr NoticeKindInfo kind{"too_many_rows", NoticeSeverity::Error,
                                       "csv file has too many rows"};
  Field<"filename", std::string_view> filename;
  Field<"rowNumber", std::uint64_t> row_number;
};

struct EmptyRow {
  // A warning, and check_row only raises it in thorough mode.
  static constexpr NoticeKindInfo kind{"empty_row", NoticeSeverity::Warning, "row is empty"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"filename", std::string_view> filename;
};

struct InvalidRowLength {
  static constexpr NoticeKindInfo kind{"invalid_row_length", NoticeSeverity::Error,
                                       "row has invalid length"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"filename", std::string_view> filename;
  // The plan's column count; rowLength is the record's field count.
  Field<"headerCount", std::uint64_t> header_count;
  Field<"rowLength", std::uint64_t> row_length;
};

struct LeadingOrTrailingWhitespaces {
  static constexpr NoticeKindInfo kind{"leading_or_trailing_whitespaces", NoticeSeverity::Warning,
                                       "value has leading or trailing whitespaces"};
  Field<"filename", std::string_view> filename;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"fieldValue", std::string_view> field_value;
  // Built by part_fix_suggestion from the raw value and its slice after the control-and-space
  // trim.
  MaybeFix fix;
};

struct NonAsciiOrNonPrintableChar {
  static constexpr NoticeKindInfo kind{"non_ascii_or_non_printable_char", NoticeSeverity::Warning,
                                       "value contains non-ascii or non-printable characters"};
  Field<"columnName", std::string_view> column_name;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  // Holds the trimmed value, not the raw field.
  Field<"fieldValue", std::string_view> field_value;
  Field<"filename", std::string_view> filename;
};

// ---- helpers -------------------------------------------------------------------

bool has_error(const std::vector<ValidationNotice>& notices) {
  // check_row uses this to decide whether the held-back mixed-case notices are kept: any Error
  // notice, from any column, drops them all.
  for (const ValidationNotice& n : notices) {
    if (n.severity == NoticeSeverity::Error) return true;
  }
  return false;
}

// Decodes the character at `i` of UTF-8 text and advances `i` past it; an
// ill-formed byte reads as U+FFFD (which is neither a letter nor white
// space).
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  // decode_utf8_char reports through length how many bytes the character took, and i moves past
  // them so that the caller's loop advances.
  std::size_t length = 1;
  const char32_t c = decode_utf8_char(s.substr(i), length);
  i += length;
  return static_cast<UChar32>(c);
}

bool contains_unicode_white_space(std::string_view s) {
  // Walks code points rather than bytes, so a white-space character encoded in several bytes is
  // tested as a whole; looks_like_email relies on this.
  std::size_t i = 0;
  while (i < s.size()) {
    const UChar32 c = next_code_point(s, i);
    if (is_unicode_white_space(static_cast<char32_t>(c))) return true;
  }
  return false;
}

}  // namespace

// ===========================================================================
// Row errors

namespace {

// index is 0-based into the header. column_index is set even when index lies past the header's
// end, but field_name is set only when a header name exists there, Unicode-trimmed with its case
// kept.
void set_field_from_header(CsvRowError& out, HeaderNames header, std::uint64_t index) {
  out.column_index = index;
  if (index < header.size()) {
    out.field_name.emplace(unicode_trim(header[static_cast<std::size_t>(index)]));
  }
}

void set_position(CsvRowError& out, std::uint64_t byte, std::uint64_t line, std::uint64_t record) {
  // row and line_index both take the reader's line number, and char_index takes the byte offset.
  // parsed_content gets the record number as text, so record 7 gives "7".
  out.row = line;
  out.line_index = line;
  out.char_index = byte;
  out.parsed_content = fmt::format("{}", record);
}

}  // namespace

CsvRowError row_error_from_record_error(std::string_view file_name, HeaderNames header,
                                        std::uint64_t csv_row, RecordReadError error) {
  // Used when the caller knows the CSV row: row and line_index are that row, and no byte offset or
  // parsed content is set.
  CsvRowError out;
  out.row = csv_row;
  out.line_index = csv_row;
  out.file_name = std::string(file_name);
  if (const auto index = error.error.field_index) {
    set_field_from_header(out, header, *index);
  }
  out.message = error.text();
  return out;
}

CsvRowError row_error_from_read_error(std::string_view file_name, HeaderNames header,
                                      RecordReadError error) {
  CsvRowError out;
  out.file_name = std::string(file_name);
  // The position is optional; without it, row, line_index, char_index and parsed_content all stay
  // empty.
  if (error.position) {
    set_position(out, error.position->byte, error.position->line, error.position->record);
  }
  if (const auto index = error.error.field_index) {
    set_field_from_header(out, header, *index);
  }
  out.message = error.text();
  return out;
}

CsvRowError row_error_from_read_error(std::string_view file_name, HeaderNames header,
                                      CsvTokenizerError error) {
  // A deserialize error that wraps a record error takes the record-error path, so that its
  // position and field index are kept.
  if (error.kind == CsvTokenizerErrorKind::Deserialize && error.record_error) {
    return row_error_from_read_error(file_name, header, std::move(*error.record_error));
  }
  CsvRowError out;
  out.file_name = std::string(file_name);
  // Only these two kinds copy their position here; the other kinds keep just the file name, the
  // message and, for InvalidUtf8, the field.
  if (error.kind == CsvTokenizerErrorKind::InvalidUtf8 ||
      error.kind == CsvTokenizerErrorKind::UnequalLengths) {
    if (error.position) {
      set_position(out, error.position->byte, error.position->line, error.position->record);
    }
  }
  // error.field_index is used as it stands, with no presence test, unlike the optional index of a
  // record error.
  if (error.kind == CsvTokenizerErrorKind::InvalidUtf8) {
    set_field_from_header(out, header, error.field_index);
  }
  out.message = fmt_csv_tokenizer_error(error);
  return out;
}

// An I/O failure has no row, column or offset, so only the file name and the message are set.
CsvRowError row_error_from_io_error(std::string_view file_name, std::string_view io_message) {
  CsvRowError out;
  out.file_name = std::string(file_name);
  out.message = std::string(io_message);
  return out;
}

std::string fmt_csv_row_error(const CsvRowError& error) {
  // For example, file stops.txt, row 4, field stop_lat and message m give "csv error in stops.txt
  // at row 4 field stop_lat: m". An absent row or field part is left out.
  std::string out = fmt::format("csv error in {}", error.file_name);
  if (error.row) out += fmt::format(" at row {}", *error.row);
  if (error.field_name) out += fmt::format(" field {}", *error.field_name);
  out += fmt::format(": {}", error.message);
  return out;
}

ValidationNotice notice_csv_parsing_failed(const CsvRowError& error) {
  // Absent offsets become 0 and absent parsed content becomes an empty view. The string fields are
  // views into error.
  return make_notice(CsvParsingFailed{
      .char_index = error.char_index.value_or(0),
      .column_index = error.column_index.value_or(0),
      .filename = error.file_name,
      .line_index = error.line_index.value_or(0),
      .text = error.message,
      .parsed_content = error.parsed_content ? std::string_view(*error.parsed_content) : ""});
}

// ===========================================================================
// Header checks

namespace {

// A set of header positions keyed by the names at those positions, so that
// the set never copies a name.
struct PositionHash {
  using is_transparent = void;
  // The set stores uint32 positions and hashes each one by the name at that position. A lookup by
  // name (the transparent overload) therefore reaches the same bucket without copying any name.
  const HeaderNames* header;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
  std::size_t operator()(std::uint32_t pos) const noexcept {
    // Uses the same trim as check_header, so a key is the header name with U+0000..U+0020 removed
    // at both ends.
    return (*this)(trim_control_and_space((*header)[pos]));
  }
};
// Compares by that trimmed name in every mix of position and name, which lets contains() take a
// plain string_view.
struct PositionEqual {
  using is_transparent = void;
  const HeaderNames* header;
  std::string_view name(std::uint32_t pos) const noexcept {
    return trim_control_and_space((*header)[pos]);
  }
  bool operator()(std::uint32_t a, std::uint32_t b) const noexcept { return name(a) == name(b); }
  bool operator()(std::string_view a, std::uint32_t b) const noexcept { return a == name(b); }
  bool operator()(std::uint32_t a, std::string_view b) const noexcept { return name(a) == b; }
};

}  // namespace

// Names are compared after trim_control_and_space and by exact bytes. So "STOP_ID" is reported as
// unknown and does not satisfy a required stop_id, while " stop_id" does.
void check_header(std::string_view file_name, HeaderNames header, NoticeContainer& notices) {
  const TableColumnSpec* spec = column_spec_for_file(file_name);
  // Positions are stored as uint32 in the set below, so a longer header could not be indexed.
  if (header.size() > UINT32_MAX) throw std::length_error("more than 2^32 header columns");
  // The 0-based position of the first occurrence of every non-empty name.
  boost::unordered_flat_set<std::uint32_t, PositionHash, PositionEqual> first(
      0, PositionHash{&header}, PositionEqual{&header});
  // A header may hold millions of columns: a notice that the container's cap
  // would drop is counted without being built.
  BatchedEmit<EmptyColumnName> empty_name(notices);
  BatchedEmit<DuplicatedColumn> duplicated(notices);
  BatchedEmit<UnknownColumn> unknown(notices);

  for (std::size_t pos = 0; pos < header.size(); ++pos) {
    // Notices use 1-based column numbers.
    const std::uint64_t index = pos + 1;
    // Only U+0000..U+0020 are stripped, so a name made only of no-break spaces is not empty.
    const std::string_view name = trim_control_and_space(header[pos]);
    if (name.empty()) {
      empty_name(EmptyColumnName{.filename = file_name, .index = index});
      continue;
    }
    // When an equal name is already present, insert returns the stored first position, so every
    // repeat is paired with the first occurrence. For example, header a,b,a,a reports (1,3) and
    // (1,4).
    const auto [it, inserted] = first.insert(static_cast<std::uint32_t>(pos));
    if (!inserted) {
      duplicated(DuplicatedColumn{.field_name = name,
                                  .filename = file_name,
                                  .first_index = std::uint64_t{*it} + 1,
                                  .second_index = index});
    }
    // A repeated unknown name is reported at each of its positions; empty names were skipped
    // above.
    if (spec != nullptr && !name_in_list(spec->known, name)) {
      unknown(UnknownColumn{.field_name = name, .filename = file_name, .index = index});
    }
  }
  // The batches hold their notices and counts until flushed. All three are flushed before any
  // missing-column notice is emitted.
  empty_name.flush();
  duplicated.flush();
  unknown.flush();
  // Without a specification, only empty and duplicate names can be reported.
  if (spec == nullptr) return;

  // No required or recommended name is empty, so the set answers for them.
  for (std::string_view required : spec->required) {
    // A transparent lookup by name: the name is found at any position, including a repeat.
    if (first.contains(required)) continue;
    emit(notices, MissingRequiredColumn{.field_name = required, .filename = file_name});
  }
  // Recommended columns are only checked in thorough mode.
  if (!current_thorough_mode()) return;
  for (std::string_view recommended : spec->recommended) {
    if (first.contains(recommended)) continue;
    emit(notices, MissingRecommendedColumn{.field_name = recommended, .filename = file_name});
  }
}

// ===========================================================================
// Column plan

namespace {

// (file, column) pairs whose `_id` column is not an identifier.
constexpr std::pair<std::string_view, std::string_view> kNonIdentifierPairs[] = {
    {"trips.txt", "direction_id"},
    {"timeframes.txt", "service_id"},
    {"frequencies.txt", "trip_id"},
    {"location_group_stops.txt", "location_group_id"},
    {"location_group_stops.txt", "stop_id"},
    {"booking_rules.txt", "prior_notice_service_id"},
    {"translations.txt", "record_id"},
    {"translations.txt", "record_sub_id"},
};

// The columns of the fare amount check, looked up by name in the plan.
constexpr std::string_view kFareAmountColumns[] = {"amount", "currency"};

// A column counts as an identifier only when it is known for the file and is either parent_station
// or ends in _id, and its (file, column) pair is not listed above. For example, route_id in
// routes.txt qualifies, but direction_id in trips.txt does not. name arrives lower-cased, while
// file_name is compared as given.
bool is_identifier_column(std::string_view file_name, std::string_view name, bool known) {
  if (!known) return false;
  const bool id_like = name == "parent_station" ||
                       (name.size() >= 3 && name.substr(name.size() - 3) == "_id");
  if (!id_like) return false;
  for (const auto& [file, column] : kNonIdentifierPairs) {
    if (file == file_name && column == name) return false;
  }
  return true;
}

}  // namespace

// The thorough and country-code settings are read once here, so every row checked with this plan
// uses the settings that were current when the plan was built.
ColumnPlan build_column_plan(std::string_view file_name, HeaderNames header) {
  ColumnPlan plan;
  plan.file_name = std::string(file_name);
  // Entry numbers and positions below are stored as uint32.
  if (header.size() > UINT32_MAX) throw std::length_error("more than 2^32 header columns");
  const TableColumnSpec* spec = column_spec_for_file(file_name);
  plan.country_code_set = current_country_code().has_value();

  // First the distinct trimmed names (views of `header`) and the entry of
  // every column; the plan of a column depends on its trimmed name alone.
  PlanColumns& columns = plan.columns;
  // Columns are grouped by their Unicode-trimmed name with case kept, which is a wider trim than
  // check_header's. For example, header "a, a ,b" gives distinct names [a, b] and entry_of_ [0, 0,
  // 1].
  boost::unordered_flat_map<std::string_view, std::uint32_t> entry_by_name;
  std::vector<std::string_view> distinct;
  columns.entry_of_.reserve(header.size());
  std::size_t name_bytes = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string_view trimmed = unicode_trim(header[i]);
    const auto [it, inserted] =
        entry_by_name.try_emplace(trimmed, static_cast<std::uint32_t>(distinct.size()));
    // A new name gets the next entry number; a repeat gets the number of its first occurrence
    // through the map.
    if (inserted) {
      distinct.push_back(trimmed);
      name_bytes += trimmed.size();
    }
    columns.entry_of_.push_back(it->second);
  }
  // The map's keys are views into header and are not needed past this point; assigning an empty
  // map also frees its memory.
  entry_by_name = {};

  // The distinct names copied once into the plan, and their entries.
  columns.names_ = std::make_unique<char[]>(std::max<std::size_t>(name_bytes, 1));
  columns.entries_.reserve(distinct.size());
  // One buffer, of at least one byte even when every name is empty, holds all distinct names. Each
  // entry's header views a slice of it, so the plan does not depend on header's storage after
  // return.
  char* at = columns.names_.get();
  std::string name;
  // Per entry: whether a check looks its name up (see below).
  std::vector<unsigned char> looked_up;
  looked_up.reserve(distinct.size());
  for (const std::string_view trimmed : distinct) {
    // memcpy is skipped for an empty name, whose data pointer may be null.
    if (!trimmed.empty()) std::memcpy(at, trimmed.data(), trimmed.size());
    PlanColumnInfo info;
    info.header = std::string_view(at, trimmed.size());
    at += trimmed.size();
    // Classification and the known test use an ASCII lower-cased copy, so Stop_Lat is classified
    // as stop_lat while info.header keeps the text as written.
    name.assign(trimmed);
    for (char& c : name) c = ascii_lower(c);
    info.known = spec != nullptr && name_in_list(spec->known, name);
    info.identifier = is_identifier_column(file_name, name, info.known);
    info.mixed_case = is_mixed_case_column(name);
    const ColumnClass cls = classify_column(name);
    info.kind = cls.kind;
    info.qualifier = cls.qualifier;
    // Storage is only looked up for Integer columns; the other kinds never read it.
    if (cls.kind == ColumnKind::Integer) info.storage = integer_storage_for_column(name);
    columns.entries_.push_back(info);
    // amount and currency are looked up by check_fare_amount even when the file does not list
    // them, so they are marked as well.
    looked_up.push_back(info.known || name_in_list(kFareAmountColumns, name));
  }

  // The last position of each name the checks look up: the known names and
  // the fare amount's two columns (looked up whatever the file's case).
  // Names of different case share a key, so each column's position is stored
  // in header order.
  std::vector<std::size_t> last(columns.entries_.size(), SIZE_MAX);
  // Each entry came from at least one column, so SIZE_MAX is always overwritten. Later columns
  // overwrite earlier ones, so each entry ends with its last position.
  for (std::size_t i = 0; i < columns.size(); ++i) last[columns.entry_of_[i]] = i;
  std::vector<std::pair<std::size_t, std::uint32_t>> positions;
  for (std::size_t e = 0; e < last.size(); ++e) {
    if (looked_up[e]) positions.emplace_back(last[e], static_cast<std::uint32_t>(e));
  }
  // Sorting by position makes the later column win when distinct entries lower-case to the same
  // key. For example, header amount,AMOUNT has two entries, and index_by_name["amount"] ends as 1.
  std::sort(positions.begin(), positions.end());
  for (const auto& [position, entry] : positions) {
    plan.index_by_name[ascii_lower(columns.entries_[entry].header)] = position;
  }
  if (spec != nullptr) {
    // Required names are matched through the lower-cased map, so a required column is found
    // whatever its case, at its last position. A required name that is absent adds nothing here.
    for (std::string_view required : spec->required) {
      const auto it = plan.index_by_name.find(required);
      if (it != plan.index_by_name.end()) plan.required_indexes.push_back(it->second);
    }
  }
  // Compared without regard to ASCII case; the result gates check_fare_amount in check_row.
  plan.is_fare_products = ascii_iequals(file_name, "fare_products.txt");
  plan.thorough = current_thorough_mode();
  return plan;
}

ColumnPlan build_column_plan(std::string_view file_name, const std::vector<std::string>& header) {
  // The plan copies the names it keeps, so header only has to outlive this call.
  return build_column_plan(file_name, HeaderNames(header));
}

// ===========================================================================
// Value grammars

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
  // The Enum and Integer checks and the redundant-fraction repair all parse through this one
  // function.
  return parse_decimal_i64(text);
}

std::optional<double> parse_float_text(std::string_view text) {
  // The record readers' float grammar, so that a value the check accepts is
  // one the reader accepts too.
  const auto value = parse_float_f64(text);
  if (!value) return std::nullopt;
  return *value;
}

bool looks_like_email(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  if (local.empty() || domain.empty()) return false;
  if (contains_unicode_white_space(local) || contains_unicode_white_space(domain)) return false;
  if (domain.find('.') == std::string_view::npos) return false;
  return domain.front() != '.' && domain.back() != '.';
}

// Splits on '-'. The first piece must be 2 or 3 ASCII letters, and each later piece 2 to 8 letters
// or digits. So en, eng and zh-Hant-TW pass, while en-, e and en-x-abc fail on an empty or
// one-character piece.
bool is_language_tag(std::string_view text) {
  std::size_t piece_index = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    const std::string_view piece =
        text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (piece_index == 0) {
      if (piece.size() < 2 || piece.size() > 3) return false;
      for (char c : piece) {
        if (!is_ascii_alpha(c)) return false;
      }
    } else {
      if (piece.size() < 2 || piece.size() > 8) return false;
      for (char c : piece) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c)) return false;
      }
    }
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
    ++piece_index;
  }
}

bool is_phone_number(std::string_view text) {
  // Accepts only digits, spaces, parentheses, plus, hyphen and dot, with at least two digits. For
  // example, +1 (23) 45 passes, while 1 and 12a fail.
  std::size_t digits = 0;
  for (char c : text) {
    if (is_ascii_digit(c)) {
      ++digits;
    } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return digits >= 2;
}

// Reports a value whose words all share one case. Traced through the code: MAIN STREET reports
// (two words of two or more units, neither mixed), Main Street does not (a mixed word), main
// reports (a sole all-lower word), MAIN does not, and 1 MAIN reports because the empty first word
// brings the count to two.
bool mixed_case_reports(std::string_view text) {
  // Walk the words (maximal runs of letters) without building a list. A
  // value that starts with a non-letter has an empty first word.
  struct Word {
    // Counts UTF-16 code units, so a supplementary-plane letter counts as two.
    std::size_t units = 0;
    bool upper = false;
    bool lower = false;
    // Cleared by any letter that is not lower case, uncased letters included.
    bool all_lower = true;
  };
  std::size_t i = 0;
  bool any_letter = false;
  bool starts_with_letter = false;
  bool first = true;
  std::size_t words = 0;
  std::size_t counted = 0;
  bool mixed = false;
  Word single{};  // the only word, when there is exactly one
  Word current{};
  bool in_word = false;

  auto finish_word = [&](const Word& w) {
    ++words;
    // Only the first word is kept; it matters only when it is the sole word.
    if (words == 1) single = w;
    // One-unit words, such as the A in "A Street", are neither counted nor tested for mixed case.
    if (w.units == 1) return;
    ++counted;
    if (w.upper && w.lower) mixed = true;
  };

  while (i < text.size()) {
    const UChar32 c = next_code_point(text, i);
    const std::int8_t cat = u_charType(c);
    const bool letter = cat == U_UPPERCASE_LETTER || cat == U_LOWERCASE_LETTER ||
                        cat == U_TITLECASE_LETTER || cat == U_MODIFIER_LETTER ||
                        cat == U_OTHER_LETTER;
    // Only the first code point decides whether the value starts with a letter.
    if (first) {
      starts_with_letter = letter;
      first = false;
    }
    if (letter) {
      any_letter = true;
      if (!in_word) {
        current = Word{};
        in_word = true;
      }
      current.units += static_cast<std::size_t>(U16_LENGTH(c));
      if (cat == U_UPPERCASE_LETTER) current.upper = true;
      if (cat == U_LOWERCASE_LETTER) {
        current.lower = true;
      } else {
        current.all_lower = false;
      }
    } else if (in_word) {
      // Any non-letter ends a word, so X-RAY is two words: X (uncounted) and RAY.
      finish_word(current);
      in_word = false;
    }
  }
  if (in_word) finish_word(current);
  // A value with no letters, such as 123, never reports.
  if (!any_letter) return false;
  if (!starts_with_letter) {
    // The empty first word counts (0 units, never mixed).
    ++counted;
    ++words;
  } else if (words == 1) {
    // With a leading letter and a single word, the rule differs: the word must be at least two
    // units and all lower case, so a single upper-case word is not reported.
    return single.units >= 2 && single.all_lower;
  }
  // Otherwise the value reports when at least two words were counted and none was mixed. A B has
  // two words but none counted, so it does not report.
  return !mixed && counted >= 2;
}

// ===========================================================================
// Fix derivations

namespace {

// Repair descriptions passed with each derivation to fix_suggestion; the flag passed alongside is
// true only for the integer and float repairs.
constexpr std::string_view kFixRedundantFraction = "Drop the redundant fractional part";
constexpr std::string_view kFixDecimalComma = "Use a decimal point instead of a comma";
constexpr std::string_view kFixDate = "Rewrite the date as YYYYMMDD";
constexpr std::string_view kFixTime = "Complete the time as HH:MM:SS";
constexpr std::string_view kFixColor = "Normalize the color to six hex digits";
constexpr std::string_view kFixUrl = "Add the https:// scheme";
constexpr std::string_view kFixMailto = "Strip the mailto: prefix or angle brackets";
constexpr std::string_view kFixWhitespace = "Trim leading and trailing whitespace";

// An empty tail is not all zeros, so 12. and 08:30. get no suggestion.
bool all_zeros(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c != '0') return false;
  }
  return true;
}


}  // namespace

// Splits at the first comma or dot, then parses the integer part and prints it back: 12.00 gives
// 12 and 7,0 gives 7. A tail of exactly three characters, such as 1.000 or 1,000, gets no
// suggestion.
std::optional<std::string> fix_redundant_fraction(std::string_view u) {
  const std::size_t sep = u.find_first_of(",.");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view before = u.substr(0, sep);
  const std::string_view after = u.substr(sep + 1);
  if (before.empty() || !is_signed_decimal_text(before)) return std::nullopt;
  if (after.empty() || count_scalar_values(after) == 3 || !all_zeros(after)) return std::nullopt;
  const auto value = parse_integer_text(before);
  if (!value) return std::nullopt;
  std::string candidate = fmt::format("{}", *value);
  // The candidate must differ from the input and parse as an integer itself.
  if (candidate == u || !parse_integer_text(candidate)) return std::nullopt;
  return candidate;
}

// Only the first comma is replaced, so 3,5 becomes 3.5. A three-digit tail such as 1,000 is left
// alone, and the result must parse as a finite float.
std::optional<std::string> fix_decimal_comma(std::string_view u) {
  const std::size_t sep = u.find(',');
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view before = u.substr(0, sep);
  const std::string_view after = u.substr(sep + 1);
  if (before.empty() || !is_signed_decimal_text(before)) return std::nullopt;
  if (after.empty() || count_scalar_values(after) == 3 || !is_ascii_digits(after)) {
    return std::nullopt;
  }
  std::string candidate = fmt::format("{}.{}", before, after);
  if (candidate == u) return std::nullopt;
  const auto value = parse_float_text(candidate);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return candidate;
}

// Takes three pieces split on dot, hyphen or slash, each Unicode-trimmed: a four-digit year first,
// then two pieces of at most two digits. Each of those is padded on the left with 0 to two digits,
// giving YYYYMMDD.
std::optional<std::string> fix_date_rewrite(std::string_view u) {
  std::string_view pieces[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = u.find_first_of(".-/", start);
    const std::string_view piece = unicode_trim(
        u.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    // A fourth piece ends the attempt.
    if (count == 3) return std::nullopt;
    pieces[count++] = piece;
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  if (count != 3) return std::nullopt;
  if (pieces[0].size() != 4 || !is_ascii_digits(pieces[0])) return std::nullopt;
  for (int k = 1; k < 3; ++k) {
    if (pieces[k].size() > 2) return std::nullopt;
    for (char c : pieces[k]) {
      if (!is_ascii_digit(c)) return std::nullopt;
    }
  }
  std::string candidate(pieces[0]);
  for (int k = 1; k < 3; ++k) {
    candidate.append(2 - pieces[k].size(), '0');
    candidate.append(pieces[k]);
  }
  // parse_gtfs_date decides whether the padded result is valid; an empty piece pads to 00 and is
  // left to that test.
  if (candidate == u || !parse_gtfs_date(candidate).ok()) return std::nullopt;
  return candidate;
}

// A fractional part made only of zeros is dropped, and a missing seconds part is added. So 08:30
// becomes 08:30:00 and 08:30:00.000 becomes 08:30:00, provided parse_gtfs_time accepts the result.
std::optional<std::string> fix_time_completion(std::string_view u) {
  std::string_view base = u;
  const std::size_t dot = u.find('.');
  if (dot != std::string_view::npos) {
    if (!all_zeros(u.substr(dot + 1))) return std::nullopt;
    base = u.substr(0, dot);
  }
  std::size_t colons = 0;
  for (char c : base) colons += c == ':';
  std::string candidate;
  if (colons == 1) {
    candidate = fmt::format("{}:00", base);
  } else if (colons == 2) {
    candidate = std::string(base);
  } else {
    return std::nullopt;
  }
  if (candidate == u || !parse_gtfs_time(candidate).ok()) return std::nullopt;
  return candidate;
}

// Strips one leading # and then a 0x or 0X prefix. Three hex digits are each doubled and six are
// kept as they are: #f0a becomes ff00aa, and 0x1A2B3C becomes 1A2B3C.
std::optional<std::string> fix_color(std::string_view u) {
  std::string_view rest = u;
  if (!rest.empty() && rest[0] == '#') rest.remove_prefix(1);
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    rest.remove_prefix(2);
  }
  for (char c : rest) {
    if (!is_ascii_hex_digit(c)) return std::nullopt;
  }
  std::string candidate;
  if (rest.size() == 3) {
    for (char c : rest) candidate.append(2, c);
  } else if (rest.size() == 6) {
    candidate = std::string(rest);
  } else {
    return std::nullopt;
  }
  // The candidate must differ from the input and pass parse_gtfs_color.
  if (candidate == u || !parse_gtfs_color(candidate).ok()) return std::nullopt;
  return candidate;
}

std::optional<std::string> fix_mailto(std::string_view u) {
  std::string_view rest = u;
  if (rest.size() > 1 && rest.front() == '<' && rest.back() == '>') {
    rest = rest.substr(1, rest.size() - 2);
  }
  if (rest.size() >= 7 && ascii_iequals(rest.substr(0, 7), "mailto:")) {
    rest.remove_prefix(7);
  }
  rest = unicode_trim(rest);
  // The result must differ from the input and pass looks_like_email.
  if (rest == u || !looks_like_email(rest)) return std::nullopt;
  return std::string(rest);
}

// ===========================================================================
// Typed checks

ValidationNotice notice_invalid_integer(std::string_view file_name, std::string_view field_name,
                                        std::uint64_t csv_row, std::string_view value) {
  // The suggestion is derived from the Unicode-trimmed value, while the notice shows the value as
  // it was passed.
  const std::string_view u = unicode_trim(value);
  return make_notice(InvalidValue<kInvalidInteger>{
      .row = csv_row,
      .field = field_name,
      .field_value = value,
      .file = file_name,
      .fix = {fix_suggestion(kFixRedundantFraction, true, file_name, csv_row, field_name, u,
                             fix_redundant_fraction(u))}});
}

namespace {

// Labels the range for number_out_of_range. Float, Decimal or RangedFloat with no range, and all
// non-numeric kinds get an empty label. An Unbounded integer can only fail integer_fits_storage,
// so it is labelled with the 32-bit signed range.
std::string_view range_label(ColumnKind kind, RangeKind range) {
  switch (kind) {
    case ColumnKind::Integer:
      switch (range) {
        case RangeKind::Positive: return "positive integer";
        case RangeKind::NonNegative: return "non-negative integer";
        case RangeKind::NonZero: return "non-zero integer";
        case RangeKind::Unbounded: return "integer within [-2147483648, 2147483647]";
      }
      break;
    case ColumnKind::Decimal:
      switch (range) {
        case RangeKind::Positive: return "positive decimal";
        case RangeKind::NonNegative: return "non-negative decimal";
        case RangeKind::NonZero: return "non-zero decimal";
        case RangeKind::Unbounded: break;
      }
      break;
    case ColumnKind::RangedFloat:
      switch (range) {
        case RangeKind::Positive: return "positive float";
        case RangeKind::NonNegative: return "non-negative float";
        case RangeKind::NonZero: return "non-zero float";
        case RangeKind::Unbounded: break;
      }
      break;
    // Latitude and longitude ignore the qualifier.
    case ColumnKind::Latitude: return "latitude within [-90, 90]";
    case ColumnKind::Longitude: return "longitude within [-180, 180]";
    default: break;
  }
  return {};
}

template <class T>
bool range_fails(RangeKind range, T v) {
  // For example, under NonNegative, -1 fails and 0 passes; under Positive, 0 fails as well.
  switch (range) {
    case RangeKind::Positive: return v <= 0;
    case RangeKind::NonNegative: return v < 0;
    case RangeKind::NonZero: return v == 0;
    case RangeKind::Unbounded: return false;
  }
  return false;
}

template <class T>
ValidationNotice out_of_range_notice(const ColumnPlan& plan, const PlanColumnInfo& column,
                                     std::uint64_t csv_row, std::string_view label, T value) {
  return make_notice(NumberOutOfRange<T>{.row = csv_row,
                                         .field = column.header,
                                         .field_type = label,
                                         .field_value = value,
                                         .file = plan.file_name});
}

// The notice of a value that fails its column's type; `repair` gives the
// fix from the Unicode-trimmed value, when the kind has one.
template <const NoticeKindInfo& Info>
ValidationNotice invalid_value(const ColumnPlan& plan, const PlanColumnInfo& column,
                               std::uint64_t csv_row, std::string_view value,
                               std::string_view repair = {},
                               std::optional<std::string> (*fix)(std::string_view) = nullptr,
                               bool flag = false) {
  // No suggestion is derived when no derivation is given, as for timezone, language, currency and
  // phone values.
  std::optional<FixSuggestion> suggestion;
  if (fix != nullptr) {
    const std::string_view u = unicode_trim(value);
    // The repair text and the derived candidate, if any, go to fix_suggestion together with the
    // trimmed value.
    suggestion = fix_suggestion(repair, flag, plan.file_name, csv_row, column.header, u, fix(u));
  }
  return make_notice(InvalidValue<Info>{.row = csv_row,
                                        .field = column.header,
                                        .field_value = value,
                                        .file = plan.file_name,
                                        .fix = std::move(suggestion)});
}

// Declared here and defined after check_typed_value.
bool integer_fits_storage(std::optional<IntegerStorage> storage, std::string_view text,
                          std::int64_t v);

}  // namespace

// Checks one non-empty field against its column's kind; check_row passes the value after
// trim_control_and_space. Each kind adds at most one notice: invalid text, an unexpected enum
// value, or an out-of-range number, with a repair suggestion for the kinds that have a derivation.
void check_typed_value(const ColumnPlan& plan, const PlanColumnInfo& column, std::uint64_t csv_row,
                       std::string_view value, std::vector<ValidationNotice>& out) {
  switch (column.kind) {
    case ColumnKind::Text:
      return;
    case ColumnKind::Enum: {
      // An enum value that is not an integer reports invalid_integer with the redundant-fraction
      // repair, so 1.0 suggests 1.
      const auto v = parse_integer_text(value);
      if (!v) {
        out.push_back(notice_invalid_integer(plan.file_name, column.header, csv_row, value));
        return;
      }
      // Allowed values pass. A parsed but unlisted value, any negative one included, is only a
      // warning.
      if (enum_value_allowed(static_cast<EnumKind>(column.qualifier), *v)) return;
      out.push_back(make_notice(UnexpectedEnumValue{
          .row = csv_row, .field = column.header, .field_value = *v, .file = plan.file_name}));
      return;
    }
    case ColumnKind::Integer: {
      const auto v = parse_integer_text(value);
      if (!v) {
        out.push_back(notice_invalid_integer(plan.file_name, column.header, csv_row, value));
        return;
      }
      const auto range = static_cast<RangeKind>(column.qualifier);
      // A value outside its storage is reported as out of range. For example, in a U32 column,
      // 4294967296 passes NonNegative but exceeds the unsigned maximum, so it is reported.
      if (!range_fails(range, *v) && integer_fits_storage(column.storage, value, *v)) {
        return;
      }
      out.push_back(out_of_range_notice(plan, column, csv_row,
                                        range_label(ColumnKind::Integer, range), *v));
      return;
    }
    case ColumnKind::Latitude:
    case ColumnKind::Longitude:
    case ColumnKind::Decimal:
    case ColumnKind::RangedFloat:
    case ColumnKind::Float: {
      const auto v = parse_float_text(value);
      if (!v) {
        // Unparseable floats get the decimal-comma repair.
        out.push_back(invalid_value<kInvalidFloat>(plan, column, csv_row, value,
                                                   kFixDecimalComma, fix_decimal_comma, true));
        return;
      }
      bool fails = false;
      if (column.kind == ColumnKind::Latitude) {
        // Written as a negated <= so that a NaN fails as well.
        fails = !(std::fabs(*v) <= 90.0);
      } else if (column.kind == ColumnKind::Longitude) {
        fails = !(std::fabs(*v) <= 180.0);
      } else if (column.kind != ColumnKind::Float) {
        // Float columns have no range; Decimal and RangedFloat use their qualifier.
        fails = range_fails(static_cast<RangeKind>(column.qualifier), *v);
      }
      if (!fails) return;
      out.push_back(out_of_range_notice(
          plan, column, csv_row,
          range_label(column.kind, static_cast<RangeKind>(column.qualifier)), *v));
      return;
    }
    case ColumnKind::Date: {
      if (parse_gtfs_date(value).ok()) return;
      out.push_back(invalid_value<kInvalidDate>(plan, column, csv_row, value, kFixDate,
                                                fix_date_rewrite));
      return;
    }
    case ColumnKind::Time: {
      if (parse_gtfs_time(value).ok()) return;
      out.push_back(invalid_value<kInvalidTime>(plan, column, csv_row, value, kFixTime,
                                                fix_time_completion));
      return;
    }
    case ColumnKind::Color: {
      if (parse_gtfs_color(value).ok()) return;
      out.push_back(
          invalid_value<kInvalidColor>(plan, column, csv_row, value, kFixColor, fix_color));
      return;
    }
    case ColumnKind::Timezone:
      // Exact membership, case included.
      if (valid_timezone_set().contains(value)) return;
      out.push_back(invalid_value<kInvalidTimezone>(plan, column, csv_row, value));
      return;
    case ColumnKind::LanguageCode:
      // Language tags are only checked in thorough mode.
      if (!plan.thorough || is_language_tag(value)) return;
      out.push_back(invalid_value<kInvalidLanguageCode>(plan, column, csv_row, value));
      return;
    case ColumnKind::CurrencyCode:
      if (currency_code_set().contains(value)) return;
      out.push_back(invalid_value<kInvalidCurrency>(plan, column, csv_row, value));
      return;
    case ColumnKind::Url: {
      if (url_parses(value)) return;
      out.push_back(
          invalid_value<kInvalidUrl>(plan, column, csv_row, value, kFixUrl, suggest_url_fix));
      return;
    }
    case ColumnKind::Email: {
      if (looks_like_email(value)) return;
      out.push_back(
          invalid_value<kInvalidEmail>(plan, column, csv_row, value, kFixMailto, fix_mailto));
      return;
    }
    case ColumnKind::Phone:
      // Phone numbers are only checked when a country code was set at the time the plan was built.
      if (!plan.country_code_set || is_phone_number(value)) return;
      out.push_back(invalid_value<kInvalidPhoneNumber>(plan, column, csv_row, value));
      return;
  }
}

namespace {

// `text` is the integer text that `v` was read from.
bool integer_fits_storage(std::optional<IntegerStorage> storage, std::string_view text,
                          std::int64_t v) {
  // No storage means no extra limit.
  if (!storage) return true;
  if (*storage == IntegerStorage::U32) {
    // The unsigned reader takes no minus sign at all, so "-0" does not fit
    // either.
    return text.front() != '-' &&
           v <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
  }
  // For I32, v already fits in int64, so only the 32-bit signed bounds apply.
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// ===========================================================================
// Per-row checks

namespace {

// Currency codes whose amounts take no decimals. The next two lists take three and four decimals,
// and every other code takes two.
constexpr std::string_view kZeroDecimalCurrencies[] = {
    "ADP", "AFN", "ALL", "BIF", "BYR", "CLP", "DJF", "ESP", "GNF", "IQD", "IRR",
    "ISK", "ITL", "JPY", "KMF", "KPW", "KRW", "LAK", "LBP", "LUF", "MGA", "MGF",
    "MMK", "MRO", "PYG", "RSD", "RWF", "SLL", "SOS", "STD", "SYP", "TMM", "TRL",
    "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF", "YER", "ZMK", "ZWD"};
constexpr std::string_view kThreeDecimalCurrencies[] = {"BHD", "JOD", "KWD", "LYD", "OMR", "TND"};
constexpr std::string_view kFourDecimalCurrencies[] = {"CLF", "UYW"};

std::size_t expected_decimals(std::string_view currency) {
  if (name_in_list(kZeroDecimalCurrencies, currency)) return 0;
  if (name_in_list(kThreeDecimalCurrencies, currency)) return 3;
  if (name_in_list(kFourDecimalCurrencies, currency)) return 4;
  return 2;
}

// Finds the last position of a lower-cased name; returns nullopt when the header has no such
// column in any case.
std::optional<std::size_t> plan_index(const ColumnPlan& plan, std::string_view name) {
  const auto it = plan.index_by_name.find(name);
  if (it == plan.index_by_name.end()) return std::nullopt;
  return it->second;
}

// A list of field views seen through the record interface.
struct FieldSpan {
  // Adapts a span of views to the size()/field(i) interface that check_row expects of a record.
  std::span<const std::string_view> fields;
  std::size_t size() const noexcept { return fields.size(); }
  std::string_view field(std::size_t i) const noexcept { return fields[i]; }
};

template <class Record>
void check_fare_amount(const ColumnPlan& plan, const Record& record, std::uint64_t csv_row,
                       std::vector<ValidationNotice>& out) {
  // Both names are present whenever the header has them, because build_column_plan always marks
  // them for lookup.
  const auto amount_index = plan_index(plan, kFareAmountColumns[0]);
  const auto currency_index = plan_index(plan, kFareAmountColumns[1]);
  if (!amount_index || !currency_index) return;
  if (*amount_index >= record.size() || *currency_index >= record.size()) return;
  const std::string_view amount = unicode_trim(record.field(*amount_index));
  const std::string_view currency = unicode_trim(record.field(*currency_index));
  // An empty amount or currency gets no notice here.
  if (amount.empty() || currency.empty()) return;

  std::string_view number = unicode_trim(amount);
  // One + and then one - are removed; the digits left after them decide the count of decimals.
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  if (!number.empty() && number[0] == '-') number.remove_prefix(1);
  const std::size_t dot = number.find('.');
  const std::string_view integer_part = number.substr(0, dot);
  // A non-numeric amount is skipped here.
  if (!is_ascii_digits(integer_part)) return;
  std::size_t decimals = 0;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = number.substr(dot + 1);
    if (!is_ascii_digits(fraction)) return;  // also rejects a second "."
    decimals = fraction.size();
  }
  // An amount with more than 255 decimals gets no notice.
  if (decimals > 255) return;
  // An unlisted currency gets no notice here.
  if (!currency_code_set().contains(currency)) return;
  // For example, 1.5 in USD has 1 decimal against 2 and is reported, 100 in JPY has 0 and passes,
  // and 100 in USD is reported.
  if (decimals == expected_decimals(currency)) return;

  out.push_back(make_notice(InvalidCurrencyAmount{.row = csv_row,
                                                 .currency_code = currency,
                                                 .field = "amount",
                                                 .field_value = amount,
                                                 .file = plan.file_name}));
}

// Both run once per field of every row: plain scans, no library call per
// byte.
bool contains_line_break(std::string_view v) {
  // Tests the raw bytes for LF or CR.
  for (const char c : v) {
    if (c == '\n' || c == '\r') return true;
  }
  return false;
}

bool contains_replacement_character(std::string_view v) {
  // U+FFFD is EF BF BD in UTF-8.
  for (std::size_t i = 0; i + 3 <= v.size(); ++i) {
    if (v[i] == '\xEF' && v[i + 1] == '\xBF' && v[i + 2] == '\xBD') return true;
  }
  return false;
}

bool has_non_printable_ascii(std::string_view v) {
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    // Every byte of a multi-byte UTF-8 character is above 0x7E, so any non-ASCII text trips this
    // test.
    if (b < 0x20 || b > 0x7E) return true;
  }
  return false;
}

// Shared by check_row and the check_required_* helpers, so every missing-field notice has the same
// shape.
ValidationNotice missing_required_field(std::string_view file_name, std::string_view field_name,
                                        std::uint64_t csv_row) {
  return make_notice(MissingRequiredField{.row = csv_row, .field = field_name, .file = file_name});
}

template <const NoticeKindInfo& Info>
ValidationNotice case_notice(const ColumnPlan& plan, const PlanColumnInfo& column,
                             std::uint64_t csv_row, std::string_view value) {
  return make_notice(CaseRecommended<Info>{
      .row = csv_row, .field = column.header, .field_value = value, .file = plan.file_name});
}

template <const NoticeKindInfo& Info>
ValidationNotice raw_value(const ColumnPlan& plan, const PlanColumnInfo& column,
                           std::uint64_t csv_row, std::string_view value) {
  return make_notice(RawValueNotice<Info>{.csv_row_number = csv_row,
                                          .field_name = column.header,
                                          .field_value = value,
                                          .filename = plan.file_name});
}

// Runs all checks of one data row in order: row count, empty row, row length, required fields,
// fare amount, then the per-field checks. Each of the first three can end the row early.
template <class Record>
std::vector<ValidationNotice> check_row(const ColumnPlan& plan, const Record& record,
                                        std::uint64_t csv_row) {
  std::vector<ValidationNotice> out;

  // Above one billion rows, only this notice is produced for the row.
  if (csv_row > 1'000'000'000ULL) {
    out.push_back(make_notice(TooManyRows{.filename = plan.file_name, .row_number = csv_row}));
    return out;
  }

  bool empty_row = true;
  for (std::size_t i = 0; i < record.size(); ++i) {
    // The empty-row test uses the wider Unicode trim, so a row of no-break spaces counts as empty.
    if (!unicode_trim(record.field(i)).empty()) {
      empty_row = false;
      break;
    }
  }
  // An empty row skips every other check, whether or not thorough mode reports it.
  if (empty_row) {
    if (plan.thorough) {
      out.push_back(make_notice(EmptyRow{.csv_row_number = csv_row, .filename = plan.file_name}));
    }
    return out;
  }

  // A length mismatch stops the row here, which also lets the loop below index plan.columns by
  // field position.
  if (record.size() != plan.columns.size()) {
    out.push_back(make_notice(InvalidRowLength{.csv_row_number = csv_row,
                                               .filename = plan.file_name,
                                               .header_count = plan.columns.size(),
                                               .row_length = record.size()}));
    return out;
  }

  // Uses the narrow control-and-space trim, so a required field holding only a no-break space is
  // not missing.
  for (std::size_t index : plan.required_indexes) {
    if (index < record.size() && trim_control_and_space(record.field(index)).empty()) {
      out.push_back(missing_required_field(plan.file_name, plan.columns[index].header, csv_row));
    }
  }

  if (plan.is_fare_products) check_fare_amount(plan, record, csv_row, out);

  // Held back until the row's other notices are known.
  std::vector<ValidationNotice> mixed_case;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const PlanColumnInfo& column = plan.columns[i];
    const std::string_view v = record.field(i);
    // The raw-value scans run only on known columns and see the untrimmed field.
    if (column.known) {
      if (contains_line_break(v)) {
        out.push_back(raw_value<kNewLineInValue>(plan, column, csv_row, v));
      }
      if (contains_replacement_character(v)) {
        out.push_back(raw_value<kInvalidCharacter>(plan, column, csv_row, v));
      }
    }
    const std::string_view t = trim_control_and_space(v);
    // Leading or trailing bytes up to U+0020 in a known column give a warning, with the trimmed
    // text as the suggested repair.
    if (column.known && t.size() < v.size()) {
      out.push_back(make_notice(LeadingOrTrailingWhitespaces{
          .filename = plan.file_name,
          .csv_row_number = csv_row,
          .field_name = column.header,
          .field_value = v,
          .fix = {part_fix_suggestion(kFixWhitespace, false, plan.file_name, csv_row,
                                      column.header, v, t)}}));
    }
    // An empty field gets no further checks; a required one was already reported above.
    if (t.empty()) continue;
    // Identifier values must be printable ASCII once trimmed.
    if (column.identifier && has_non_printable_ascii(t)) {
      out.push_back(make_notice(NonAsciiOrNonPrintableChar{.column_name = column.header,
                                                           .csv_row_number = csv_row,
                                                           .field_value = t,
                                                           .filename = plan.file_name}));
    }
    if (column.mixed_case && mixed_case_reports(t)) {
      // The wording comes from testing the header as written, not the lower-cased name that set
      // column.mixed_case.
      if (is_mixed_case_column(column.header)) {
        mixed_case.push_back(case_notice<kMixedCaseRecommended>(plan, column, csv_row, t));
      } else {
        mixed_case.push_back(case_notice<kLowerCaseRecommended>(plan, column, csv_row, t));
      }
    }
    // Typed checks see the trimmed value.
    check_typed_value(plan, column, csv_row, t, out);
  }

  // Any error in the row, from any column, drops every mixed-case notice; warnings do not.
  if (!mixed_case.empty() && !has_error(out)) {
    for (ValidationNotice& n : mixed_case) out.push_back(std::move(n));
  }
  return out;
}

}  // namespace

std::vector<ValidationNotice> check_row_fields(const ColumnPlan& plan, const CsvRecordView& record,
                                               std::uint64_t csv_row) {
  // Both overloads run the same template; this one reads fields through the CSV record view.
  return check_row(plan, record, csv_row);
}

std::vector<ValidationNotice> check_row_fields(const ColumnPlan& plan,
                                               std::span<const std::string_view> record,
                                               std::uint64_t csv_row) {
  // Wraps the span in FieldSpan so the template can read it.
  return check_row(plan, FieldSpan{record}, csv_row);
}

void check_required_id(NoticeContainer& notices, std::string_view file_name,
                       std::string_view field_name, StringId id, std::uint64_t csv_row) {
  // A StringId of 0 is taken as an absent value and reported as a missing field.
  if (id != 0) return;
  push_notice(notices, missing_required_field(file_name, field_name, csv_row));
}

void check_required_text(NoticeContainer& notices, std::string_view file_name,
                         std::string_view field_name, std::string_view value,
                         std::uint64_t csv_row) {
  // Emptiness is judged after the full Unicode trim, which is wider than the trim in check_row's
  // required-field test.
  if (!unicode_trim(value).empty()) return;
  push_notice(notices, missing_required_field(file_name, field_name, csv_row));
}

}  // namespace orvel
