// Networks and the fare legs that name them.
#include <gtest/gtest.h>

#include "rules/fares/fare_leg_networks.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The routes built by network_feed name this single agency A1.
const std::string kAgency =
    "agency_id,agency_name,agency_url,agency_timezone\nA1,Agency,https://a.example,Europe/Berlin\n";

// Required files loading cleanly; routes R1 (network NR) and R2 (none).
Members network_feed(Members extra) {
  // fare_products.txt supplies FP, so the fare_product_id of every leg row in kLegRules resolves.
  Members members = {
      {"agency.txt", kAgency},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,52.5,13.4\nS2,Two,52.5,13.4\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_type,network_id\nR1,A1,1,3,NR\nR2,A1,2,3,\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,08:00:00,08:00:00,S1,1\n"},
      {"fare_products.txt", "fare_product_id,amount,currency\nFP,2,EUR\n"},
  };
  // Unlike base in the fare attribute tests, a default with the same name is erased and the new
  // member is appended at the end, so a replaced file moves to the back.
  for (auto& [name, content] : extra) {
    std::erase_if(members, [&](const auto& m) { return m.first == name; });
    members.emplace_back(name, content);
  }
  return members;
}

// fileNameA is always routes.txt. fileNameB names the network file that conflicts with its
// network_id column.
Expected conflict(const char* file_b) {
  return {"route_networks_specified_in_more_than_one_file",
          kError,
          "route networks specified in more than one file",
          {{"fieldName", "network_id"}, {"fileNameA", "routes.txt"}, {"fileNameB", file_b}}};
}

TEST(RuleNetworkIdConsistency, ANetworkColumnInRoutesBesideNetworkFiles) {
  const std::string networks = "network_id,network_name\nN1,One\n";
  const std::string route_networks = "network_id,route_id\nN1,R1\n";
  struct Case {
    const char* label;
    std::string routes_header;
    bool networks_txt;
    bool route_networks_txt;
    std::vector<Expected> expected;
    // With no rows by default, most cases give routes.txt its header alone.
    std::string routes_rows = "";
  };
  // Traced: with both files present, the route_networks.txt notice comes first. The header match
  // ignores letter case but needs the whole name, so network_idx does not count. The last case
  // adds a non-numeric route_type and a short row.
  const std::vector<Case> cases = {
      {"both files", "route_id,route_type,network_id", true, true,
       {conflict("route_networks.txt"), conflict("networks.txt")}},
      {"networks.txt only", "route_id,route_type,network_id", true, false,
       {conflict("networks.txt")}},
      {"route_networks.txt only", "route_id,route_type,network_id", false, true,
       {conflict("route_networks.txt")}},
      {"neither file", "route_id,route_type,network_id", false, false, {}},
      {"letter case of the header is folded", "route_id,route_type,Network_ID", true, false,
       {conflict("networks.txt")}},
      {"the column twice still gives one notice per file",
       "route_id,network_id,route_type,NETWORK_ID", true, false, {conflict("networks.txt")}},
      {"no network column", "route_id,route_type,network_idx", true, true, {}},
      {"rows with errors do not silence it", "route_id,route_type,network_id", true, false,
       {conflict("networks.txt")}, "R1,bus,N1\nR2,3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Mostly the header alone: the rule looks at the column, not its values.
    Members members = {{"routes.txt", c.routes_header + "\n" + c.routes_rows}};
    // None of the other required files is given, yet the expected notices still appear.
    if (c.networks_txt) members.emplace_back("networks.txt", networks);
    if (c.route_networks_txt) members.emplace_back("route_networks.txt", route_networks);
    const NoticeContainer notices = run_rule("network_id_consistency", members);
    expect_notices(notices, c.expected);
    for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  }
}

// These errors share one shape. A network can come from either file, so parentFilename names both.
Expected unknown_network(const char* message, const char* child_field, const char* child_file,
                          std::uint64_t row, const char* value) {
  return {"foreign_key_violation",
          kError,
          message,
          {{"childFieldName", child_field},
           {"childFilename", child_file},
           {"csvRowNumber", row},
           {"fieldValue", value},
           {"parentFieldName", "network_id"},
           {"parentFilename", "routes.txt or networks.txt"}}};
}

// For leg rules, the child field is network_id, the same name as the parent field.
Expected leg_rule_network(std::uint64_t row, const char* value) {
  return unknown_network("missing referenced network_id", "network_id", "fare_leg_rules.txt", row,
                         value);
}

// The Expected is built with an empty message, which is then replaced by the generic one with the
// value appended, e.g. "missing referenced id N9".
Expected join_network(const char* field, std::uint64_t row, const std::string& value) {
  Expected e = unknown_network("", field, "fare_leg_join_rules.txt", row, value.c_str());
  e.message = "missing referenced id " + value;
  return e;
}

// This is the error raised when only one stop of a join rule's pair is given.
Expected missing_stop(const char* field, std::uint64_t row) {
  return {"missing_required_field",
          kError,
          "required field is missing",
          {{"csvRowNumber", row}, {"fieldName", field}, {"filename", "fare_leg_join_rules.txt"}}};
}

// L1 (row 2) uses a route's network and L2 (row 3) one from networks.txt. L3 names an unknown
// network, L4 none, and L5 differs from NR only in letter case.
const std::string kLegRules =
    "leg_group_id,network_id,fare_product_id\nL1,NR,FP\nL2,N1,FP\nL3,N9,FP\nL4,,FP\nL5,nr,FP\n";

TEST(RuleFareLegRuleNetworkIdForeignKey, NetworksOfRoutesAndOfNetworksTxt) {
  const NoticeContainer notices = run_rule(
      "fare_leg_rule_network_id_foreign_key",
      network_feed({{"networks.txt", "network_id,network_name\nN1,One\n"},
                    {"fare_leg_rules.txt", kLegRules}}));
  // N1 resolves through networks.txt, and the blank network of L4 is not looked up. nr fails
  // because ids are compared with case.
  expect_notices(notices, {leg_rule_network(4, "N9"), leg_rule_network(6, "nr")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
  // Without networks.txt only the routes' networks are known.
  expect_notices(run_rule("fare_leg_rule_network_id_foreign_key",
                          network_feed({{"fare_leg_rules.txt", kLegRules}})),
                 {leg_rule_network(3, "N1"), leg_rule_network(4, "N9"),
                  leg_rule_network(6, "nr")});
}

// Each feed would otherwise report at least N9. A missing fare_leg_rules.txt, or an error in
// fare_leg_rules.txt, routes.txt or networks.txt, silences the rule.
TEST(RuleFareLegRuleNetworkIdForeignKey, Gates) {
  struct Case {
    const char* label;
    Members members;
  };
  // Each broken file lacks a required column: fare_product_id, route_type and network_id in turn.
  const std::vector<Case> cases = {
      {"no fare_leg_rules.txt", network_feed({})},
      {"fare_leg_rules.txt with an error",
       network_feed({{"fare_leg_rules.txt", "leg_group_id,network_id\nL1,N9\n"}})},
      {"routes.txt with an error",
       network_feed({{"routes.txt", "route_id,network_id\nR1,NR\n"},
                     {"fare_leg_rules.txt", kLegRules}})},
      {"networks.txt with an error",
       network_feed({{"networks.txt", "network_name\nOne\n"}, {"fare_leg_rules.txt", kLegRules}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(run_rule("fare_leg_rule_network_id_foreign_key", c.members).notices.empty());
  }
}

TEST(RuleFareLegJoinRule, NetworksThenTheStopPair) {
  // Row 2 resolves fully. Within a record, notices come in the order from network, to network,
  // then stop. The S9 of row 4 is not checked against stops.txt, and row 5 gives no stop at all,
  // so it needs none.
  const NoticeContainer notices = run_rule(
      "fare_leg_join_rule",
      network_feed({{"networks.txt", "network_id,network_name\nN1,One\n"},
                    {"fare_leg_join_rules.txt",
                     "from_network_id,to_network_id,from_stop_id,to_stop_id\n"
                     "NR,N1,S1,S2\n"
                     "N9,N8,S1,\n"
                     "N1,NR,,S9\n"
                     "N1,N7,,\n"}}));
  expect_notices(notices, {join_network("from_network_id", 3, "N9"),
                           join_network("to_network_id", 3, "N8"), missing_stop("to_stop_id", 3),
                           missing_stop("from_stop_id", 4), join_network("to_network_id", 5, "N7")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// NR still resolves through routes.txt while the broken networks.txt supplies nothing, so only N2
// fails.
TEST(RuleFareLegJoinRule, ChecksEvenWhenNetworksTxtHasErrors) {
  // Unlike the fare leg rule check, no file's errors silence this one.
  expect_notices(run_rule("fare_leg_join_rule",
                          network_feed({{"networks.txt", "network_name\nOne\n"},
                                        {"fare_leg_join_rules.txt",
                                         "from_network_id,to_network_id\nNR,N2\n"}})),
                 {join_network("to_network_id", 2, "N2")});
}

TEST(RuleFareLegJoinRule, BlankIdsAreNeitherReportedNorKnown) {
  // Records built in memory: a blank network id of a join rule is not
  // reported, a blank stop id does not count as given, and a route or
  // network with a blank network id defines no network.
  GtfsFeed feed = new_test_feed();
  // The route is added straight to the routes table with network id 0.
  Route route;
  route.network_id = StringId{0};
  add_record(feed.routes, route);
  auto& networks = present(feed, feed.networks, FeedFile::Networks);
  // This default-built network record defines no network, so N1 below is reported.
  add_record(networks, Network{});
  auto& join_rules = present(feed, feed.fare_leg_join_rules, FeedFile::FareLegJoinRules);
  FareLegJoinRule rule;
  // The blank from network is not reported, but the to network N1 is.
  rule.from_network_id = 0;
  rule.to_network_id = intern(feed, "N1");
  // A blank from stop next to the given S1 counts as a missing from_stop_id.
  rule.from_stop_id = StringId{0};
  rule.to_stop_id = intern(feed, "S1");
  add_record(join_rules, rule);
  // Records built in memory are numbered from row 2, as if under a header.
  expect_notices(run_rule(FareLegJoinRuleValidator{}, feed),
                 {join_network("to_network_id", 2, "N1"), missing_stop("from_stop_id", 2)});
}

}  // namespace
}  // namespace orvel
