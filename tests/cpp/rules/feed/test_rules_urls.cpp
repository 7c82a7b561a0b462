// URL rules.
#include <gtest/gtest.h>

#include "model/unicode_trim.hpp"
#include "rules/feed/urls.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(RuleUrlSyntax, ReasonsAndFixes) {
  struct Case {
    const char* value;
    const char* reason;  // null: parses
    const char* fix;     // null: no fix
  };
  const std::vector<Case> cases = {
      {"https://example.com/a", nullptr, nullptr},
      {"  https://example.com  ", nullptr, nullptr},
      {"   ", nullptr, nullptr},
      {"a:b", nullptr, nullptr},
      {"mailto:x@y", nullptr, nullptr},
      {"host.example:8080", nullptr, nullptr},
      {"www.example.com", "relative URL without a base", "https://www.example.com"},
      {"example", "relative URL without a base", nullptr},
      {"https://", "empty host", nullptr},
      {"http://[::1", "invalid IPv6 address", nullptr},
      {"http://1.2.3.999", "invalid IPv4 address", nullptr},
      {"http://example.com:65536", "invalid port number", nullptr},
      {"http://exa mple.com:99999", "invalid domain character", nullptr},
      // A stray zero-width joiner in the host.
      {"https://a\xE2\x80\x8D.example", "invalid international domain name", nullptr},
      // No fix: the https:// form would not parse either.
      {"a\xE2\x80\x8D.example", "relative URL without a base", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NoticeContainer notices;
    // The filename, field name and row number passed here all reappear in the notice context and
    // in the fix.
    notice_u_r_i_syntax_error(c.value, "agency.txt", "agency_url", 4, notices);
    if (c.reason == nullptr) {
      EXPECT_TRUE(notices.notices.empty());
      continue;
    }
    ASSERT_EQ(notices.notices.size(), 1u);
    const ValidationNotice& n = notices.notices[0];
    expect_notice(n, {"u_r_i_syntax_error", kError, std::string("invalid URI: ") + c.reason,
                      {{"filename", "agency.txt"}, {"csvRowNumber", 4u}, {"fieldName", "agency_url"},
                       {"fieldValue", std::string(unicode_trim(c.value))}}});
    if (c.fix == nullptr) {
      EXPECT_FALSE(n.fix.has_value());
    } else {
      ASSERT_TRUE(n.fix.has_value());
      // The fix's original value is the trimmed text and its replacement is the case's fix string.
      EXPECT_EQ(*n.fix, (FixSuggestion{"Add the https:// scheme", false, "agency.txt", 4,
                                       "agency_url", std::string(unicode_trim(c.value)), c.fix}));
    }
  }
}

// Every value here fails to parse as a URL. The default run still reports nothing, because the
// rule runs only in thorough mode. In thorough mode the order is agency_url and agency_fare_url,
// then stops, then routes, then both feed_info URLs. This holds even though the routes were added
// before the stops.
TEST(RuleUrlSyntax, ThoroughModeOnlyAndVisitsAgencyStopsRoutesFeedInfo) {
  GtfsFeed feed = new_test_feed();
  Agency agency;
  agency.agency_url = intern(feed, "agency-url");
  agency.agency_fare_url = intern(feed, "fare-url");
  add_record(feed.agency, agency);
  Route route;
  route.route_url = intern(feed, "route-url");
  add_record(feed.routes, route);
  Stop stop;
  stop.stop_url = intern(feed, "stop-url");
  add_record(feed.stops, stop);
  auto& info = present(feed, feed.feed_info, FeedFile::FeedInfo);
  FeedInfo fi;
  fi.feed_publisher_url = intern(feed, "pub-url");
  fi.feed_contact_url = intern(feed, "contact-url");
  add_record(info, fi);
  EXPECT_TRUE(run_rule(UrlSyntaxValidator{}, feed).notices.empty());
  std::vector<std::string> values;
  for (const auto& n : run_rule(UrlSyntaxValidator{}, feed, {.thorough = true}).notices) {
    values.push_back(*n.context().at("fieldValue").if_string());
  }
  EXPECT_EQ(values, (std::vector<std::string>{"agency-url", "fare-url", "stop-url", "route-url",
                                              "pub-url", "contact-url"}));
}

// Only the outer blanks are trimmed and only ASCII letters are lowered, so Ä stays as it is. A
// trailing slash or a different scheme keeps two URLs apart.
TEST(RuleUrlConsistency, MatchKeyIsTrimAndAsciiLowerOnly) {
  EXPECT_EQ(url_match_key(" HTTPS://Example.COM/Ä "), "https://example.com/Ä");
  EXPECT_NE(url_match_key("https://a.example/"), url_match_key("https://a.example"));
  EXPECT_NE(url_match_key("http://a.example"), url_match_key("https://a.example"));
}

// Two agencies share one URL. R1 and S1 differ from it only in letter case, so they match. R2 and
// S2 differ by a trailing slash, so they do not match.
GtfsFeed url_feed() {
  GtfsFeed feed = new_test_feed();
  for (const char* name : {"First", "Second"}) {
    Agency agency;
    agency.agency_name = InlineText(name);
    agency.agency_url = intern(feed, "https://Shared.example");
    add_record(feed.agency, agency);
  }
  Route r1;
  r1.route_id = intern(feed, "R1");
  r1.route_url = intern(feed, "HTTPS://shared.example");
  add_record(feed.routes, r1);
  Route r2;
  r2.route_id = intern(feed, "R2");
  r2.route_url = intern(feed, "https://route.example");
  add_record(feed.routes, r2);
  Stop s1;
  s1.stop_id = intern(feed, "S1");
  s1.stop_url = intern(feed, "https://shared.example");
  add_record(feed.stops, s1);
  Stop s2;
  s2.stop_id = intern(feed, "S2");
  s2.stop_url = intern(feed, "https://route.example/");  // trailing slash: no match
  add_record(feed.stops, s2);
  return feed;
}

// Each route is compared with every agency first. Then each stop is compared with all agencies,
// and then with all routes. The notices quote each URL as written, not its match key. Row 2 is the
// first data row of each file.
TEST(RuleUrlConsistency, RoutesFirstThenEachStopAgainstAgenciesThenRoutes) {
  GtfsFeed feed = url_feed();
  expect_notices(
      run_rule(UrlConsistencyValidator{}, feed),
      {{"same_route_and_agency_url", kWarning, "route_url matches agency_url",
        {{"agencyCsvRowNumber", 2u}, {"agencyName", "First"}, {"routeCsvRowNumber", 2u},
         {"routeId", "R1"}, {"routeUrl", "HTTPS://shared.example"}}},
       {"same_route_and_agency_url", kWarning, "route_url matches agency_url",
        {{"agencyCsvRowNumber", 3u}, {"agencyName", "Second"}, {"routeCsvRowNumber", 2u},
         {"routeId", "R1"}, {"routeUrl", "HTTPS://shared.example"}}},
       {"same_stop_and_agency_url", kWarning, "stop_url matches agency_url",
        {{"agencyCsvRowNumber", 2u}, {"agencyName", "First"}, {"stopCsvRowNumber", 2u},
         {"stopId", "S1"}, {"stopUrl", "https://shared.example"}}},
       {"same_stop_and_agency_url", kWarning, "stop_url matches agency_url",
        {{"agencyCsvRowNumber", 3u}, {"agencyName", "Second"}, {"stopCsvRowNumber", 2u},
         {"stopId", "S1"}, {"stopUrl", "https://shared.example"}}},
       {"same_stop_and_route_url", kWarning, "stop_url matches route_url",
        {{"routeCsvRowNumber", 2u}, {"routeId", "R1"}, {"stopCsvRowNumber", 2u},
         {"stopId", "S1"}, {"stopUrl", "https://shared.example"}}}});
}

// Setting any one of the three files to HasErrors or Absent silences the whole rule, even though
// the records are still loaded.
TEST(RuleUrlConsistency, AnyOfTheThreeFilesWithErrorsStopsTheRule) {
  for (const FeedFile file : {FeedFile::Agency, FeedFile::Routes, FeedFile::Stops}) {
    for (const TableLoadStatus status : {TableLoadStatus::HasErrors, TableLoadStatus::Absent}) {
      GtfsFeed feed = url_feed();
      feed.file_status.set(file, status);
      EXPECT_TRUE(run_rule(UrlConsistencyValidator{}, feed).notices.empty());
    }
  }
}

}  // namespace
}  // namespace orvel
