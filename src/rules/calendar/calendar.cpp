/*
 * Checks calendar.txt and calendar_dates.txt and reports problems through the rule context. One
 * validator flags calendar rows whose start_date is after their end_date and (service_id, date)
 * pairs that appear more than once in calendar_dates. Two more flag calendar rows with no weekday
 * set: one only when no calendar_dates row adds a date to the service, the other whatever
 * calendar_dates holds. Each notice kind names its fields in the order the notice writes them.
 */
#include "rules/calendar/calendar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// A (service_id, date) pair repeated in calendar_dates.txt, whatever the
// exception types of the two rows.
struct DuplicateServiceDate {
  static constexpr NoticeKindInfo kind{"duplicate_key", NoticeSeverity::Error,
                                       "duplicate service_id/date in calendar_dates"};
  Field<"fieldName1", std::string_view> field_name1;
  Field<"fieldName2", std::string_view> field_name2;
  Field<"fieldValue1", std::string_view> field_value1;
  // An owned string, because the formatted date is built here and must outlive the call.
  Field<"fieldValue2", std::string> field_value2;
  Field<"filename", std::string_view> filename;
  Field<"newCsvRowNumber", std::uint64_t> new_csv_row_number;
  Field<"oldCsvRowNumber", std::uint64_t> old_csv_row_number;
};

struct ServiceNeverActive {
  static constexpr NoticeKindInfo kind{
      "service_never_active", NoticeSeverity::Warning,
      "calendar row has no active weekdays and no added dates in calendar_dates.txt"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"filename", std::string_view> filename;
  Field<"serviceId", std::string_view> service_id;
};

struct ServiceHasNoActiveDayOfTheWeek {
  static constexpr NoticeKindInfo kind{"service_has_no_active_day_of_the_week",
                                       NoticeSeverity::Warning,
                                       "service is not active on any day of the week"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"serviceId", std::string_view> service_id;
};

// A date as one integer that orders like the date.
std::int64_t packed(GtfsDate date) noexcept {
  // Month and day fit below 512 (12 * 32 + 31 = 415), so years never overlap; for example
  // 2024-03-05 packs to 2024 * 512 + 96 + 5 = 1036389.
  return static_cast<std::int64_t>(date.year) * 512 + date.month * 32 + date.day;
}

}  // namespace

bool all_weekdays_clear(const Calendar& row) noexcept {
  // Any flag other than Zero, whether One or an unrecognised value, makes the row not all-clear.
  return row.monday == BinaryFlag::Zero && row.tuesday == BinaryFlag::Zero &&
         row.wednesday == BinaryFlag::Zero && row.thursday == BinaryFlag::Zero &&
         row.friday == BinaryFlag::Zero && row.saturday == BinaryFlag::Zero &&
         row.sunday == BinaryFlag::Zero;
}

void CalendarBasicValidator::validate(RuleContext& ctx) const {
  // Every calendar row, the empty service_id included.
  for (const auto& [i, row, csv_row] : ctx.table<Calendar>()) {
    // Equal start and end dates pass; only a start strictly after the end is reported.
    if (!(row.start_date > row.end_date)) continue;
    const std::string start = rules::fmt_compact_date(row.start_date);
    const std::string end = rules::fmt_compact_date(row.end_date);
    ctx.push(notice_start_and_end_range_out_of_order(
        {.message = "calendar start_date must be <= end_date",
         .filename = "calendar.txt",
         .entity_id = ctx.text(row.service_id),
         .start_field_name = "start_date",
         .start_value = start,
         .end_field_name = "end_date",
         .end_value = end,
         .csv_row_number = csv_row}));
  }

  // Then the repeated (service_id, date) pairs; every repeat names the first
  // row of its pair. Rows with an empty service_id take no part.
  const TableView<CalendarDate> dates = ctx.table<CalendarDate>();
  if (dates.empty()) return;
  // Maps each (service_id, packed date) pair to the CSV row where it first appeared.
  boost::unordered_flat_map<std::pair<StringId, std::int64_t>, std::uint64_t> first_row;
  first_row.reserve(dates.size());
  for (const auto& [i, row, csv_row] : dates) {
    if (row.service_id == 0) continue;
    // try_emplace keeps the first row, so rows 2, 5 and 7 sharing one pair give two notices, both
    // with old row 2 (new rows 5 and 7).
    const auto [it, inserted] = first_row.try_emplace({row.service_id, packed(row.date)}, csv_row);
    if (inserted) continue;
    ctx.emit(DuplicateServiceDate{.field_name1 = "service_id",
                                  .field_name2 = "date",
                                  .field_value1 = ctx.text(row.service_id),
                                  .field_value2 = rules::fmt_compact_date(row.date),
                                  .filename = "calendar_dates.txt",
                                  .new_csv_row_number = csv_row,
                                  .old_csv_row_number = it->second});
  }
}

void ServiceNeverActiveValidator::validate(RuleContext& ctx) const {
  // The services some calendar_dates row adds a date to (the empty id too),
  // read only once an all-clear row asks for them.
  std::optional<boost::unordered_flat_set<StringId>> added;
  for (const auto& [i, row, csv_row] : ctx.table<Calendar>()) {
    if (!all_weekdays_clear(row)) continue;
    // The set is filled at most once per run, and never when no calendar row is all-clear.
    if (!added) {
      added.emplace();
      for (const CalendarDate& date : ctx.table<CalendarDate>().records()) {
        // Only Added exceptions count; a service whose calendar_dates rows only remove dates is
        // still never active.
        if (date.exception_type == ExceptionType::Added) added->insert(date.service_id);
      }
    }
    // Because the set also holds the empty id, an all-clear row with an empty service_id is
    // matched by an Added date with an empty service_id.
    if (added->contains(row.service_id)) continue;
    ctx.emit(ServiceNeverActive{.csv_row_number = csv_row,
                                .filename = "calendar.txt",
                                .service_id = ctx.text(row.service_id)});
  }
}

void ServiceHasNoActiveDayOfTheWeekValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, row, csv_row] : ctx.table<Calendar>()) {
    // Unlike the never-active check, rows with an empty service_id are skipped here, and an
    // all-clear row is reported whatever calendar_dates adds.
    if (row.service_id == 0 || !all_weekdays_clear(row)) continue;
    ctx.emit(ServiceHasNoActiveDayOfTheWeek{.csv_row_number = csv_row,
                                            .service_id = ctx.text(row.service_id)});
  }
}

}  // namespace orvel
