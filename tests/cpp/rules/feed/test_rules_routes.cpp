// Route rules.
#include <gtest/gtest.h>

#include "rules/feed/duplicate_route_name.hpp"
#include "rules/feed/routes.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// A null pointer becomes std::nullopt, so a case can leave a name or description unset, not just
// empty.
std::optional<InlineText> text(const char* t) {
  if (t == nullptr) return std::nullopt;
  return InlineText(t);
}

// route_type defaults to 3 and goes through classify_route_type, the same way the type checks
// below receive it.
Route route(GtfsFeed& feed, const char* id, const char* short_name, const char* long_name,
            const char* desc = nullptr, int type = 3) {
  Route r;
  r.route_id = intern(feed, id);
  r.route_short_name = text(short_name);
  r.route_long_name = text(long_name);
  r.route_desc = text(desc);
  r.route_type = classify_route_type(type);
  return r;
}

TEST(RuleRoutesBasic, NamesAndDescription) {
  struct Case {
    const char* short_name;
    const char* long_name;
    const char* desc;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {" 10 ", "10 Downtown", nullptr, {"route_long_name_contains_short_name"}},
      {"10", "10-Express", nullptr, {"route_long_name_contains_short_name"}},
      {"10", "10(Express)", nullptr, {"route_long_name_contains_short_name"}},
      {"10", "10\xE3\x80\x80Nord", nullptr, {"route_long_name_contains_short_name"}},  // U+3000
      {"10", "100 Downtown", nullptr, {}},
      {"10", "Line 10", nullptr, {}},
      {"Red", "RED", nullptr, {"route_long_name_contains_short_name"}},
      {"ABCDEFGHIJKL", nullptr, nullptr, {}},
      {"ABCDEFGHIJKLM", nullptr, nullptr, {"route_short_name_too_long"}},
      // Twelve two-byte characters are twelve characters.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       nullptr, nullptr, {}},
      {" ", nullptr, "anything", {"route_both_short_and_long_name_missing"}},
      {nullptr, "Main Street", "MAIN STREET", {"same_name_and_description_for_route"}},
      {"A", "A", "a", {"route_long_name_contains_short_name", "same_name_and_description_for_route"}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the two names, using "-" for a null name.
    SCOPED_TRACE(std::string(c.short_name ? c.short_name : "-") + " / " +
                 (c.long_name ? c.long_name : "-"));
    GtfsFeed feed = new_test_feed();
    add_record(feed.routes, route(feed, "R1", c.short_name, c.long_name, c.desc));
    EXPECT_EQ(codes(run_rule(RoutesBasicValidator{}, feed)), c.codes);
  }
}

// R1 raises three warnings in one row. The short name has 14 characters, the long name contains
// it, and the description equals it ignoring case. Missing names is the only error. Rows run 2, 3,
// 4 by record index.
TEST(RuleRoutesBasic, NoticeShapes) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.routes, route(feed, "R1", "ABCDEFGHIJKLMN", "abcdefghijklmn x", "abcdefghijklmn"));
  add_record(feed.routes, route(feed, "R2", nullptr, "Long", "long"));
  add_record(feed.routes, route(feed, "R3", nullptr, nullptr));
  expect_notices(
      run_rule(RoutesBasicValidator{}, feed),
      {{"route_short_name_too_long", kWarning, "route_short_name is too long",
        {{"csvRowNumber", 2u}, {"routeId", "R1"}, {"routeShortName", "ABCDEFGHIJKLMN"}}},
       {"route_long_name_contains_short_name", kWarning, "route_long_name contains route_short_name",
        {{"csvRowNumber", 2u}, {"routeId", "R1"}, {"routeLongName", "abcdefghijklmn x"},
         {"routeShortName", "ABCDEFGHIJKLMN"}}},
       {"same_name_and_description_for_route", kWarning, "route_desc matches route_short_name",
        {{"csvRowNumber", 2u}, {"routeDesc", "abcdefghijklmn"}, {"routeId", "R1"},
         {"specifiedField", "route_short_name"}}},
       {"same_name_and_description_for_route", kWarning, "route_desc matches route_long_name",
        {{"csvRowNumber", 3u}, {"routeDesc", "long"}, {"routeId", "R2"},
         {"specifiedField", "route_long_name"}}},
       {"route_both_short_and_long_name_missing", kError,
        "route_short_name and route_long_name are both missing",
        {{"csvRowNumber", 4u}, {"routeId", "R3"}}}});
}

// The route and trip ids are interned; bikes_allowed is copied as given, including std::nullopt.
Trip trip(GtfsFeed& feed, const char* route_id, const char* trip_id,
          std::optional<Availability> bikes) {
  Trip t;
  t.route_id = intern(feed, route_id);
  t.trip_id = intern(feed, trip_id);
  t.bikes_allowed = bikes;
  return t;
}

// Only type 4 routes are checked; 1200 is not. Trips without bike info, NoInformation or Other are
// reported, while Available and NotAvailable pass. Each trip is reported once even though route_id
// F appears twice, with rows T1=2, T4=5, T6=7.
TEST(RuleBikesAllowance, FerryTripsWithoutBikeInformationOnceEach) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.routes, route(feed, "F", "F", nullptr, nullptr, 4));
  add_record(feed.routes, route(feed, "X", "X", nullptr, nullptr, 1200));  // not plain ferry
  add_record(feed.routes, route(feed, "F", "F2", nullptr, nullptr, 4));    // repeats route_id F
  add_record(feed.trips, trip(feed, "F", "T1", std::nullopt));
  add_record(feed.trips, trip(feed, "F", "T2", Availability::Available));
  add_record(feed.trips, trip(feed, "X", "T3", std::nullopt));
  add_record(feed.trips, trip(feed, "F", "T4", Availability::NoInformation));
  add_record(feed.trips, trip(feed, "F", "T5", Availability::NotAvailable));
  add_record(feed.trips, trip(feed, "F", "T6", Availability::Other));
  const auto missing = [](std::uint64_t row, const char* trip_id) {
    return Expected{"missing_bike_allowance", kWarning, "trips should define bikes_allowed",
                    {{"csvRowNumber", row}, {"routeId", "F"}, {"tripId", trip_id}}};
  };
  expect_notices(run_rule(BikesAllowanceValidator{}, feed),
                 {missing(2, "T1"), missing(5, "T4"), missing(7, "T6")});
}

// With no agency there is no notice. One agency and a route lacking agency_id gives a warning, and
// a second agency turns it into an error whose agencyName is null.
TEST(RuleRouteAgencyId, OneAgencyWarnsSeveralError) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.routes, route(feed, "R1", "1", nullptr));
  EXPECT_TRUE(run_rule(RouteAgencyIdValidator{}, feed).notices.empty());  // no agency
  add_record(feed.agency, Agency{});
  expect_notices(run_rule(RouteAgencyIdValidator{}, feed),
                 {{"missing_recommended_field", kWarning,
                   "agency_id is recommended when only one agency exists",
                   {{"csvRowNumber", 2u}, {"fieldName", "agency_id"}, {"filename", "routes.txt"}}}});
  add_record(feed.agency, Agency{});
  expect_notices(run_rule(RouteAgencyIdValidator{}, feed),
                 {{"missing_required_agency_id", kError,
                   "agency_id is required when multiple agencies exist",
                   {{"filename", "routes.txt"}, {"csvRowNumber", 2u}, {"agencyName", nullptr}}}});
}

// These are exact integer results. 0x474747 and 0x484848 land on 71 and 72, the two sides of the
// threshold exercised below.
TEST(RuleRouteColorContrast, BrightnessIsExactBinary64WithoutContraction) {
  struct Case {
    std::uint32_t rgb;
    std::int32_t brightness;
  };
  for (const Case& c : std::vector<Case>{{0x0152D4, 72},
                                         {0x808080, 127},
                                         {0xFFFFFF, 255},
                                         {0xFFFF00, 226},
                                         {0x474747, 71},
                                         {0x484848, 72},
                                         {0x000000, 0}}) {
    EXPECT_EQ(color_brightness(GtfsColor{c.rgb}), c.brightness) << std::hex << c.rgb;
  }
}

// R1 differs by 71 and is reported, while R2 differs by 72 and passes. R3 differs by 255 - 226 =
// 29. R4 has no text color and is skipped, which leaves rows 2 and 4.
TEST(RuleRouteColorContrast, DifferenceOfSeventyOneIsReported) {
  GtfsFeed feed = new_test_feed();
  const auto add = [&](const char* id, std::optional<std::uint32_t> color,
                       std::optional<std::uint32_t> text_color) {
    Route r = route(feed, id, "1", nullptr);
    if (color) r.route_color = GtfsColor{*color};
    if (text_color) r.route_text_color = GtfsColor{*text_color};
    add_record(feed.routes, r);
  };
  add("R1", 0x000000, 0x474747);  // 71: reported
  add("R2", 0x000000, 0x484848);  // 72: passes
  add("R3", 0xFFFFFF, 0xFFFF00);  // 255 against 226
  add("R4", 0x000000, std::nullopt);
  expect_notices(run_rule(RouteColorContrastValidator{}, feed),
                 {{"route_color_contrast", kWarning,
                   "route_color and route_text_color have insufficient contrast",
                   {{"csvRowNumber", 2u}, {"routeColor", "000000"}, {"routeId", "R1"},
                    {"routeTextColor", "474747"}}},
                  {"route_color_contrast", kWarning,
                   "route_color and route_text_color have insufficient contrast",
                   {{"csvRowNumber", 4u}, {"routeColor", "FFFFFF"}, {"routeId", "R3"},
                    {"routeTextColor", "FFFF00"}}}});
}

// Traced from the calls: 700 gives -1 unless the flag is true, and with the flag true 9 gives -1.
// 11, 12 and 4 come back unchanged.
TEST(RuleDuplicateRouteName, KeyAndTypeValue) {
  EXPECT_EQ(route_type_value(classify_route_type(700), false), -1);
  EXPECT_EQ(route_type_value(classify_route_type(700), true), 700);
  EXPECT_EQ(route_type_value(classify_route_type(11), false), 11);
  EXPECT_EQ(route_type_value(classify_route_type(12), true), 12);
  EXPECT_EQ(route_type_value(classify_route_type(9), true), -1);
  EXPECT_EQ(route_type_value(classify_route_type(4), false), 4);

  GtfsFeed feed = new_test_feed();
  add_record(feed.routes, route(feed, "R1", "1", "Main", nullptr, 700));
  add_record(feed.routes, route(feed, "R2", "1 ", " Main", nullptr, 1000));
  add_record(feed.routes, route(feed, "R3", "1", "MAIN", nullptr, 700));  // case differs
  add_record(feed.routes, route(feed, "R4", "1", "Main", nullptr, 3));
  add_record(feed.routes, route(feed, "R5", "1", "Main", nullptr, 11));
  add_record(feed.routes, route(feed, "R6", nullptr, nullptr, nullptr, 3));
  add_record(feed.routes, route(feed, "R7", nullptr, nullptr, nullptr, 3));
  // R1 and R2 match once trimmed, and their types 700 and 1000 share value -1. R3 differs only by
  // case yet is not a duplicate. R4 and R5 differ by type. R6 and R7 pair on empty names with type
  // 3.
  expect_notices(run_rule(DuplicateRouteNameValidator{}, feed),
                 {{"duplicate_route_name", kWarning,
                   "duplicate route_short_name/route_long_name for same agency and route_type",
                   {{"agencyId", ""}, {"csvRowNumber1", 2u}, {"csvRowNumber2", 3u},
                    {"routeId1", "R1"}, {"routeId2", "R2"}, {"routeLongName", "Main"},
                    {"routeShortName", "1"}, {"routeTypeValue", -1}}},
                  {"duplicate_route_name", kWarning,
                   "duplicate route_short_name/route_long_name for same agency and route_type",
                   {{"agencyId", ""}, {"csvRowNumber1", 7u}, {"csvRowNumber2", 8u},
                    {"routeId1", "R6"}, {"routeId2", "R7"}, {"routeLongName", ""},
                    {"routeShortName", ""}, {"routeTypeValue", 3}}}});
  // With google rules on, exactly one duplicate notice remains.
  EXPECT_EQ(codes(run_rule(DuplicateRouteNameValidator{}, feed, {.google = true})),
            (std::vector<std::string>{"duplicate_route_name"}));
}

// The rule runs only in thorough mode. R1 is unused because no trip names it. Its notice keeps the
// untrimmed short name " 1 " and reports the missing long name as "".
TEST(RuleUnusedRoute, ThoroughModeOnlyAndOnlyTripsCount) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.routes, route(feed, "R1", " 1 ", nullptr));
  add_record(feed.routes, route(feed, "R2", "2", "Two"));
  add_record(feed.trips, trip(feed, "R2", "T1", std::nullopt));
  EXPECT_TRUE(run_rule(UnusedRouteValidator{}, feed).notices.empty());
  expect_notices(run_rule(UnusedRouteValidator{}, feed, {.thorough = true}),
                 {{"unused_route", kWarning, "route has no trips",
                   {{"csvRowNumber", 2u}, {"routeId", "R1"}, {"routeShortName", " 1 "},
                    {"routeLongName", ""}, {"filename", "routes.txt"}},
                   "routes.txt"}});
}

// This limit is six characters and applies only with google rules: "ABCDEFG" (7) is reported and
// "ABCDEF" (6) is not.
TEST(RuleRouteShortNameLength, GoogleRulesOnly) {
  GtfsFeed feed = new_test_feed();
  add_record(feed.routes, route(feed, "R1", "ABCDEFG", nullptr));
  add_record(feed.routes, route(feed, "R2", "ABCDEF", nullptr));
  EXPECT_TRUE(run_rule(RouteShortNameLengthValidator{}, feed).notices.empty());
  expect_notices(run_rule(RouteShortNameLengthValidator{}, feed, {.google = true}),
                 {{"route_short_name_too_long", kWarning,
                   "Route short name 'ABCDEFG' exceeds 6 characters",
                   {{"filename", "routes.txt"}, {"csvRowNumber", 2u},
                    {"fieldName", "route_short_name"}},
                   "routes.txt", 2u, "route_short_name"}});
}

}  // namespace
}  // namespace orvel
