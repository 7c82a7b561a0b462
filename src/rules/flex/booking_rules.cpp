/*
 * Validates every booking_rules row in file order. For each row it first reports the prior-notice
 * fields that the row's booking type forbids. It then reports the fields that type requires, and
 * the limits that duration min/max, start/last day and start time place on one another. Each
 * notice kind is a struct with a NoticeKindInfo and named fields, and ctx.emit turns it into a
 * notice. The forbidden fields come from a per-type table whose order sets both the joined message
 * text and the "fieldNames" array. No state carries from one row to the next, and a single row can
 * yield several notices.
 */
#include "rules/flex/booking_rules.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// ---- notice kinds ----------------------------------------------------------

// The three forbidden-field notices, one per booking type: the type's name,
// the id and the field names go into the message, the names also into
// "fieldNames". The schema lists no fields for them.
template <NoticeKey Code, NoticeKey TypeName>
struct ForbiddenBookingFieldValue {
  // The code comes from the template argument and the severity is always Error; no fixed text is
  // given because message() builds the text from the type name, the id and the joined field names.
  static constexpr NoticeKindInfo kind{Code.view(), NoticeSeverity::Error};
  static constexpr bool schema_lists_no_fields = true;
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldNames", JsonValue> field_names;
  // Holds the same names as "fieldNames", joined with ", ", for use in message() only.
  MessageArg<std::string_view> joined_names;
  std::string message() const {
    // Example: a REALTIME rule "r1" that fills in duration min and start day gives "booking_type
    // REALTIME forbids fields for booking_rule_id r1: prior_notice_duration_min,
    // prior_notice_start_day".
    return fmt::format(FMT_STRING("booking_type {} forbids fields for booking_rule_id {}: {}"),
                       TypeName.view(), booking_rule_id.value, joined_names.value);
  }
};

using ForbiddenRealTimeBookingFieldValue =
    ForbiddenBookingFieldValue<"forbidden_real_time_booking_field_value", "REALTIME">;
using ForbiddenSameDayBookingFieldValue =
    ForbiddenBookingFieldValue<"forbidden_same_day_booking_field_value", "SAMEDAY">;
using ForbiddenPriorDayBookingFieldValue =
    ForbiddenBookingFieldValue<"forbidden_prior_day_booking_field_value", "PRIORDAY">;

struct MissingPriorNoticeDurationMin {
  static constexpr NoticeKindInfo kind{
      "missing_prior_notice_duration_min", NoticeSeverity::Error,
      "prior_notice_duration_min is required when booking_type=SAMEDAY"};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct InvalidPriorNoticeDurationMin {
  static constexpr NoticeKindInfo kind{"invalid_prior_notice_duration_min",
                                       NoticeSeverity::Error};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"priorNoticeDurationMax", std::int32_t> prior_notice_duration_max;
  Field<"priorNoticeDurationMin", std::int32_t> prior_notice_duration_min;
  // Example: max 10 and min 30 give "prior_notice_duration_max 10 is less than
  // prior_notice_duration_min 30".
  std::string message() const {
    return fmt::format(
        FMT_STRING("prior_notice_duration_max {} is less than prior_notice_duration_min {}"),
        prior_notice_duration_max.value, prior_notice_duration_min.value);
  }
};

struct ForbiddenPriorNoticeStartDay {
  static constexpr NoticeKindInfo kind{
      "forbidden_prior_notice_start_day", NoticeSeverity::Error,
      "prior_notice_start_day is forbidden when prior_notice_duration_max is set"};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"priorNoticeDurationMax", std::int32_t> prior_notice_duration_max;
  Field<"priorNoticeStartDay", std::int32_t> prior_notice_start_day;
};

// The only notice of the rule without the booking rule id.
struct PriorNoticeLastDayAfterStartDay {
  static constexpr NoticeKindInfo kind{
      "prior_notice_last_day_after_start_day", NoticeSeverity::Error,
      "prior_notice_last_day is greater than prior_notice_start_day"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"priorNoticeLastDay", std::int32_t> prior_notice_last_day;
  Field<"priorNoticeStartDay", std::int32_t> prior_notice_start_day;
};

struct MissingPriorNoticeLastDay {
  static constexpr NoticeKindInfo kind{
      "missing_prior_notice_last_day", NoticeSeverity::Error,
      "prior_notice_last_day is required when booking_type=PRIORDAY"};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct MissingPriorNoticeLastTime {
  static constexpr NoticeKindInfo kind{
      "missing_prior_notice_last_time", NoticeSeverity::Error,
      "prior_notice_last_time is required when booking_type=PRIORDAY"};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct ForbiddenPriorNoticeStartTime {
  static constexpr NoticeKindInfo kind{
      "forbidden_prior_notice_start_time", NoticeSeverity::Error,
      "prior_notice_start_time is forbidden when prior_notice_start_day is not set"};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"priorNoticeStartTime", GtfsTime> prior_notice_start_time;
};

struct MissingPriorNoticeStartTime {
  static constexpr NoticeKindInfo kind{
      "missing_prior_notice_start_time", NoticeSeverity::Error,
      "prior_notice_start_time is required when prior_notice_start_day is set"};
  Field<"bookingRuleId", std::string_view> booking_rule_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"priorNoticeStartDay", std::int32_t> prior_notice_start_day;
};

// ---- the booking-type table --------------------------------------------------

// The prior-notice fields a booking type may forbid, in the table's order.
enum class PriorNoticeField : std::uint8_t {
  // field_name indexes kFieldNames by the enumerator's numeric value, so these must stay numbered
  // from 0 in the same order as the rows of kFieldNames; inserting or reordering one means
  // changing both.
  DurationMin,
  DurationMax,
  LastDay,
  LastTime,
  StartDay,
  StartTime,
  ServiceId,
};

struct FieldName {
  PriorNoticeField field;
  std::string_view name;
};

// Row i must belong to enumerator i, because the lookup is by position; the field member is not
// read when looking a name up.
constexpr std::array<FieldName, 7> kFieldNames{{
    {PriorNoticeField::DurationMin, "prior_notice_duration_min"},
    {PriorNoticeField::DurationMax, "prior_notice_duration_max"},
    {PriorNoticeField::LastDay, "prior_notice_last_day"},
    {PriorNoticeField::LastTime, "prior_notice_last_time"},
    {PriorNoticeField::StartDay, "prior_notice_start_day"},
    {PriorNoticeField::StartTime, "prior_notice_start_time"},
    {PriorNoticeField::ServiceId, "prior_notice_service_id"},
}};

// Reports whether the row fills in the field; the final false is reached only for a value outside
// the listed enumerators.
bool present(const BookingRule& rule, PriorNoticeField field) noexcept {
  switch (field) {
    case PriorNoticeField::DurationMin: return rule.prior_notice_duration_min.has_value();
    case PriorNoticeField::DurationMax: return rule.prior_notice_duration_max.has_value();
    case PriorNoticeField::LastDay: return rule.prior_notice_last_day.has_value();
    case PriorNoticeField::LastTime: return rule.prior_notice_last_time.has_value();
    case PriorNoticeField::StartDay: return rule.prior_notice_start_day.has_value();
    case PriorNoticeField::StartTime: return rule.prior_notice_start_time.has_value();
    case PriorNoticeField::ServiceId: return rule.prior_notice_service_id.has_value();
  }
  return false;
}

// The fields each booking type forbids, in this order.
std::span<const PriorNoticeField> forbidden_fields(BookingType type) noexcept {
  // REALTIME forbids all seven fields, SAMEDAY forbids last day, last time and service id, and
  // PRIORDAY forbids duration min and max. The arrays are static so that the returned span still
  // refers to live storage after the call returns.
  static constexpr std::array<PriorNoticeField, 7> kRealTime{
      PriorNoticeField::DurationMin, PriorNoticeField::DurationMax, PriorNoticeField::LastDay,
      PriorNoticeField::LastTime,    PriorNoticeField::StartDay,    PriorNoticeField::StartTime,
      PriorNoticeField::ServiceId};
  static constexpr std::array<PriorNoticeField, 3> kSameDay{
      PriorNoticeField::LastDay, PriorNoticeField::LastTime, PriorNoticeField::ServiceId};
  static constexpr std::array<PriorNoticeField, 2> kPriorDay{PriorNoticeField::DurationMin,
                                                             PriorNoticeField::DurationMax};
  switch (type) {
    case BookingType::RealTime: return kRealTime;
    case BookingType::SameDay: return kSameDay;
    case BookingType::PriorDay: return kPriorDay;
    case BookingType::Other: break;
  }
  // BookingType::Other, and any value not listed, gets an empty span, so check_forbidden_fields
  // finds nothing for it.
  return {};
}

std::string_view field_name(PriorNoticeField field) noexcept {
  return kFieldNames[static_cast<std::size_t>(field)].name;
}

// Check a: the forbidden fields the row fills in, if any.
void check_forbidden_fields(RuleContext& ctx, const BookingRule& rule, std::uint64_t row,
                            std::string_view id) {
  // Both the array and the joined text are filled in one pass in table order, so the message and
  // "fieldNames" always list the same names in the same order.
  JsonArray names;
  std::string joined;
  for (const PriorNoticeField field : forbidden_fields(rule.booking_type)) {
    if (!present(rule, field)) continue;
    if (!joined.empty()) joined += ", ";
    joined += field_name(field);
    names.emplace_back(field_name(field));
  }
  // A row that fills in none of its forbidden fields gets no notice.
  if (names.empty()) return;
  // The generic lambda takes the notice kind as a template parameter so all three kinds share one
  // construction. It moves names out, so it may run only once; the switch below calls it exactly
  // once.
  const auto emit = [&]<class Kind>() {
    ctx.emit(Kind{.booking_rule_id = id,
                  .csv_row_number = row,
                  .field_names = JsonValue(std::move(names)),
                  .joined_names = joined});
  };
  switch (rule.booking_type) {
    case BookingType::RealTime:
      emit.template operator()<ForbiddenRealTimeBookingFieldValue>();
      break;
    case BookingType::SameDay:
      emit.template operator()<ForbiddenSameDayBookingFieldValue>();
      break;
    case BookingType::PriorDay:
      emit.template operator()<ForbiddenPriorDayBookingFieldValue>();
      break;
    // Other never reaches this point, because its empty list returned above, but the case keeps
    // every enumerator covered by the switch.
    case BookingType::Other:
      break;
  }
}

}  // namespace

// id is the row's booking_rule_id text and is shared by every notice of the row. The checks are
// independent. For example, a SAMEDAY row without duration min that fills in prior_notice_last_day
// gets both a forbidden-field notice and a missing-min notice.
void BookingRulesEntityValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, rule, row] : ctx.table<BookingRule>()) {
    const std::string_view id = ctx.text(rule.booking_rule_id);
    const auto& min = rule.prior_notice_duration_min;
    const auto& max = rule.prior_notice_duration_max;
    const auto& start_day = rule.prior_notice_start_day;
    const auto& last_day = rule.prior_notice_last_day;
    const auto& start_time = rule.prior_notice_start_time;

    // Runs first, so for each row its notice comes before that row's other notices.
    check_forbidden_fields(ctx, rule, row, id);
    if (rule.booking_type == BookingType::SameDay && !min) {
      ctx.emit(MissingPriorNoticeDurationMin{.booking_rule_id = id, .csv_row_number = row});
    }
    // Applies only when both values are set, and equal values pass. For example, min 30 with max
    // 30 gives no notice, while min 30 with max 20 does.
    if (min && max && *max < *min) {
      ctx.emit(InvalidPriorNoticeDurationMin{.booking_rule_id = id,
                                             .csv_row_number = row,
                                             .prior_notice_duration_max = *max,
                                             .prior_notice_duration_min = *min});
    }
    // Only whether the two fields are set matters here; their values are not compared.
    if (max && start_day) {
      ctx.emit(ForbiddenPriorNoticeStartDay{.booking_rule_id = id,
                                            .csv_row_number = row,
                                            .prior_notice_duration_max = *max,
                                            .prior_notice_start_day = *start_day});
    }
    // Example: last day 3 with start day 2 gives a notice, but 2 with 2 does not. This notice
    // carries no booking rule id.
    if (last_day && start_day && *last_day > *start_day) {
      ctx.emit(PriorNoticeLastDayAfterStartDay{.csv_row_number = row,
                                               .prior_notice_last_day = *last_day,
                                               .prior_notice_start_day = *start_day});
    }
    // PRIORDAY needs both last day and last time, and each missing one gives its own notice.
    if (rule.booking_type == BookingType::PriorDay) {
      if (!last_day) {
        ctx.emit(MissingPriorNoticeLastDay{.booking_rule_id = id, .csv_row_number = row});
      }
      if (!rule.prior_notice_last_time) {
        ctx.emit(MissingPriorNoticeLastTime{.booking_rule_id = id, .csv_row_number = row});
      }
    }
    // Start time and start day must be given together. Because of the else-if, at most one of
    // these two notices is raised, and a row with both fields, or with neither, gets none.
    if (start_time && !start_day) {
      ctx.emit(ForbiddenPriorNoticeStartTime{
          .booking_rule_id = id, .csv_row_number = row, .prior_notice_start_time = *start_time});
    } else if (!start_time && start_day) {
      ctx.emit(MissingPriorNoticeStartTime{
          .booking_rule_id = id, .csv_row_number = row, .prior_notice_start_day = *start_day});
    }
  }
}

}  // namespace orvel
