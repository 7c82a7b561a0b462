/*
 * Loads one CSV table in two passes over the same text: a header pass that checks the raw header
 * names and builds the column plan, then a record pass with trimmed header names that collects raw
 * rows, row numbers and read errors. Callers may take the rows in batches as they accumulate. It
 * also decides which row errors become notices, trims header names, and recognises empty members
 * and a leading byte-order mark. The macro at the end defines one in-memory loader per table
 * listed in ORVEL_GTFS_TABLES.
 */
#include "load/table_loader.hpp"

#include <array>


#include "checks/column_specs.hpp"
#include "model/unicode_trim.hpp"
#include "util/ascii.hpp"

namespace orvel {

namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

constexpr std::array<std::string_view, 5> kValueFormatPhrases = {
    "invalid date", "invalid time", "invalid color", "invalid digit", "invalid float"};

std::string_view trim_header_field(std::string_view name) noexcept { return trim_header_name(name); }

}  // namespace

bool suppress_row_error(HeaderNames headers, const CsvRowError& error) {
  // Outside thorough mode every row error is dropped, so the checks below run only in thorough
  // mode.
  if (!current_thorough_mode()) return true;
  if (error.field_name) {
    if (is_typed_column(*error.field_name)) return true;
  } else if (error.column_index && *error.column_index < headers.size()) {
    if (is_typed_column(headers[static_cast<std::size_t>(*error.column_index)])) return true;
  }
  // Lowercased so that a message such as "Invalid Date" still matches the lowercase phrases.
  const std::string message = ascii_lower(error.message);
  for (std::string_view phrase : kValueFormatPhrases) {
    if (message.find(phrase) != std::string::npos) return true;
  }
  return false;
}

std::string_view trim_header_name(std::string_view name) noexcept {
  // Each trim may expose characters that only the other one removes, so both repeat until a round
  // leaves the length unchanged.
  for (;;) {
    const std::string_view t = trim_control_and_space(unicode_trim(name));
    if (t.size() == name.size()) return t;
    name = t;
  }
}

bool is_empty_member(std::string_view bytes) noexcept { return bytes.empty() || bytes == kMark; }

std::string_view skip_byte_order_mark(std::string_view text) noexcept {
  // Removes only one mark; a second one stays part of the text.
  if (text.size() >= 3 && text.substr(0, 3) == kMark) text.remove_prefix(3);
  return text;
}

std::variant<GtfsInputError, TableRows> read_table_rows(std::string_view file_name,
                                                        CsvByteSource& header_source,
                                                        CsvByteSource& record_source,
                                                        NoticeContainer& notices) {
  // With SIZE_MAX and no callback no batch ever fires, so all rows come back in the result.
  return read_table_rows(file_name, header_source, record_source, notices, SIZE_MAX, {});
}

std::variant<GtfsInputError, TableRows> read_table_rows(
    std::string_view file_name, CsvByteSource& header_source, CsvByteSource& record_source,
    NoticeContainer& notices, std::size_t batch_rows,
    const std::function<void(TableRows&)>& on_batch) {
  TableRows t;

  // Header pass: the names exactly as tokenized feed the checks and the plan.
  {
    CsvReader reader(header_source);
    CsvTextRecord header;
    // If the header pass fails, plan stays empty and skip_field_checks stays false, so the load
    // reports no row notices.
    if (reader.read_header(header) != CsvReadStatus::Failed) {
      NoticeContainer header_notices = new_notice_container();
      check_header(file_name, header, header_notices);
      // Counted, not listed: a notice that a cap dropped still counts.
      t.skip_field_checks = header_notices.count(NoticeSeverity::Error) != 0;
      merge_notices(notices, std::move(header_notices));
      // The plan is built from the untrimmed names, while the record pass below trims them.
      t.plan.emplace(build_column_plan(file_name, HeaderNames(header)));
    }
  }

  // Record pass: the header trimmed, then every record with its row number.
  CsvReader reader(record_source, CsvReaderOptions{&trim_header_field});
  CsvTextRecord header;
  if (reader.read_header(header) == CsvReadStatus::Failed) {
    // The input error holds the row error itself, so that its notice keeps
    // the reader's message and position.
    return GtfsInputError(GtfsInputError::Csv{
        row_error_from_read_error(file_name, HeaderNames{}, *reader.take_error())});
  }
  t.headers = HeaderTexts::build(header.size(), [&](std::size_t i) { return header.field(i); });
  // Releases the header's storage once its fields have been copied into t.headers.
  header = CsvTextRecord();

  CsvByteRecord record;
  std::uint64_t item = 0;
  for (;;) {
    const CsvReadStatus status = reader.read_record(record);
    if (status == CsvReadStatus::End) break;
    if (status == CsvReadStatus::Failed) {
      t.read_errors.push_back(row_error_from_read_error(file_name, t.headers, *reader.take_error()));
    } else {
      const std::uint64_t csv_row =
          record.position() ? record.position()->record + 1 : item + 2;
      t.rows.push(csv_row, record.view());
      // The batch fires only when a callback exists; the rows are cleared after it returns.
      if (t.rows.size() >= batch_rows && on_batch) {
        on_batch(t);
        t.rows.clear();
      }
    }
    // Incremented for failed records too, which keeps the fallback row numbers aligned with the
    // text.
    ++item;
  }
  return t;
}

std::vector<std::string> distinct_header_names(const HeaderTexts& names) {
  std::vector<std::string> out;
  out.reserve(names.distinct_size());
  for (std::size_t e = 0; e < names.distinct_size(); ++e) out.emplace_back(names.distinct(e));
  return out;
}

#define ORVEL_DEFINE_LOADER(stem, Record, reader)                                          \
  TableLoadOutcome<Record> load_in_memory_##stem(const GtfsInput& input,                   \
                                                 std::string_view file_name,               \
                                                 NoticeContainer& notices,                 \
                                                 const std::shared_ptr<StringPool>& pool) { \
    return load_in_memory<Record>(input, file_name, notices, pool);                        \
  }
// Expands to one load_in_memory_<stem> function per table in the list, each forwarding to
// load_in_memory for that record type.
ORVEL_GTFS_TABLES(ORVEL_DEFINE_LOADER)
#undef ORVEL_DEFINE_LOADER

}  // namespace orvel
