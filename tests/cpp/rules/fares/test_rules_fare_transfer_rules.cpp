// Fare transfer rules: duration limit and type together, transfer counts by
// leg groups.
#include <gtest/gtest.h>

#include "rules/fares/fare_transfer_rules.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Tests two fare transfer rules by running them over fare_transfer_rules.txt text or hand-built
// records and comparing the notices with Expected values built by small helpers. transfer_rules
// puts every CSV row under one fixed header, so the first data row is row 2. The duration rule
// pairs duration_limit with duration_limit_type and adds type-without-limit notices in thorough
// mode. The count rule asks for a valid transfer_count when both leg groups are the same and
// forbids one when they differ.
Members transfer_rules(const std::string& rows) {
  return {{"fare_transfer_rules.txt",
           "from_leg_group_id,to_leg_group_id,duration_limit,duration_limit_type,"
           "fare_transfer_type,transfer_count\n" +
               rows}};
}

// Builds an error notice whose only context entry is the CSV row number; the duration and count
// helpers below share it.
Expected row_only(const char* code, const char* message, std::uint64_t row) {
  return {code, kError, message, {{"csvRowNumber", row}}};
}

Expected limit_without_type(std::uint64_t row) {
  return row_only("fare_transfer_rule_duration_limit_without_type",
                  "duration_limit_type is required when duration_limit is set", row);
}

Expected type_without_limit(std::uint64_t row) {
  return row_only("fare_transfer_rule_duration_limit_type_without_duration_limit",
                  "duration_limit is required when duration_limit_type is set", row);
}

TEST(RuleFareTransferRuleDurationLimitType, GivenLimitsAndTypes) {
  // Rows 2 and 3 have a limit (600, then 0) but no type. Rows 4 and 6 have a type but no usable
  // limit, since a negative limit counts as none, which also leaves row 5 with neither. Row 7
  // pairs a limit with type 7 and row 8 leaves both blank, so neither of them is reported.
  const Members members = transfer_rules(",,600,,0,\n"  // limit without type
                                         ",,0,,0,\n"    // 0 is a limit
                                         ",,,1,0,\n"    // type without limit
                                         ",,-5,,0,\n"   // negative: no limit
                                         ",,-5,0,0,\n"  // ... so a type without limit
                                         ",,600,7,0,\n" // unrecognised type is a type
                                         ",,,,0,\n");
  // Default mode reports only the limit-without-type notices of rows 2 and 3.
  expect_notices(run_rule("fare_transfer_rule_duration_limit_type", members),
                 {limit_without_type(2), limit_without_type(3)});
  const NoticeContainer thorough =
      run_rule("fare_transfer_rule_duration_limit_type", members, {.thorough = true});
  // Thorough mode adds the type-without-limit notices of rows 4 and 6 after them.
  expect_notices(thorough, {limit_without_type(2), limit_without_type(3), type_without_limit(4),
                            type_without_limit(6)});
  // Every notice from the thorough run must also match a kind the rule declares.
  for (const ValidationNotice& n : thorough.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

Expected without_count(std::uint64_t row) {
  return row_only("fare_transfer_rule_without_transfer_count",
                  "transfer_count is required when from_leg_group_id equals to_leg_group_id", row);
}

// transferCount carries the raw value, so the caller passes 0u or -2 to get the JSON kind the rule
// emits.
Expected invalid_count(std::uint64_t row, JsonValue count) {
  return {"fare_transfer_rule_invalid_transfer_count",
          kError,
          "transfer_count has an invalid value",
          {{"csvRowNumber", row}, {"transferCount", std::move(count)}}};
}

Expected forbidden_count(std::uint64_t row) {
  return row_only("fare_transfer_rule_with_forbidden_transfer_count",
                  "transfer_count is forbidden when leg group ids differ", row);
}

TEST(RuleFareTransferRuleTransferCount, SameGroupNeedsAValidCountOthersNone) {
  // Rows 2 to 4 (-1, 1, 5) are valid counts for a same-group row, row 5 (0) and row 6 (-2) are
  // invalid, and row 7 has none. Rows 8 to 10 carry a count while their groups differ, including
  // one blank group and two blank groups; row 11 differs with no count and passes. Row 12's padded
  // " G1 " matches G1, so it needs a count, while row 13's "g1" does not match and passes.
  const NoticeContainer notices =
      run_rule("fare_transfer_rule_transfer_count", transfer_rules("G1,G1,,,0,-1\n"
                                                                   "G1,G1,,,0,1\n"
                                                                   "G1,G1,,,0,5\n"
                                                                   "G1,G1,,,0,0\n"
                                                                   "G1,G1,,,0,-2\n"
                                                                   "G1,G1,,,0,\n"
                                                                   "G1,G2,,,0,-1\n"
                                                                   "G1,,,,0,1\n"
                                                                   ",,,,0,2\n"
                                                                   "G1,G2,,,0,\n"
                                                                   "G1, G1 ,,,0,\n"
                                                                   "G1,g1,,,0,\n"));
  // transferCount is signed only when negative.
  expect_notices(notices, {invalid_count(5, 0u), invalid_count(6, -2), without_count(7),
                           forbidden_count(8), forbidden_count(9), forbidden_count(10),
                           without_count(12)});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleFareTransferRuleTransferCount, BlankGroupsAreNotTheSame) {
  GtfsFeed feed = new_test_feed();
  auto& rules = present(feed, feed.fare_transfer_rules, FeedFile::FareTransferRules);
  FareTransferRule rule;
  // Both leg groups get the same id value, yet the rule does not treat them as the same group, as
  // with the blank,blank CSV row above.
  rule.from_leg_group_id = StringId{0};
  rule.to_leg_group_id = StringId{0};
  add_record(rules, rule);  // no count: nothing
  rule.transfer_count = 1;
  add_record(rules, rule);  // a count: forbidden
  // The second record lands on row 3, after the first on row 2, and only it is reported.
  expect_notices(run_rule(FareTransferRuleTransferCountValidator{}, feed), {forbidden_count(3)});
}

TEST(RuleFareTransferRules, SilentWithoutRecords) {
  for (const char* rule :
       {"fare_transfer_rule_duration_limit_type", "fare_transfer_rule_transfer_count"}) {
    // Neither an absent member nor a header-only member yields a notice, even in thorough mode.
    EXPECT_TRUE(run_rule(rule, Members{}, {.thorough = true}).notices.empty()) << rule;
    EXPECT_TRUE(run_rule(rule, transfer_rules(""), {.thorough = true}).notices.empty()) << rule;
  }
}

}  // namespace
}  // namespace orvel
