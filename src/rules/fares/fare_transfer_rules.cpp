/*
 * Checks fare transfer rules row by row and emits one error notice through the context for each
 * broken rule. One validator pairs duration_limit with duration_limit_type. The other ties
 * transfer_count to whether the rule stays within a single leg group. Each of the five local
 * notice kinds carries the CSV row, and the invalid-count kind also carries the value that was
 * read.
 */
#include "rules/fares/fare_transfer_rules.hpp"

#include <cstdint>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct DurationLimitWithoutType {
  static constexpr NoticeKindInfo kind{"fare_transfer_rule_duration_limit_without_type",
                                       NoticeSeverity::Error,
                                       "duration_limit_type is required when duration_limit is set"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct DurationLimitTypeWithoutLimit {
  static constexpr NoticeKindInfo kind{
      "fare_transfer_rule_duration_limit_type_without_duration_limit", NoticeSeverity::Error,
      "duration_limit is required when duration_limit_type is set"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct WithoutTransferCount {
  static constexpr NoticeKindInfo kind{
      "fare_transfer_rule_without_transfer_count", NoticeSeverity::Error,
      "transfer_count is required when from_leg_group_id equals to_leg_group_id"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct InvalidTransferCount {
  static constexpr NoticeKindInfo kind{"fare_transfer_rule_invalid_transfer_count",
                                       NoticeSeverity::Error, "transfer_count has an invalid value"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  // Holds the value as read, so a notice shows for example 0 or -2.
  Field<"transferCount", std::int32_t> transfer_count;
};

struct ForbiddenTransferCount {
  static constexpr NoticeKindInfo kind{"fare_transfer_rule_with_forbidden_transfer_count",
                                       NoticeSeverity::Error,
                                       "transfer_count is forbidden when leg group ids differ"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

}  // namespace

void FareTransferRuleDurationLimitTypeValidator::validate(RuleContext& ctx) const {
  // Read once before the loop. The reverse case, a type without a limit, is reported only in
  // thorough mode, while a limit without a type is always reported.
  const bool thorough = ctx.thorough_mode();
  for (const auto& [i, rule, row] : ctx.table<FareTransferRule>()) {
    // A negative limit counts as none; a limit of 0 is given.
    const bool limit_given = rule.duration_limit.has_value() && *rule.duration_limit >= 0;
    // Any type is given, the unrecognised one too.
    const bool type_given = rule.duration_limit_type.has_value();
    // The branches exclude each other, so a row gets at most one of the two notices; a row with
    // both fields, or with neither, passes.
    if (limit_given && !type_given) {
      ctx.emit(DurationLimitWithoutType{.csv_row_number = row});
    } else if (!limit_given && type_given && thorough) {
      ctx.emit(DurationLimitTypeWithoutLimit{.csv_row_number = row});
    }
  }
}

void FareTransferRuleTransferCountValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, rule, row] : ctx.table<FareTransferRule>()) {
    // Both ids must take part and be equal. If either is absent, the rule counts as crossing
    // groups, so any transfer_count on it is forbidden.
    const bool same_group = rules::takes_part(rule.from_leg_group_id) &&
                            rules::takes_part(rule.to_leg_group_id) &&
                            *rule.from_leg_group_id == *rule.to_leg_group_id;
    if (!same_group) {
      if (rule.transfer_count.has_value()) ctx.emit(ForbiddenTransferCount{.csv_row_number = row});
      continue;
    }
    if (!rule.transfer_count.has_value()) {
      ctx.emit(WithoutTransferCount{.csv_row_number = row});
      continue;
    }
    // -1 means unlimited transfers; otherwise at least one.
    const std::int32_t count = *rule.transfer_count;
    // Example: -1 and 3 pass, while 0 and -2 fall through to the notice along with their value.
    if (count == -1 || count >= 1) continue;
    ctx.emit(InvalidTransferCount{.csv_row_number = row, .transfer_count = count});
  }
}

}  // namespace orvel
