// Rules over feeds that went through the loader: how trimming and empty
// members reach the rules.
#include <memory>

#include <gtest/gtest.h>

#include "engine/validate.hpp"
#include "rules/feed/agency.hpp"
#include "rules/feed/duplicate_key.hpp"
#include "rules/feed/presence.hpp"
#include "rules/feed/routes.hpp"
#include "../../load/test_load_support.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;
using orvel::testing_support::Members;
using orvel::testing_support::TempDir;

// Runs single rules over feeds written as CSV files to a temporary folder and loaded by
// validate_feed, to show how loading shapes what rules see. base is a small complete feed with an
// agency phone of spaces and a route short name padded with spaces. with swaps in one member's
// text, and validate_with registers one rule, applies the settings and returns the notices. The
// tests cover blank fields becoming absent, trimmed text, the notices for empty stops members and
// the key text of transfers with blank columns.
Members base() {
  return {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone,agency_phone\n"
       "A1,Agency,https://a.example,Europe/Berlin,   \n"},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,52.5,13.4\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_type\nR1,A1,  ABCDEF  ,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,08:00:00,08:00:00,S1,1\n"},
      {"calendar_dates.txt", "service_id,date,exception_type\nWK,20240101,1\n"},
  };
}

// Validates the members (written to a folder) with one rule and the settings.
NoticeContainer validate_with(Members members, std::unique_ptr<Validator> rule,
                              const Settings& settings = {}) {
  TempDir dir;
  for (const auto& [name, content] : members) dir.write(name, content);
  ValidatorRegistry registry;
  // The registry holds only the rule under test.
  registry.validators.push_back(std::move(rule));
  const ValidationContextSnapshot scope_settings = settings.snapshot();
  // The scope makes the settings current while validate_feed runs and ends when the function
  // returns.
  ValidationContextScope scope(scope_settings);
  ValidationOutcome outcome = validate_feed(InputLocation{dir.path().string(), 1}, registry);
  // A feed must come out of loading even when the members have errors.
  EXPECT_TRUE(outcome.feed.has_value());
  return std::move(outcome.notices);
}

Members with(Members members, const std::string& name, const std::string& content) {
  // A name that matches no member is ignored, not added.
  for (auto& m : members) {
    if (m.first == name) m.second = content;
  }
  return members;
}

TEST(RulesOnLoadedFeeds, BlankFieldsAreAbsentAndTextsTrimmed) {
  // A phone of spaces is absent and not checked; a padded short name of six
  // letters is six characters.
  EXPECT_TRUE(validate_with(base(), std::make_unique<AgencyPhoneFormatValidator>(), {.google = true})
                  .notices.empty());
  EXPECT_TRUE(validate_with(base(), std::make_unique<RouteShortNameLengthValidator>(), {.google = true})
                  .notices.empty());
}

TEST(RulesOnLoadedFeeds, EmptyStopsMembers) {
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> codes;
  };
  // Zero bytes and a byte-order mark alone both count as an empty file. A lone line break yields a
  // missing column instead, and a header without rows gives nothing. In the first three cases
  // missing_required_file follows as well.
  const std::vector<Case> cases = {
      {"zero bytes", "", {"empty_file", "missing_required_file"}},
      {"byte-order mark only", "\xEF\xBB\xBF", {"empty_file", "missing_required_file"}},
      {"line break only", "\n", {"missing_required_column", "missing_required_file"}},
      {"header only", "stop_id,stop_name\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const NoticeContainer got =
        validate_with(with(base(), "stops.txt", c.content), std::make_unique<MissingStopsFileValidator>());
    std::vector<std::string> relevant;
    for (const auto& n : got.notices) {
      // stop_times.txt still refers to S1, which the replaced stops member no longer holds, so
      // those notices are left out.
      if (n.code() == "foreign_key_violation") continue;
      relevant.emplace_back(n.code());
    }
    EXPECT_EQ(relevant, c.codes);
  }
}

TEST(RulesOnLoadedFeeds, BlankTransferColumnsTakeNoPartInTheKeyText) {
  Members members = base();
  members.emplace_back("transfers.txt",
                       "from_stop_id,to_stop_id,transfer_type,from_route_id,to_route_id\n"
                       "S1,S1,0,R1,  \nS1,S1,0,R1,\n");
  const NoticeContainer got = validate_with(members, std::make_unique<DuplicateKeyValidator>());
  ASSERT_EQ(got.notices.size(), 1u);
  EXPECT_EQ(*got.notices[0].context().at("fieldName1").if_string(), "from_stop_id,to_stop_id,from_route_id");
  EXPECT_EQ(*got.notices[0].context().at("fieldValue1").if_string(), "S1,S1,R1");
}

}  // namespace
}  // namespace orvel
