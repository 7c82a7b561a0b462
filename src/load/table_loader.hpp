// The in-memory table loader: one CSV table member, read whole, becomes a
// GtfsTable of its record type together with its notices.
//
// One load: read the member; an empty member (no byte, or only a byte-order
// mark) gives one "empty_file" notice and an empty table; otherwise decode
// the text, check the header (its names exactly as tokenized), read every
// record on this thread (header names trimmed), parse the rows in chunks of
// 8192 on the pool, and assemble the table. Notices reach the caller in a
// fixed order: header notices, then the field notices of the rows in row
// order (only when the header drew no ERROR), then the "csv_parsing_failed"
// notices of the row errors that `suppress_row_error` lets through, reading
// errors before decoding errors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "checks/csv_validation.hpp"
#include "input/csv_compat.hpp"
#include "input/csv_reader.hpp"
#include "input/input.hpp"
#include "load/row_parse.hpp"
#include "model/gtfs_table.hpp"
#include "model/records.hpp"
#include "model/string_pool.hpp"
#include "notice/notice.hpp"
#include "notice/notice_container.hpp"
#include "notice/validation_context.hpp"
#include "util/parallel.hpp"

namespace orvel {

// ---------------------------------------------------------------------------
// Row-error suppression

// True when a row error is dropped without a notice: always outside thorough
// mode; in thorough mode when it concerns a typed column (by its field name,
// or by its column index when it has no field name) or its message holds a
// value-format phrase ("invalid date", "invalid time", "invalid color",
// "invalid digit", "invalid float"; ASCII letters compared without case).
bool suppress_row_error(HeaderNames headers, const CsvRowError& error);

// The "csv_parsing_failed" notices of a load's row errors, made as the
// errors come: an error that gets no notice (suppress_row_error; outside
// thorough mode none gets one) is dropped at once, and the notices go into a
// container with the calling thread's cap. So a table whose every row fails
// holds no more than what it reports, instead of every error until its end.
class RowErrorNotices {
 public:
  RowErrorNotices() : notices_(new_notice_container()) {}

  // Under the calling thread's settings.
  void add(HeaderNames headers, const CsvRowError& error) {
    if (!suppress_row_error(headers, error)) {
      push_notice(notices_, notice_csv_parsing_failed(error));
    }
  }

  const NoticeContainer& notices() const noexcept { return notices_; }
  // Merges the notices, in the order their errors came, into `destination`.
  void merge_into(NoticeContainer& destination) { merge_notices(destination, std::move(notices_)); }

 private:
  NoticeContainer notices_;
};

// ---------------------------------------------------------------------------
// Pieces of a load that do not depend on the record type

// A header name of the record pass: trimmed of Unicode White_Space and of
// U+0000..U+0020 at both ends, until neither changes it.
std::string_view trim_header_name(std::string_view name) noexcept;

// True for a member of no byte or of exactly the three bytes EF BB BF.
bool is_empty_member(std::string_view bytes) noexcept;

// The decoded text without one leading byte-order mark.
std::string_view skip_byte_order_mark(std::string_view text) noexcept;

// Everything a load reads before the rows are parsed.
struct TableRows {
  HeaderTexts headers;  // the record pass's header, trimmed
  RawRowList rows;
  std::vector<CsvRowError> read_errors;
  // Absent when the header pass could not deliver a header: then the load
  // runs without field checks and reports no row notice and no row error.
  std::optional<ColumnPlan> plan;
  bool skip_field_checks = false;
};

// The header pass (header checks merged into `notices`, the column plan and
// the skip flag) over `header_source`, then the record pass over
// `record_source`. Fails with the Csv input error when the record pass
// cannot read its header record.
std::variant<GtfsInputError, TableRows> read_table_rows(std::string_view file_name,
                                                        CsvByteSource& header_source,
                                                        CsvByteSource& record_source,
                                                        NoticeContainer& notices);

// As above, but whenever `batch_rows` rows have been read, `on_batch` is
// handed the rows so far (with the header, plan and flag already set) and
// takes them: the rows are cleared after it returns, their room kept. The
// rows after the last full batch and the read errors come back as before.
std::variant<GtfsInputError, TableRows> read_table_rows(
    std::string_view file_name, CsvByteSource& header_source, CsvByteSource& record_source,
    NoticeContainer& notices, std::size_t batch_rows,
    const std::function<void(TableRows&)>& on_batch);

// ---------------------------------------------------------------------------
// The generic loader

struct TableAbsent {};

template <class R>
using TableLoadOutcome = std::variant<GtfsInputError, TableAbsent, GtfsTable<R>>;

// The table's record type bound to its file name and record reader; one
// specialisation per table, from ORVEL_GTFS_TABLES below.
template <class R>
struct TableBinding;

// The table's header: the distinct names of `names` in order of first
// occurrence. The rules only ask whether a column is present, so a header of
// millions of empty or repeated names keeps one string for each name.
std::vector<std::string> distinct_header_names(const HeaderTexts& names);

// The rows read from the text in one batch: the rows of a few chunks per
// worker, parsed and moved into the table before the next batch is read, so
// that the raw rows of the whole table are never held beside its records.
inline std::size_t table_batch_rows() {
  return kRowChunkSize * 2 * std::max<std::size_t>(pool_concurrency(), 1);
}

// The record pass with the rows parsed batch by batch: assembles the table
// and pushes the row notices and row errors after the header notices that
// `read_table_rows` merged: the read errors first, then the record errors.
// `text_bytes` (0: unknown) is the size of the text the sources read; the
// records are reserved from it and the first batch. `before_last_batch`,
// when given, runs once the text has been read, before the last rows are
// parsed (the in-memory load frees the text there).
template <class R, class Reader>
TableLoadOutcome<R> load_table_rows(std::string_view file_name, CsvByteSource& header_source,
                                    CsvByteSource& record_source, NoticeContainer& notices,
                                    const std::shared_ptr<StringPool>& pool, const Reader& read,
                                    std::uint64_t text_bytes = 0,
                                    const std::function<void()>& before_last_batch = {}) {
  // One snapshot per table, on the loader's thread, with the date resolved:
  // every chunk runs under it, whichever thread runs it.
  const ValidationContextSnapshot snapshot = capture_validation_context();
  InternCaches intern_caches;
  GtfsTable<R> table;
  bool reserved = false;
  // The rows' field notices and the "csv_parsing_failed" notices of the rows
  // that failed, each gathered as the batches come in a container with the
  // run's cap: a row error that gets no notice (outside thorough mode none
  // does) is dropped at once, and what the cap drops is only counted, so a
  // table whose every row fails or draws a notice holds no more than the
  // notices it reports.
  NoticeContainer row_notices = new_notice_container();
  RowErrorNotices record_error_notices;

  const auto take = [&](TableRows& t, bool last) {
    if (t.rows.empty()) return;
    if (!reserved) {
      reserved = true;
      table.records.reserve(
          last ? t.rows.size()
               : estimated_rows(text_bytes, t.rows.size(), t.rows.byte_size(), sizeof(R)));
    }
    const bool checked = t.plan.has_value();
    const RowParseEnv env{&pool,         &snapshot,           t.headers,
                          t.headers,     file_name,           t.skip_field_checks,
                          checked ? &*t.plan : nullptr, &intern_caches};
    std::vector<ParsedChunk<R>> slots = parse_row_chunks<R>(t.rows, env, checked, read);
    take_parsed_rows(
        slots, table, row_notices,
        [&](CsvRowError&& e) {
          if (checked) record_error_notices.add(t.headers, e);
        },
        checked && !t.skip_field_checks);
    t.rows.clear();
  };

  auto rows = read_table_rows(file_name, header_source, record_source, notices, table_batch_rows(),
                              [&](TableRows& t) { take(t, false); });
  if (auto* e = std::get_if<GtfsInputError>(&rows)) return std::move(*e);
  TableRows& t = std::get<TableRows>(rows);
  if (before_last_batch) before_last_batch();
  take(t, true);
  t.rows = RawRowList();
  if (t.plan.has_value()) {
    merge_notices(notices, std::move(row_notices));
    for (const CsvRowError& e : t.read_errors) {
      if (!suppress_row_error(t.headers, e)) push_notice(notices, notice_csv_parsing_failed(e));
    }
    record_error_notices.merge_into(notices);
  }
  table.headers = distinct_header_names(t.headers);
  return table;
}

// The load from the decoded text onward, with both passes reading from the
// given sources.
template <class R, class Reader>
TableLoadOutcome<R> load_table_from_sources(std::string_view file_name,
                                            CsvByteSource& header_source,
                                            CsvByteSource& record_source,
                                            NoticeContainer& notices,
                                            const std::shared_ptr<StringPool>& pool,
                                            const Reader& read) {
  return load_table_rows<R>(file_name, header_source, record_source, notices, pool, read);
}

// The load of a member read whole, or of the error reading it met (a
// missing member is an absent table), with a given record reader.
template <class R, class Reader>
TableLoadOutcome<R> load_member_bytes_with(InputResult<std::string> member,
                                           std::string_view file_name, NoticeContainer& notices,
                                           const std::shared_ptr<StringPool>& pool,
                                           const Reader& read) {
  if (!member.ok()) {
    if (member.error().kind() == GtfsInputError::Kind::MissingFile) return TableAbsent{};
    return std::move(member).error();
  }
  std::string text = std::move(member).value();
  if (is_empty_member(text)) {
    push_notice(notices, empty_file_notice(file_name));
    return GtfsTable<R>{};
  }
  decode_table_text_in_place(text);
  const std::string_view body = skip_byte_order_mark(text);
  CsvMemorySource header_source(body);
  CsvMemorySource record_source(body);
  // The rows hold their own bytes: the member's text goes once it has been
  // read, before the last batch is parsed.
  return load_table_rows<R>(file_name, header_source, record_source, notices, pool, read,
                            body.size(), [&] { std::string().swap(text); });
}

// The whole load with a given record reader.
template <class R, class Reader>
TableLoadOutcome<R> load_in_memory_with(const GtfsInput& input, std::string_view file_name,
                                        NoticeContainer& notices,
                                        const std::shared_ptr<StringPool>& pool,
                                        const Reader& read) {
  return load_member_bytes_with<R>(read_member(input, file_name), file_name, notices, pool, read);
}

// The loader of one table: `load_in_memory<Stop>(input, "stops.txt", ...)`.
template <class R>
TableLoadOutcome<R> load_in_memory(const GtfsInput& input, std::string_view file_name,
                                   NoticeContainer& notices,
                                   const std::shared_ptr<StringPool>& pool) {
  return load_in_memory_with<R>(input, file_name, notices, pool, TableBinding<R>::read);
}

// The load of table R from its member read whole (or the error reading it).
template <class R>
TableLoadOutcome<R> load_member_bytes(InputResult<std::string> member, std::string_view file_name,
                                      NoticeContainer& notices,
                                      const std::shared_ptr<StringPool>& pool) {
  return load_member_bytes_with<R>(std::move(member), file_name, notices, pool,
                                   TableBinding<R>::read);
}

// ---------------------------------------------------------------------------
// The 31 tables: file stem, record type and record reader, bound once here.

#define ORVEL_GTFS_TABLES(X)                                        \
  X(attributions, Attribution, read_record_attributions)            \
  X(fare_leg_rules, FareLegRule, read_record_fare_leg_rules)        \
  X(fare_products, FareProduct, read_record_fare_products)          \
  X(translations, Translation, read_record_translations)            \
  X(booking_rules, BookingRule, read_record_booking_rules)          \
  X(calendar_dates, CalendarDate, read_record_calendar_dates)       \
  X(route_networks, RouteNetwork, read_record_route_networks)       \
  X(fare_attributes, FareAttribute, read_record_fare_attributes)    \
  X(location_groups, LocationGroup, read_record_location_groups)    \
  X(rider_categories, RiderCategory, read_record_rider_categories)  \
  X(fare_leg_join_rules, FareLegJoinRule, read_record_fare_leg_join_rules) \
  X(fare_transfer_rules, FareTransferRule, read_record_fare_transfer_rules) \
  X(location_group_stops, LocationGroupStop, read_record_location_group_stops) \
  X(areas, Area, read_record_areas)                                 \
  X(stops, Stop, read_record_stops)                                 \
  X(trips, Trip, read_record_trips)                                 \
  X(levels, Level, read_record_levels)                              \
  X(routes, Route, read_record_routes)                              \
  X(shapes, ShapePoint, read_record_shapes)                         \
  X(agency, Agency, read_record_agency)                             \
  X(networks, Network, read_record_networks)                        \
  X(pathways, Pathway, read_record_pathways)                        \
  X(calendar, Calendar, read_record_calendar)                       \
  X(fare_rules, FareRule, read_record_fare_rules)                   \
  X(feed_info, FeedInfo, read_record_feed_info)                     \
  X(stop_areas, StopArea, read_record_stop_areas)                   \
  X(stop_times, StopTime, read_record_stop_times)                   \
  X(transfers, Transfer, read_record_transfers)                     \
  X(fare_media, FareMedia, read_record_fare_media)                  \
  X(frequencies, Frequency, read_record_frequencies)                \
  X(timeframes, Timeframe, read_record_timeframes)

#define ORVEL_TABLE_BINDING(stem, Record, reader)                          \
  template <>                                                              \
  struct TableBinding<Record> {                                            \
    static constexpr std::string_view file_name = #stem ".txt";            \
    static constexpr auto read = &reader;                                  \
  };
ORVEL_GTFS_TABLES(ORVEL_TABLE_BINDING)
#undef ORVEL_TABLE_BINDING

// The instances: load_in_memory_stops and the others.
#define ORVEL_DECLARE_LOADER(stem, Record, reader)                                      \
  TableLoadOutcome<Record> load_in_memory_##stem(const GtfsInput& input,                \
                                                 std::string_view file_name,            \
                                                 NoticeContainer& notices,              \
                                                 const std::shared_ptr<StringPool>& pool);
ORVEL_GTFS_TABLES(ORVEL_DECLARE_LOADER)
#undef ORVEL_DECLARE_LOADER

}  // namespace orvel
