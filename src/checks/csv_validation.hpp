// Checks between the CSV tokenizer and the record readers: row errors and the
// "csv_parsing_failed" notice, the header checks, the column plan and the
// per-field checks of every data row.
//
// The per-row checks run on every field of every row on the worker threads:
// they are reentrant, touch no shared mutable state apart from the lazy code
// sets, and allocate nothing for a row that draws no notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "checks/column_specs.hpp"
#include "input/csv_reader.hpp"
#include "input/csv_tokenizer_error.hpp"
#include "model/record_reader.hpp"
#include "util/narrow_index.hpp"
#include "model/string_id.hpp"
#include "notice/notice.hpp"
#include "notice/notice_container.hpp"

namespace orvel {

// ---------------------------------------------------------------------------
// Row errors

// One failure to read or decode a row of a CSV table.
struct CsvRowError {
  std::optional<std::uint64_t> row;           // CSV row number / reader line, from 1
  std::optional<std::uint64_t> char_index;    // byte offset of the record (read errors)
  std::optional<std::uint64_t> column_index;  // 0-based field index the error names
  std::optional<std::uint64_t> line_index;    // same value as `row`
  std::string file_name;
  std::string message;
  std::optional<std::string> field_name;      // header name at column_index, trimmed
  std::optional<std::string> parsed_content;  // reader's record index in decimal
};

// The header a row-error builder takes its field names from: a text record,
// a list of names, or none.
class HeaderNames {
 public:
  HeaderNames() = default;
  HeaderNames(std::nullopt_t) {}
  HeaderNames(const CsvRecordView& record) : record_(record), form_(Form::Record) {}
  HeaderNames(const CsvTextRecord& record) : HeaderNames(record.view()) {}
  HeaderNames(std::span<const std::string> names) : names_(names), form_(Form::Names) {}
  HeaderNames(const std::vector<std::string>& names) : names_(names), form_(Form::Names) {}
  HeaderNames(std::span<const std::string_view> views) : views_(views), form_(Form::Views) {}
  HeaderNames(const HeaderTexts& texts) : texts_(&texts), form_(Form::Texts) {}

  std::size_t size() const noexcept {
    switch (form_) {
      case Form::Record: return record_.size();
      case Form::Views: return views_.size();
      case Form::Texts: return texts_->size();
      case Form::Names: break;
    }
    return names_.size();
  }
  std::string_view operator[](std::size_t i) const noexcept {
    switch (form_) {
      case Form::Record: return record_.field(i);
      case Form::Views: return views_[i];
      case Form::Texts: return (*texts_)[i];
      case Form::Names: break;
    }
    return names_[i];
  }

 private:
  enum class Form : std::uint8_t { Names, Record, Views, Texts };
  CsvRecordView record_{};
  std::span<const std::string> names_{};
  std::span<const std::string_view> views_{};
  const HeaderTexts* texts_ = nullptr;
  Form form_ = Form::Names;
};

CsvRowError row_error_from_record_error(std::string_view file_name, HeaderNames header,
                                        std::uint64_t csv_row, RecordReadError error);
CsvRowError row_error_from_read_error(std::string_view file_name, HeaderNames header,
                                      CsvTokenizerError error);
CsvRowError row_error_from_read_error(std::string_view file_name, HeaderNames header,
                                      RecordReadError error);
// `io_message` is the display text of the I/O error.
CsvRowError row_error_from_io_error(std::string_view file_name, std::string_view io_message);

// "csv error in {file}[ at row {row}][ field {field}]: {message}"
std::string fmt_csv_row_error(const CsvRowError& error);

// The "csv_parsing_failed" notice of a row error (no location, six context
// keys).
ValidationNotice notice_csv_parsing_failed(const CsvRowError& error);

// ---------------------------------------------------------------------------
// Header checks

// Pushes "empty_column_name", "duplicated_column", "unknown_column",
// "missing_required_column" and (thorough mode only) "missing_recommended_column".
// `header` holds the raw header names in header order. Keeps one entry per
// distinct non-empty name and copies no name.
void check_header(std::string_view file_name, HeaderNames header, NoticeContainer& notices);

// ---------------------------------------------------------------------------
// Column plan

struct ColumnPlan;

struct PlanColumnInfo {
  std::string_view header;  // raw header name, Unicode-trimmed, case kept
  ColumnKind kind = ColumnKind::Text;
  std::uint8_t qualifier = 0;  // RangeKind or EnumKind, see ColumnClass
  bool known = false;
  bool identifier = false;
  bool mixed_case = false;
  // Integer columns: the storage type of the record field, which a value
  // must also fit.
  std::optional<IntegerStorage> storage;
};

// Transparent hashing so that the plan's map is searched with string views.
struct ColumnNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
struct ColumnNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// The columns of a plan in header order. Columns of one trimmed name share
// one entry (their plan depends on the name alone), so that a header of
// millions of empty or repeated names costs four bytes a column.
class PlanColumns {
 public:
  std::size_t size() const noexcept { return entry_of_.size(); }
  bool empty() const noexcept { return entry_of_.empty(); }
  const PlanColumnInfo& operator[](std::size_t i) const noexcept { return entries_[entry_of_[i]]; }

 private:
  friend ColumnPlan build_column_plan(std::string_view file_name, HeaderNames header);
  // The distinct entries; their `header` views point into `names_`.
  std::vector<PlanColumnInfo> entries_;
  // The entry of each column: a byte a column while there are at most 256
  // distinct names, so that a header of millions of repeated or empty names
  // costs a byte a column.
  NarrowIndex entry_of_;
  std::unique_ptr<char[]> names_;
};

struct ColumnPlan {
  ColumnPlan() = default;
  // The columns' names live in the plan: a plan moves, never copies.
  ColumnPlan(ColumnPlan&&) noexcept = default;
  ColumnPlan& operator=(ColumnPlan&&) noexcept = default;
  ColumnPlan(const ColumnPlan&) = delete;
  ColumnPlan& operator=(const ColumnPlan&) = delete;

  std::string file_name;
  PlanColumns columns;
  std::vector<std::size_t> required_indexes;
  // Normalised name of a column of the file's known vocabulary -> position
  // of its last occurrence (the names the checks look up are all known).
  boost::unordered_flat_map<std::string, std::size_t, ColumnNameHash, ColumnNameEqual> index_by_name;
  bool country_code_set = false;
  bool is_fare_products = false;
  bool thorough = false;
};

// Builds the plan of a table from its raw header names; reads the calling
// thread's country code and thorough switch once.
ColumnPlan build_column_plan(std::string_view file_name, HeaderNames header);
ColumnPlan build_column_plan(std::string_view file_name, const std::vector<std::string>& header);

// ---------------------------------------------------------------------------
// Per-field checks

// Checks one data row (fields untrimmed, valid UTF-8) and returns its notices.
std::vector<ValidationNotice> check_row_fields(const ColumnPlan& plan, const CsvRecordView& record,
                                               std::uint64_t csv_row);
std::vector<ValidationNotice> check_row_fields(const ColumnPlan& plan,
                                               std::span<const std::string_view> record,
                                               std::uint64_t csv_row);

// Push "missing_required_field" when the id is 0 / the text is blank.
void check_required_id(NoticeContainer& notices, std::string_view file_name,
                       std::string_view field_name, StringId id, std::uint64_t csv_row);
void check_required_text(NoticeContainer& notices, std::string_view file_name,
                         std::string_view field_name, std::string_view value,
                         std::uint64_t csv_row);

// The typed check of one non-empty, control-and-space-trimmed field value;
// appends at most one notice.
void check_typed_value(const ColumnPlan& plan, const PlanColumnInfo& column, std::uint64_t csv_row,
                       std::string_view value, std::vector<ValidationNotice>& out);

// "invalid_integer" with its redundant-fraction fix.
ValidationNotice notice_invalid_integer(std::string_view file_name, std::string_view field_name,
                                        std::uint64_t csv_row, std::string_view value);

// ---- value grammars and tests used by the checks (exposed for tests)

// Optional "+"/"-", then ASCII digits, fitting signed 64-bit.
std::optional<std::int64_t> parse_integer_text(std::string_view text);
// Decimal float syntax or inf/infinity/nan in any case; overflow gives
// +-infinity and underflow +-0.
std::optional<double> parse_float_text(std::string_view text);
bool looks_like_email(std::string_view text);
bool is_language_tag(std::string_view text);
bool is_phone_number(std::string_view text);
// True when a name-like value should be reported as not using mixed case.
bool mixed_case_reports(std::string_view text);

// Fix derivations; each gets U (the value Unicode-trimmed) and returns the
// replacement when one applies.
std::optional<std::string> fix_redundant_fraction(std::string_view u);
std::optional<std::string> fix_decimal_comma(std::string_view u);
std::optional<std::string> fix_date_rewrite(std::string_view u);
std::optional<std::string> fix_time_completion(std::string_view u);
std::optional<std::string> fix_color(std::string_view u);
std::optional<std::string> fix_mailto(std::string_view u);

}  // namespace orvel
