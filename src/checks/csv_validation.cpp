#include "checks/csv_validation.hpp"

#include <cmath>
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
#include "notice/validation_context.hpp"
#include "util/ascii.hpp"
#include "util/integer_text.hpp"
#include "util/utf8.hpp"

namespace orvel {

namespace {

constexpr std::string_view kFilename = "filename";
constexpr std::string_view kCsvRowNumber = "csvRowNumber";
constexpr std::string_view kFieldName = "fieldName";
constexpr std::string_view kFieldValue = "fieldValue";

void set_field_order(ValidationNotice& n, std::initializer_list<std::string_view> keys) {
  n.field_order.clear();
  for (std::string_view k : keys) n.field_order.emplace_back(k);
}

void locate(ValidationNotice& n, std::string_view file, std::uint64_t row, std::string_view field) {
  set_notice_location(n, file, field, row);
}

bool has_error(const std::vector<ValidationNotice>& notices) {
  for (const ValidationNotice& n : notices) {
    if (n.severity == NoticeSeverity::Error) return true;
  }
  return false;
}

// Decodes the character at `i` of UTF-8 text and advances `i` past it; an
// ill-formed byte reads as U+FFFD (which is neither a letter nor white
// space).
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  std::size_t length = 1;
  const char32_t c = decode_utf8_char(s.substr(i), length);
  i += length;
  return static_cast<UChar32>(c);
}

bool contains_unicode_white_space(std::string_view s) {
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

void set_field_from_header(CsvRowError& out, HeaderNames header, std::uint64_t index) {
  out.column_index = index;
  if (index < header.size()) {
    out.field_name.emplace(unicode_trim(header[static_cast<std::size_t>(index)]));
  }
}

void set_position(CsvRowError& out, std::uint64_t byte, std::uint64_t line, std::uint64_t record) {
  out.row = line;
  out.line_index = line;
  out.char_index = byte;
  out.parsed_content = fmt::format("{}", record);
}

}  // namespace

CsvRowError row_error_from_record_error(std::string_view file_name, HeaderNames header,
                                        std::uint64_t csv_row, RecordReadError error) {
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
  if (error.kind == CsvTokenizerErrorKind::Deserialize && error.record_error) {
    return row_error_from_read_error(file_name, header, std::move(*error.record_error));
  }
  CsvRowError out;
  out.file_name = std::string(file_name);
  if (error.kind == CsvTokenizerErrorKind::InvalidUtf8 ||
      error.kind == CsvTokenizerErrorKind::UnequalLengths) {
    if (error.position) {
      set_position(out, error.position->byte, error.position->line, error.position->record);
    }
  }
  if (error.kind == CsvTokenizerErrorKind::InvalidUtf8) {
    set_field_from_header(out, header, error.field_index);
  }
  out.message = fmt_csv_tokenizer_error(error);
  return out;
}

CsvRowError row_error_from_io_error(std::string_view file_name, std::string_view io_message) {
  CsvRowError out;
  out.file_name = std::string(file_name);
  out.message = std::string(io_message);
  return out;
}

std::string fmt_csv_row_error(const CsvRowError& error) {
  std::string out = fmt::format("csv error in {}", error.file_name);
  if (error.row) out += fmt::format(" at row {}", *error.row);
  if (error.field_name) out += fmt::format(" field {}", *error.field_name);
  out += fmt::format(": {}", error.message);
  return out;
}

ValidationNotice notice_csv_parsing_failed(const CsvRowError& error) {
  ValidationNotice n = new_notice("csv_parsing_failed", NoticeSeverity::Error, error.message);
  insert_context_u64(n, "charIndex", error.char_index.value_or(0));
  insert_context_u64(n, "columnIndex", error.column_index.value_or(0));
  insert_context_str(n, kFilename, error.file_name);
  insert_context_u64(n, "lineIndex", error.line_index.value_or(0));
  insert_context_str(n, "message", error.message);
  insert_context_str(n, "parsedContent", error.parsed_content ? *error.parsed_content : "");
  return n;
}

// ===========================================================================
// Header checks

void check_header(std::string_view file_name, std::span<const std::string> header,
                  NoticeContainer& notices) {
  const TableColumnSpec* spec = column_spec_for_file(file_name);
  boost::unordered_flat_map<std::string_view, std::uint64_t> first_index;
  boost::unordered_flat_set<std::string_view> names;
  first_index.reserve(header.size());

  for (std::size_t pos = 0; pos < header.size(); ++pos) {
    const std::uint64_t index = pos + 1;
    const std::string_view name = trim_control_and_space(header[pos]);
    names.insert(name);
    if (name.empty()) {
      ValidationNotice n = new_notice("empty_column_name", NoticeSeverity::Error,
                                      "column name is empty");
      insert_context_str(n, kFilename, file_name);
      insert_context_u64(n, "index", index);
      push_notice(notices, std::move(n));
      continue;
    }
    const auto [it, inserted] = first_index.try_emplace(name, index);
    if (!inserted) {
      ValidationNotice n = new_notice("duplicated_column", NoticeSeverity::Error,
                                      "duplicated column name");
      insert_context_str(n, kFieldName, name);
      insert_context_str(n, kFilename, file_name);
      insert_context_u64(n, "firstIndex", it->second);
      insert_context_u64(n, "secondIndex", index);
      push_notice(notices, std::move(n));
    }
    if (spec != nullptr && !name_in_list(spec->known, name)) {
      ValidationNotice n = new_notice("unknown_column", NoticeSeverity::Info, "unknown column");
      insert_context_str(n, kFieldName, name);
      insert_context_str(n, kFilename, file_name);
      insert_context_u64(n, "index", index);
      push_notice(notices, std::move(n));
    }
  }
  if (spec == nullptr) return;

  for (std::string_view required : spec->required) {
    if (names.contains(required)) continue;
    ValidationNotice n = new_notice("missing_required_column", NoticeSeverity::Error,
                                    "required column is missing");
    insert_context_str(n, kFieldName, required);
    insert_context_str(n, kFilename, file_name);
    push_notice(notices, std::move(n));
  }
  if (!current_thorough_mode()) return;
  for (std::string_view recommended : spec->recommended) {
    if (names.contains(recommended)) continue;
    ValidationNotice n = new_notice("missing_recommended_column", NoticeSeverity::Warning,
                                    "recommended column is missing");
    insert_context_str(n, kFieldName, recommended);
    insert_context_str(n, kFilename, file_name);
    push_notice(notices, std::move(n));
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

ColumnPlan build_column_plan(std::string_view file_name, std::vector<std::string> header) {
  ColumnPlan plan;
  plan.file_name = std::string(file_name);
  plan.columns.reserve(header.size());

  std::vector<std::string> normalised;
  normalised.reserve(header.size());
  for (const std::string& raw : header) normalised.push_back(normalize_column_name(raw));
  for (std::size_t i = 0; i < normalised.size(); ++i) plan.index_by_name[normalised[i]] = i;

  const TableColumnSpec* spec = column_spec_for_file(file_name);
  plan.country_code_set = current_country_code().has_value();

  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string& name = normalised[i];
    PlanColumnInfo info;
    info.header = std::string(unicode_trim(header[i]));
    info.known = spec != nullptr && name_in_list(spec->known, name);
    info.identifier = is_identifier_column(file_name, name, info.known);
    info.mixed_case = is_mixed_case_column(name);
    const ColumnClass cls = classify_column(name);
    info.kind = cls.kind;
    info.qualifier = cls.qualifier;
    if (cls.kind == ColumnKind::Integer) info.storage = integer_storage_for_column(name);
    plan.columns.push_back(std::move(info));
  }
  if (spec != nullptr) {
    for (std::string_view required : spec->required) {
      const auto it = plan.index_by_name.find(required);
      if (it != plan.index_by_name.end()) plan.required_indexes.push_back(it->second);
    }
  }
  plan.is_fare_products = ascii_iequals(file_name, "fare_products.txt");
  plan.thorough = current_thorough_mode();
  return plan;
}

// ===========================================================================
// Value grammars

std::optional<std::int64_t> parse_integer_text(std::string_view text) {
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

bool mixed_case_reports(std::string_view text) {
  // Walk the words (maximal runs of letters) without building a list. A
  // value that starts with a non-letter has an empty first word.
  struct Word {
    std::size_t units = 0;
    bool upper = false;
    bool lower = false;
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
    if (words == 1) single = w;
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
      finish_word(current);
      in_word = false;
    }
  }
  if (in_word) finish_word(current);
  if (!any_letter) return false;
  if (!starts_with_letter) {
    // The empty first word counts (0 units, never mixed).
    ++counted;
    ++words;
  } else if (words == 1) {
    return single.units >= 2 && single.all_lower;
  }
  return !mixed && counted >= 2;
}

// ===========================================================================
// Fix derivations

namespace {

constexpr std::string_view kFixRedundantFraction = "Drop the redundant fractional part";
constexpr std::string_view kFixDecimalComma = "Use a decimal point instead of a comma";
constexpr std::string_view kFixDate = "Rewrite the date as YYYYMMDD";
constexpr std::string_view kFixTime = "Complete the time as HH:MM:SS";
constexpr std::string_view kFixColor = "Normalize the color to six hex digits";
constexpr std::string_view kFixUrl = "Add the https:// scheme";
constexpr std::string_view kFixMailto = "Strip the mailto: prefix or angle brackets";
constexpr std::string_view kFixWhitespace = "Trim leading and trailing whitespace";

bool all_zeros(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c != '0') return false;
  }
  return true;
}

void attach_fix(ValidationNotice& n, std::string_view description, bool flag, std::string_view u,
                std::optional<std::string> replacement) {
  if (!replacement) return;
  set_notice_fix_from_location(n, description, flag, u, std::move(*replacement));
}

}  // namespace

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
  if (candidate == u || !parse_integer_text(candidate)) return std::nullopt;
  return candidate;
}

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

std::optional<std::string> fix_date_rewrite(std::string_view u) {
  std::string_view pieces[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = u.find_first_of(".-/", start);
    const std::string_view piece = unicode_trim(
        u.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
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
  if (candidate == u || !parse_gtfs_date(candidate).ok()) return std::nullopt;
  return candidate;
}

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
  if (rest == u || !looks_like_email(rest)) return std::nullopt;
  return std::string(rest);
}

// ===========================================================================
// Typed checks

void add_field_context(ValidationNotice& notice, std::string_view file_name,
                       std::string_view field_name, std::uint64_t csv_row,
                       std::string_view value) {
  locate(notice, file_name, csv_row, field_name);
  insert_context_str(notice, kFieldValue, value);
  set_field_order(notice, {kCsvRowNumber, kFieldName, kFieldValue, kFilename});
}

ValidationNotice notice_invalid_integer(std::string_view file_name, std::string_view field_name,
                                        std::uint64_t csv_row, std::string_view value) {
  ValidationNotice n =
      new_notice("invalid_integer", NoticeSeverity::Error, "field cannot be parsed as integer");
  add_field_context(n, file_name, field_name, csv_row, value);
  const std::string_view u = unicode_trim(value);
  attach_fix(n, kFixRedundantFraction, true, u, fix_redundant_fraction(u));
  return n;
}

namespace {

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
    case ColumnKind::Latitude: return "latitude within [-90, 90]";
    case ColumnKind::Longitude: return "longitude within [-180, 180]";
    default: break;
  }
  return {};
}

template <class T>
bool range_fails(RangeKind range, T v) {
  switch (range) {
    case RangeKind::Positive: return v <= 0;
    case RangeKind::NonNegative: return v < 0;
    case RangeKind::NonZero: return v == 0;
    case RangeKind::Unbounded: return false;
  }
  return false;
}

ValidationNotice out_of_range_notice(const ColumnPlan& plan, const PlanColumnInfo& column,
                                     std::uint64_t csv_row, std::string_view label) {
  ValidationNotice n =
      new_notice("number_out_of_range", NoticeSeverity::Error, "field value is out of range");
  locate(n, plan.file_name, csv_row, column.header);
  insert_context_str(n, "fieldType", label);
  return n;
}

void finish_out_of_range(ValidationNotice& n) {
  set_field_order(n, {kCsvRowNumber, kFieldName, "fieldType", kFieldValue, kFilename});
}

ValidationNotice simple_notice(const ColumnPlan& plan, const PlanColumnInfo& column,
                               std::uint64_t csv_row, std::string_view value,
                               std::string_view code, std::string_view message) {
  ValidationNotice n = new_notice(code, NoticeSeverity::Error, message);
  add_field_context(n, plan.file_name, column.header, csv_row, value);
  return n;
}

bool integer_fits_storage(std::optional<IntegerStorage> storage, std::string_view text,
                          std::int64_t v);

}  // namespace

void check_typed_value(const ColumnPlan& plan, const PlanColumnInfo& column, std::uint64_t csv_row,
                       std::string_view value, std::vector<ValidationNotice>& out) {
  switch (column.kind) {
    case ColumnKind::Text:
      return;
    case ColumnKind::Enum: {
      const auto v = parse_integer_text(value);
      if (!v) {
        out.push_back(notice_invalid_integer(plan.file_name, column.header, csv_row, value));
        return;
      }
      if (enum_value_allowed(static_cast<EnumKind>(column.qualifier), *v)) return;
      ValidationNotice n =
          new_notice("unexpected_enum_value", NoticeSeverity::Warning, "unexpected enum value");
      locate(n, plan.file_name, csv_row, column.header);
      insert_context_i64(n, kFieldValue, *v);
      set_field_order(n, {kCsvRowNumber, kFieldName, kFieldValue, kFilename});
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Integer: {
      const auto v = parse_integer_text(value);
      if (!v) {
        out.push_back(notice_invalid_integer(plan.file_name, column.header, csv_row, value));
        return;
      }
      const auto range = static_cast<RangeKind>(column.qualifier);
      if (!range_fails(range, *v) && integer_fits_storage(column.storage, value, *v)) {
        return;
      }
      ValidationNotice n =
          out_of_range_notice(plan, column, csv_row, range_label(ColumnKind::Integer, range));
      insert_context_i64(n, kFieldValue, *v);
      finish_out_of_range(n);
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Latitude:
    case ColumnKind::Longitude:
    case ColumnKind::Decimal:
    case ColumnKind::RangedFloat:
    case ColumnKind::Float: {
      const auto v = parse_float_text(value);
      if (!v) {
        ValidationNotice n = simple_notice(plan, column, csv_row, value, "invalid_float",
                                           "field cannot be parsed as float");
        const std::string_view u = unicode_trim(value);
        attach_fix(n, kFixDecimalComma, true, u, fix_decimal_comma(u));
        out.push_back(std::move(n));
        return;
      }
      bool fails = false;
      if (column.kind == ColumnKind::Latitude) {
        fails = !(std::fabs(*v) <= 90.0);
      } else if (column.kind == ColumnKind::Longitude) {
        fails = !(std::fabs(*v) <= 180.0);
      } else if (column.kind != ColumnKind::Float) {
        fails = range_fails(static_cast<RangeKind>(column.qualifier), *v);
      }
      if (!fails) return;
      ValidationNotice n = out_of_range_notice(
          plan, column, csv_row,
          range_label(column.kind, static_cast<RangeKind>(column.qualifier)));
      insert_context_f64(n, kFieldValue, *v);
      finish_out_of_range(n);
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Date: {
      if (parse_gtfs_date(value).ok()) return;
      ValidationNotice n = simple_notice(plan, column, csv_row, value, "invalid_date",
                                         "field cannot be parsed as date");
      const std::string_view u = unicode_trim(value);
      attach_fix(n, kFixDate, false, u, fix_date_rewrite(u));
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Time: {
      if (parse_gtfs_time(value).ok()) return;
      ValidationNotice n = simple_notice(plan, column, csv_row, value, "invalid_time",
                                         "field cannot be parsed as time");
      const std::string_view u = unicode_trim(value);
      attach_fix(n, kFixTime, false, u, fix_time_completion(u));
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Color: {
      if (parse_gtfs_color(value).ok()) return;
      ValidationNotice n = simple_notice(plan, column, csv_row, value, "invalid_color",
                                         "field cannot be parsed as color");
      const std::string_view u = unicode_trim(value);
      attach_fix(n, kFixColor, false, u, fix_color(u));
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Timezone:
      if (valid_timezone_set().contains(value)) return;
      out.push_back(simple_notice(plan, column, csv_row, value, "invalid_timezone",
                                  "field cannot be parsed as timezone"));
      return;
    case ColumnKind::LanguageCode:
      if (!plan.thorough || is_language_tag(value)) return;
      out.push_back(simple_notice(plan, column, csv_row, value, "invalid_language_code",
                                  "field contains invalid language code"));
      return;
    case ColumnKind::CurrencyCode:
      if (currency_code_set().contains(value)) return;
      out.push_back(simple_notice(plan, column, csv_row, value, "invalid_currency",
                                  "field contains invalid currency code"));
      return;
    case ColumnKind::Url: {
      if (url_parses(value)) return;
      ValidationNotice n = simple_notice(plan, column, csv_row, value, "invalid_url",
                                         "field contains invalid url");
      attach_fix(n, kFixUrl, false, unicode_trim(value), suggest_url_fix(value));
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Email: {
      if (looks_like_email(value)) return;
      ValidationNotice n = simple_notice(plan, column, csv_row, value, "invalid_email",
                                         "field contains invalid email");
      const std::string_view u = unicode_trim(value);
      attach_fix(n, kFixMailto, false, u, fix_mailto(u));
      out.push_back(std::move(n));
      return;
    }
    case ColumnKind::Phone:
      if (!plan.country_code_set || is_phone_number(value)) return;
      out.push_back(simple_notice(plan, column, csv_row, value, "invalid_phone_number",
                                  "field contains invalid phone number"));
      return;
  }
}

namespace {

// `text` is the integer text that `v` was read from.
bool integer_fits_storage(std::optional<IntegerStorage> storage, std::string_view text,
                          std::int64_t v) {
  if (!storage) return true;
  if (*storage == IntegerStorage::U32) {
    // The unsigned reader takes no minus sign at all, so "-0" does not fit
    // either.
    return text.front() != '-' &&
           v <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
  }
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// ===========================================================================
// Per-row checks

namespace {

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

std::optional<std::size_t> plan_index(const ColumnPlan& plan, std::string_view name) {
  const auto it = plan.index_by_name.find(name);
  if (it == plan.index_by_name.end()) return std::nullopt;
  return it->second;
}

// A list of field views seen through the record interface.
struct FieldSpan {
  std::span<const std::string_view> fields;
  std::size_t size() const noexcept { return fields.size(); }
  std::string_view field(std::size_t i) const noexcept { return fields[i]; }
};

template <class Record>
void check_fare_amount(const ColumnPlan& plan, const Record& record, std::uint64_t csv_row,
                       std::vector<ValidationNotice>& out) {
  const auto amount_index = plan_index(plan, "amount");
  const auto currency_index = plan_index(plan, "currency");
  if (!amount_index || !currency_index) return;
  if (*amount_index >= record.size() || *currency_index >= record.size()) return;
  const std::string_view amount = unicode_trim(record.field(*amount_index));
  const std::string_view currency = unicode_trim(record.field(*currency_index));
  if (amount.empty() || currency.empty()) return;

  std::string_view number = unicode_trim(amount);
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  if (!number.empty() && number[0] == '-') number.remove_prefix(1);
  const std::size_t dot = number.find('.');
  const std::string_view integer_part = number.substr(0, dot);
  if (!is_ascii_digits(integer_part)) return;
  std::size_t decimals = 0;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = number.substr(dot + 1);
    if (!is_ascii_digits(fraction)) return;  // also rejects a second "."
    decimals = fraction.size();
  }
  if (decimals > 255) return;
  if (!currency_code_set().contains(currency)) return;
  if (decimals == expected_decimals(currency)) return;

  ValidationNotice n = new_notice("invalid_currency_amount", NoticeSeverity::Error,
                                  "currency amount does not match currency code");
  locate(n, plan.file_name, csv_row, "amount");
  insert_context_str(n, "currencyCode", currency);
  insert_context_str(n, kFieldValue, amount);
  set_field_order(n, {kCsvRowNumber, "currencyCode", kFieldName, kFieldValue, kFilename});
  out.push_back(std::move(n));
}

bool contains_line_break(std::string_view v) {
  return v.find_first_of("\n\r") != std::string_view::npos;
}

bool contains_replacement_character(std::string_view v) {
  return v.find("\xEF\xBF\xBD") != std::string_view::npos;
}

bool has_non_printable_ascii(std::string_view v) {
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return true;
  }
  return false;
}

ValidationNotice missing_required_field(std::string_view file_name, std::string_view field_name,
                                        std::uint64_t csv_row) {
  ValidationNotice n =
      new_notice("missing_required_field", NoticeSeverity::Error, "required field is missing");
  locate(n, file_name, csv_row, field_name);
  set_field_order(n, {kCsvRowNumber, kFieldName, kFilename});
  return n;
}

ValidationNotice value_notice(std::string_view code, NoticeSeverity severity,
                              std::string_view message, std::uint64_t csv_row,
                              std::string_view field, std::string_view value,
                              std::string_view file) {
  ValidationNotice n = new_notice(code, severity, message);
  insert_context_u64(n, kCsvRowNumber, csv_row);
  insert_context_str(n, kFieldName, field);
  insert_context_str(n, kFieldValue, value);
  insert_context_str(n, kFilename, file);
  return n;
}

template <class Record>
std::vector<ValidationNotice> check_row(const ColumnPlan& plan, const Record& record,
                                        std::uint64_t csv_row) {
  std::vector<ValidationNotice> out;

  if (csv_row > 1'000'000'000ULL) {
    ValidationNotice n =
        new_notice("too_many_rows", NoticeSeverity::Error, "csv file has too many rows");
    insert_context_str(n, kFilename, plan.file_name);
    insert_context_u64(n, "rowNumber", csv_row);
    out.push_back(std::move(n));
    return out;
  }

  bool empty_row = true;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (!unicode_trim(record.field(i)).empty()) {
      empty_row = false;
      break;
    }
  }
  if (empty_row) {
    if (plan.thorough) {
      ValidationNotice n = new_notice("empty_row", NoticeSeverity::Warning, "row is empty");
      insert_context_u64(n, kCsvRowNumber, csv_row);
      insert_context_str(n, kFilename, plan.file_name);
      out.push_back(std::move(n));
    }
    return out;
  }

  if (record.size() != plan.columns.size()) {
    ValidationNotice n =
        new_notice("invalid_row_length", NoticeSeverity::Error, "row has invalid length");
    insert_context_u64(n, kCsvRowNumber, csv_row);
    insert_context_str(n, kFilename, plan.file_name);
    insert_context_u64(n, "headerCount", plan.columns.size());
    insert_context_u64(n, "rowLength", record.size());
    out.push_back(std::move(n));
    return out;
  }

  for (std::size_t index : plan.required_indexes) {
    if (index < record.size() && trim_control_and_space(record.field(index)).empty()) {
      out.push_back(missing_required_field(plan.file_name, plan.columns[index].header, csv_row));
    }
  }

  if (plan.is_fare_products) check_fare_amount(plan, record, csv_row, out);

  std::vector<ValidationNotice> mixed_case;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const PlanColumnInfo& column = plan.columns[i];
    const std::string_view v = record.field(i);
    if (column.known) {
      if (contains_line_break(v)) {
        out.push_back(value_notice("new_line_in_value", NoticeSeverity::Error,
                                   "value contains new line", csv_row, column.header, v,
                                   plan.file_name));
      }
      if (contains_replacement_character(v)) {
        out.push_back(value_notice("invalid_character", NoticeSeverity::Error,
                                   "value contains invalid characters", csv_row, column.header,
                                   v, plan.file_name));
      }
    }
    const std::string_view t = trim_control_and_space(v);
    if (column.known && t.size() < v.size()) {
      ValidationNotice n = new_notice("leading_or_trailing_whitespaces", NoticeSeverity::Warning,
                                      "value has leading or trailing whitespaces");
      insert_context_str(n, kFilename, plan.file_name);
      insert_context_u64(n, kCsvRowNumber, csv_row);
      insert_context_str(n, kFieldName, column.header);
      insert_context_str(n, kFieldValue, v);
      set_notice_fix(n, kFixWhitespace, false, plan.file_name, csv_row, column.header, v,
                     std::string(t));
      out.push_back(std::move(n));
    }
    if (t.empty()) continue;
    if (column.identifier && has_non_printable_ascii(t)) {
      ValidationNotice n =
          new_notice("non_ascii_or_non_printable_char", NoticeSeverity::Warning,
                     "value contains non-ascii or non-printable characters");
      insert_context_str(n, "columnName", column.header);
      insert_context_u64(n, kCsvRowNumber, csv_row);
      insert_context_str(n, kFieldValue, t);
      insert_context_str(n, kFilename, plan.file_name);
      out.push_back(std::move(n));
    }
    if (column.mixed_case && mixed_case_reports(t)) {
      const bool exact = is_mixed_case_column(column.header);
      ValidationNotice n =
          new_notice("mixed_case_recommended_field", NoticeSeverity::Warning,
                     exact ? "field should use mixed case" : "field should use lower case");
      locate(n, plan.file_name, csv_row, column.header);
      insert_context_str(n, kFieldValue, t);
      set_field_order(n, {kCsvRowNumber, kFieldName, kFieldValue, kFilename});
      mixed_case.push_back(std::move(n));
    }
    check_typed_value(plan, column, csv_row, t, out);
  }

  if (!mixed_case.empty() && !has_error(out)) {
    for (ValidationNotice& n : mixed_case) out.push_back(std::move(n));
  }
  return out;
}

}  // namespace

std::vector<ValidationNotice> check_row_fields(const ColumnPlan& plan, const CsvRecordView& record,
                                               std::uint64_t csv_row) {
  return check_row(plan, record, csv_row);
}

std::vector<ValidationNotice> check_row_fields(const ColumnPlan& plan,
                                               std::span<const std::string_view> record,
                                               std::uint64_t csv_row) {
  return check_row(plan, FieldSpan{record}, csv_row);
}

void check_required_id(NoticeContainer& notices, std::string_view file_name,
                       std::string_view field_name, StringId id, std::uint64_t csv_row) {
  if (id != 0) return;
  push_notice(notices, missing_required_field(file_name, field_name, csv_row));
}

void check_required_text(NoticeContainer& notices, std::string_view file_name,
                         std::string_view field_name, std::string_view value,
                         std::uint64_t csv_row) {
  if (!unicode_trim(value).empty()) return;
  push_notice(notices, missing_required_field(file_name, field_name, csv_row));
}

}  // namespace orvel
