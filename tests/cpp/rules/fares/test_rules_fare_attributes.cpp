// First fare model: prices, the agency of each fare, the references of
// fare_rules.txt and ic_price under Google's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rules/fares/fare_attributes.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// A1 is the only agency, so rules that count agencies see exactly one unless kTwoAgencies replaces
// this file.
const std::string kAgency =
    "agency_id,agency_name,agency_url,agency_timezone\nA1,Agency,https://a.example,Europe/Berlin\n";
// Adds a second record under the same header, which turns the one-agency warning of
// fare_attribute_agency_id into the several-agency error.
const std::string kTwoAgencies = kAgency + "A2,Other,https://b.example,Europe/Berlin\n";
// The header has no agency_id column and no newline. Tests append extra columns to it, and each
// row ends in a comma so that transfers is left empty.
const std::string kFareHeader = "fare_id,price,currency_type,payment_method,transfers";

// A feed whose required files load cleanly, with route R1.
Members base(Members extra = {}) {
  Members members = {
      {"agency.txt", kAgency},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,52.5,13.4\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A1,1,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,08:00:00,08:00:00,S1,1\n"},
  };
  // Each extra member overwrites the content of a default with the same name, keeping its position
  // in the list. A member whose name matches no default is appended at the end.
  for (auto& [name, content] : extra) {
    bool replaced = false;
    for (auto& m : members) {
      if (m.first == name) {
        m.second = content;
        replaced = true;
      }
    }
    if (!replaced) members.emplace_back(name, content);
  }
  return members;
}

// The list is taken by value and every member with that name is dropped, so the caller's list is
// left as it was.
Members without(Members members, const std::string& name) {
  std::erase_if(members, [&](const auto& m) { return m.first == name; });
  return members;
}

// Row numbers count the header as row 1. The value is a JsonValue so that a non-finite price can
// be expected as null.
Expected negative_price(std::uint64_t row, JsonValue value) {
  return {"number_out_of_range",
          kError,
          "value out of range",
          {{"csvRowNumber", row},
           {"fieldName", "price"},
           {"fieldType", "float"},
           {"fieldValue", std::move(value)},
           {"filename", "fare_attributes.txt"}},
          "fare_attributes.txt",
          row,
          "price"};
}

// Traced: F1 (row 2, price 0), F3 (row 4, nan), F5 (row 6, -0.0) and F7 (row 8) raise nothing.
// Only a value strictly below zero is reported, and neither nan nor negative zero compares as
// below zero.
TEST(RuleFareAttributesBasic, OrderedNegativeTest) {
  const NoticeContainer notices = run_rule(
      "fare_attributes_basic",
      base({{"fare_attributes.txt", kFareHeader + "\n"
                                                  "F1,0,EUR,0,\n"
                                                  "F2,-0.01,EUR,0,\n"
                                                  "F3,nan,EUR,0,\n"
                                                  "F4,-inf,EUR,0,\n"
                                                  "F5,-0.0,EUR,0,\n"
                                                  "F6,-5,EUR,0,\n"
                                                  "F7,2.5,EUR,0,\n"}}));
  // -inf is written as null.
  expect_notices(notices, {negative_price(3, -0.01), negative_price(5, nullptr),
                           negative_price(7, -5.0)});
  // Besides matching the expected list, each notice must also pass the support library's check
  // against the declared notice kinds.
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// base() has no fare_attributes.txt, so the rule has no fare to check.
TEST(RuleFareAttributesBasic, SilentWithoutTheTable) {
  EXPECT_TRUE(run_rule("fare_attributes_basic", base()).notices.empty());
}

// Unlike negative_price, this warning has no file, row or field position; the row appears only in
// the context.
Expected recommended(std::uint64_t row) {
  return {"missing_recommended_field",
          kWarning,
          "agency_id is recommended when only one agency exists",
          {{"csvRowNumber", row}, {"fieldName", "agency_id"}, {"filename", "fare_attributes.txt"}}};
}

// This is the error form for several agencies, and agencyName is expected as null.
Expected required(std::uint64_t row) {
  return {"missing_required_agency_id",
          kError,
          "agency_id is required when multiple agencies exist",
          {{"filename", "fare_attributes.txt"}, {"csvRowNumber", row}, {"agencyName", nullptr}}};
}

TEST(RuleFareAttributeAgencyId, OneAgencyWarnsSeveralError) {
  // Row 2 has an empty agency_id, row 3 only spaces and row 4 the unknown A9. The spaces count as
  // blank. A9 raises nothing, because the rule tests whether the field is present, not whether the
  // agency exists.
  const std::string fares = kFareHeader + ",agency_id\nF1,1,EUR,0,,\nF2,1,EUR,0,,  \nF3,1,EUR,0,,A9\n";
  const NoticeContainer one = run_rule("fare_attribute_agency_id", base({{"fare_attributes.txt", fares}}));
  expect_notices(one, {recommended(2), recommended(3)});
  const NoticeContainer two = run_rule(
      "fare_attribute_agency_id",
      base({{"agency.txt", kTwoAgencies}, {"fare_attributes.txt", fares}}));
  // The rows and row numbers are the same as above; only the number of agencies turns the warning
  // into an error.
  expect_notices(two, {required(2), required(3)});
  for (const ValidationNotice& n : one.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  for (const ValidationNotice& n : two.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// Without the gate, each feed would warn for F1, which lacks agency_id while one agency exists.
// Each case removes one precondition, and the rule must then stay silent.
TEST(RuleFareAttributeAgencyId, Gates) {
  const std::string fares = kFareHeader + "\nF1,1,EUR,0,\n";
  struct Case {
    const char* label;
    Members members;
  };
  // The second case keeps record A1 but drops the agency_timezone column, which shows that an
  // error in agency.txt alone silences the rule.
  const std::vector<Case> cases = {
      {"no agency record",
       base({{"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\n"},
             {"fare_attributes.txt", fares}})},
      {"agency.txt with an error",
       base({{"agency.txt", "agency_id,agency_name,agency_url\nA1,Agency,https://a.example\n"},
             {"fare_attributes.txt", fares}})},
      {"fare_attributes.txt with an error (negative price)",
       base({{"fare_attributes.txt", kFareHeader + "\nF1,-1,EUR,0,\n"}})},
      {"no fare record", base({{"fare_attributes.txt", kFareHeader + "\n"}})},
      {"no fare_attributes.txt", base()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(run_rule("fare_attribute_agency_id", c.members).notices.empty());
  }
}

// Child and parent share one field name. Only the row is set as a position, with no file.
Expected fare_rule_fk(const char* field, const char* parent_file, const char* value,
                      std::uint64_t row) {
  return {"foreign_key_violation",
          kError,
          std::string("missing referenced id ") + value,
          {{"childFieldName", field},
           {"childFilename", "fare_rules.txt"},
           {"csvRowNumber", row},
           {"fieldValue", value},
           {"parentFieldName", field},
           {"parentFilename", parent_file}},
          std::nullopt,
          row};
}

// This notice is reported against the file as a whole, with no row.
const Expected kMissingFareAttributes = {"missing_required_file",
                                         kError,
                                         "missing required GTFS file",
                                         {{"filename", "fare_attributes.txt"}},
                                         "fare_attributes.txt"};

TEST(RuleFareRulesBasic, FareBeforeRouteInRecordOrder) {
  // F1,R1 is row 2. Row 3 gives two notices, fare_id before route_id. The blank route_id of row 4
  // is not looked up. Rows 5 and 6 each fail on one field.
  const NoticeContainer notices = run_rule(
      "fare_rules_basic",
      base({{"fare_attributes.txt", kFareHeader + "\nF1,1,EUR,0,\n"},
            {"fare_rules.txt",
             "fare_id,route_id\nF1,R1\nF9,R9\nF1,\nF1,r1\nF8,R1\n"}}));
  // Ids match byte for byte: r1 is not R1.
  expect_notices(notices, {fare_rule_fk("fare_id", "fare_attributes.txt", "F9", 3),
                           fare_rule_fk("route_id", "routes.txt", "R9", 3),
                           fare_rule_fk("route_id", "routes.txt", "r1", 5),
                           fare_rule_fk("fare_id", "fare_attributes.txt", "F8", 6)});
}

TEST(RuleFareRulesBasic, MissingOrEmptyFareAttributes) {
  // Without fare_attributes.txt the file is reported once, first, and only
  // routes are checked; also when fare_rules.txt has no record.
  expect_notices(run_rule("fare_rules_basic",
                          base({{"fare_rules.txt", "fare_id,route_id\nF1,R9\nF2,R1\n"}})),
                 {kMissingFareAttributes, fare_rule_fk("route_id", "routes.txt", "R9", 2)});
  // Even a fare_rules.txt that holds only its header triggers the missing-file notice.
  expect_notices(run_rule("fare_rules_basic", base({{"fare_rules.txt", "fare_id,route_id\n"}})),
                 {kMissingFareAttributes});
  // An empty fare_attributes.txt names no fare.
  expect_notices(run_rule("fare_rules_basic",
                          base({{"fare_attributes.txt", kFareHeader + "\n"},
                                {"fare_rules.txt", "fare_id,route_id\nF1,\nF2,R1\n"}})),
                 {fare_rule_fk("fare_id", "fare_attributes.txt", "F1", 2),
                  fare_rule_fk("fare_id", "fare_attributes.txt", "F2", 3)});
}

// Each case shows a gate silencing every notice of the rule, including the missing-file one that
// fare_rules_only would otherwise give along with the route error for R9.
TEST(RuleFareRulesBasic, Gates) {
  const Members fare_rules_only = base({{"fare_rules.txt", "fare_id,route_id\nF1,R9\n"}});
  struct Case {
    const char* label;
    Members members;
  };
  // The routes.txt case lacks route_type, and the fare_rules.txt case lacks the fare_id column.
  const std::vector<Case> cases = {
      {"routes.txt absent", without(fare_rules_only, "routes.txt")},
      {"routes.txt with an error",
       base({{"routes.txt", "route_id,route_short_name\nR1,1\n"},
             {"fare_rules.txt", "fare_id,route_id\nF1,R9\n"}})},
      {"fare_rules.txt with an error", base({{"fare_rules.txt", "route_id\nR9\n"}})},
      {"no fare_rules.txt", base({{"fare_attributes.txt", kFareHeader + "\n"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(run_rule("fare_rules_basic", c.members).notices.empty());
  }
}

TEST(RuleFareRulesBasic, BlankFareIdIsNotLookedUp) {
  // A hand-built record: the fare id 0 is never a dangling reference.
  GtfsFeed feed = new_test_feed();
  // The file is present but empty. As the test above shows, any real fare id would then be
  // reported, so silence here shows that the blank one is skipped.
  present(feed, feed.fare_attributes, FeedFile::FareAttributes);
  auto& fare_rules = present(feed, feed.fare_rules, FeedFile::FareRules);
  FareRule rule;
  // The route id is also blank, so neither lookup may produce a notice.
  rule.route_id = StringId{0};
  add_record(fare_rules, rule);
  // A validator object runs on the in-memory feed instead of a rule name on CSV members.
  EXPECT_TRUE(run_rule(FareRulesBasicValidator{}, feed).notices.empty());
}

// Unlike the agency notices, this one carries a file, row and field position.
Expected ic_price(std::uint64_t row) {
  return {"google_ic_price_check",
          kError,
          "ic_price must be -1 or a positive discounted value",
          {{"filename", "fare_attributes.txt"}, {"csvRowNumber", row}, {"fieldName", "ic_price"}},
          "fare_attributes.txt",
          row,
          "ic_price"};
}

TEST(RuleGoogleFareAttributes, MinusOneExactlyPassesOtherNegativesDoNot) {
  // Rows run from 2 (F1) to 11 (F10). Only -2, -1.5, -0.5 and -inf fail (rows 4 to 7). -1 and -1.0
  // pass as the same number, and 0, -0.0, nan and an empty value raise nothing.
  const Members members = base(
      {{"fare_attributes.txt", kFareHeader + ",ic_price\n"
                                             "F1,1,EUR,0,,-1\n"
                                             "F2,1,EUR,0,,0\n"
                                             "F3,1,EUR,0,,-2\n"
                                             "F4,1,EUR,0,,-1.5\n"
                                             "F5,1,EUR,0,,-0.5\n"
                                             "F6,1,EUR,0,,-inf\n"
                                             "F7,1,EUR,0,,nan\n"
                                             "F8,1,EUR,0,,-0.0\n"
                                             "F9,1,EUR,0,,\n"
                                             "F10,1,EUR,0,,-1.0\n"}});
  // With default settings the Google rule reports nothing, even for the failing rows.
  EXPECT_TRUE(run_rule("google_fare_attributes", members).notices.empty());
  // The designated initializer turns on only the google flag of the settings.
  const NoticeContainer on = run_rule("google_fare_attributes", members, {.google = true});
  expect_notices(on, {ic_price(4), ic_price(5), ic_price(6), ic_price(7)});
  for (const ValidationNotice& n : on.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

}  // namespace
}  // namespace orvel
