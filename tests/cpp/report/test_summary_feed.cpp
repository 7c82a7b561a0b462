// The feed parts of the summary over feeds loaded through the real loader:
// files, counts, feed information, agencies, features and service window.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "report/feed_summary.hpp"
#include "report/summary.hpp"
#include "report_feed_support.hpp"

namespace orvel {
namespace {

using report_test::base_feed;
using report_test::FeedFiles;
using report_test::load_files;

// Builds the whole feature list on each call and looks for an exact, case-sensitive match of the
// name.
bool has_feature(const GtfsFeed& feed, const std::string& name) {
  const auto names = build_gtfs_features(feed);
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Defined in namespace orvel, outside the anonymous namespace, so googletest finds it by
// argument-dependent lookup when an EXPECT_EQ on FeedInfoSummary fails. It prints "unset" for an
// empty optional and the quoted text otherwise, so an unset key and "" look different in the
// message.
void PrintTo(const FeedInfoSummary& f, std::ostream* os) {
  auto opt = [&](const char* key, const std::optional<std::string>& v) {
    *os << key << "=" << (v ? "\"" + *v + "\"" : std::string("unset")) << " ";
  };
  opt("publisherName", f.publisher_name);
  opt("publisherUrl", f.publisher_url);
  opt("feedLanguage", f.feed_language);
  opt("feedStartDate", f.feed_start_date);
  opt("feedEndDate", f.feed_end_date);
  opt("feedEmail", f.feed_email);
  opt("windowStart", f.feed_service_window_start);
  opt("windowEnd", f.feed_service_window_end);
  opt("feedVersion", f.feed_version);
}

namespace {

// ---- files ----------------------------------------------------------------

TEST(ReportSummaryFeed, FileListFollowsPresence) {
  // In changes, a nullopt entry removes that file from the base feed and a string replaces its
  // content.
  struct Case {
    const char* name;
    FeedFiles changes;
    std::vector<std::string> files;
  };
  // Each expected list is sorted by name. Removing agency.txt still leaves it listed, while
  // removing stops.txt drops it. A zero-byte or BOM-only file counts as present, as do header-only
  // tables and an unparsable locations.geojson. unknown_file.txt is never listed.
  const std::vector<Case> cases = {
      {"minimal feed", {}, {"agency.txt", "routes.txt", "stop_times.txt", "stops.txt", "trips.txt"}},
      {"no stops.txt, required names still listed",
       {{"stops.txt", std::nullopt}, {"agency.txt", std::nullopt}},
       {"agency.txt", "routes.txt", "stop_times.txt", "trips.txt"}},
      {"0-byte stops.txt is listed", {{"stops.txt", ""}},
       {"agency.txt", "routes.txt", "stop_times.txt", "stops.txt", "trips.txt"}},
      {"BOM-only stops.txt is listed", {{"stops.txt", "\xef\xbb\xbf"}},
       {"agency.txt", "routes.txt", "stop_times.txt", "stops.txt", "trips.txt"}},
      {"header-only optional tables and an invalid locations.geojson",
       {{"calendar_dates.txt", "service_id,date,exception_type\n"},
        {"calendar.txt",
         "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"},
        {"locations.geojson", "{not json"},
        {"unknown_file.txt", "a\n1\n"}},
       {"agency.txt", "calendar.txt", "calendar_dates.txt", "locations.geojson", "routes.txt",
        "stop_times.txt", "stops.txt", "trips.txt"}},
  };
  for (const auto& c : cases) {
    const auto loaded = load_files(base_feed(c.changes));
    EXPECT_EQ(feed_file_list(loaded.feed), c.files) << c.name;
  }
}

TEST(ReportSummaryFeed, GivenFilesReplaceTheFeedList) {
  const auto loaded = load_files(base_feed());
  ReportInput in;
  in.feed = &loaded.feed;
  // Given names replace the feed's list and come back sorted and de-duplicated: {z, a, z} gives
  // {a, z}.
  in.files = std::vector<std::string>{"z.txt", "a.txt", "z.txt"};
  EXPECT_EQ(build_report_summary(in).files, (std::vector<std::string>{"a.txt", "z.txt"}));
}

// ---- counts ---------------------------------------------------------------

TEST(ReportSummaryFeed, CountsSkipEmptyIdsAndCountDistinct) {
  // Each count is of distinct non-empty ids. Agencies are A plus an empty id, giving 1. Stops are
  // S1, S1, S2 and "", giving 2. Routes are R1, R2 and R1, giving 2. Trips are T1 to T4 with T4
  // twice, giving 4. Blocks are B1, B1, B2 and two empties, giving 2. Shapes are SH1, SH1 and SH2,
  // giving 2.
  const auto loaded = load_files(base_feed({
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\n"
       "A,Agency,http://a.example,Europe/Paris\n"
       ",Other,http://b.example,Europe/Paris\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon\n"
       "S1,One,48.0,2.0\nS1,Again,48.0,2.0\nS2,Two,48.1,2.1\n,Empty,48.2,2.2\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A,1,3\nR2,A,2,3\nR1,A,1,3\n"},
      {"trips.txt",
       "route_id,service_id,trip_id,block_id\n"
       "R1,WK,T1,B1\nR1,WK,T2,B1\nR2,WK,T3,B2\nR2,WK,T4,\nR2,WK,T4,\n"},
      {"shapes.txt",
       "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\n"
       "SH1,48,2,1\nSH1,48,2,2\nSH2,48,2,1\n"},
  }));
  const FeedCounts c = feed_counts(loaded.feed);
  EXPECT_EQ(c.agencies, 1u);
  EXPECT_EQ(c.stops, 2u);
  EXPECT_EQ(c.routes, 2u);
  EXPECT_EQ(c.trips, 4u);
  EXPECT_EQ(c.blocks, 2u);
  EXPECT_EQ(c.shapes, 2u);

  // With no agency_id column, all three agency rows count. Without shapes.txt or a block_id
  // column, those counts are 0.
  const auto no_ids = load_files(base_feed({
      {"agency.txt",
       "agency_name,agency_url,agency_timezone\n"
       "A,http://a.example,Europe/Paris\nB,http://b.example,Europe/Paris\n"
       "C,http://c.example,Europe/Paris\n"},
  }));
  const FeedCounts d = feed_counts(no_ids.feed);
  EXPECT_EQ(d.agencies, 3u);
  EXPECT_EQ(d.shapes, 0u);
  EXPECT_EQ(d.blocks, 0u);
}

// ---- feed information -----------------------------------------------------

TEST(ReportSummaryFeed, FeedInfoWithoutFeedInfoFile) {
  const auto loaded = load_files(base_feed());
  // Without feed_info.txt and without any calendar file, every member stays unset.
  EXPECT_EQ(build_feed_info_summary(loaded.feed), (FeedInfoSummary{}));

  // A calendar file, even header-only, brings the two window keys ("" here).
  const auto with_calendar = load_files(base_feed({{"calendar_dates.txt",
                                                    "service_id,date,exception_type\n"}}));
  // With no dates, the two window keys come back as "" rather than unset.
  FeedInfoSummary expected;
  expected.feed_service_window_start = "";
  expected.feed_service_window_end = "";
  EXPECT_EQ(build_feed_info_summary(with_calendar.feed), expected);
}

// Only the first data row is read. YYYYMMDD dates become YYYY-MM-DD, so 20240102 gives 2024-01-02.
// The known codes en-US and pt become English and Portuguese, while xx-YY passes through
// unchanged.
TEST(ReportSummaryFeed, FeedInfoFromTheFirstRecordAndTheHeader) {
  const std::string header =
      "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date,"
      "feed_version,feed_contact_email\n";
  struct Case {
    const char* name;
    std::string content;
    FeedInfoSummary expected;
  };
  FeedInfoSummary full;
  full.publisher_name = "Pub";
  full.publisher_url = "http://pub.example";
  full.feed_language = "English";
  full.feed_start_date = "2024-01-02";
  full.feed_end_date = "2024-12-31";
  full.feed_version = "v7";
  full.feed_email = "a@pub.example";

  // Columns present in the header but empty in the row give "", not unset.
  FeedInfoSummary empty_fields;
  empty_fields.publisher_name = "Pub";
  empty_fields.publisher_url = "http://pub.example";
  empty_fields.feed_language = "Portuguese";
  empty_fields.feed_start_date = "";
  empty_fields.feed_end_date = "";
  empty_fields.feed_version = "";
  empty_fields.feed_email = "";

  // A header with no rows leaves the four always-written keys "", including feedEmail, whose
  // column is absent. Dates and version stay unset.
  FeedInfoSummary header_only;
  header_only.publisher_name = "";
  header_only.publisher_url = "";
  header_only.feed_language = "";
  header_only.feed_email = "";

  FeedInfoSummary upper_case_header;
  upper_case_header.publisher_name = "Pub";
  upper_case_header.publisher_url = "http://pub.example";
  upper_case_header.feed_language = "xx-YY";
  upper_case_header.feed_start_date = "";  // the header names it; the reader does not read it
  upper_case_header.feed_email = "";

  // The second row of the first case would change every field, so any read past the first row
  // shows up.
  const std::vector<Case> cases = {
      {"two rows: the first counts",
       header + "Pub,http://pub.example,en-US,20240102,20241231,v7,a@pub.example\n"
                "Other,http://o.example,fr,20250101,20251231,v8,o@o.example\n",
       full},
      {"empty optional fields", header + "Pub,http://pub.example,pt,,,,\n", empty_fields},
      {"header only, no date columns",
       "feed_publisher_name,feed_publisher_url,feed_lang\n", header_only},
      {"column spelled in upper case",
       "feed_publisher_name,feed_publisher_url,feed_lang,FEED_START_DATE\n"
       "Pub,http://pub.example,xx-YY,20240101\n",
       upper_case_header},
  };
  for (const auto& c : cases) {
    const auto loaded = load_files(base_feed({{"feed_info.txt", c.content}}));
    EXPECT_EQ(build_feed_info_summary(loaded.feed), c.expected) << c.name;
  }
}

TEST(ReportSummaryFeed, AgenciesInFileOrderWithEmptyTexts) {
  const auto loaded = load_files(base_feed({
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone,agency_phone,agency_email\n"
       "B,Second,http://b.example,America/New_York,,\n"
       "A,First,http://a.example,Europe/Paris,+33 1,x@a.example\n"},
  }));
  // Agencies keep file order, B before A, rather than being sorted by id. Empty phone and email
  // become "".
  EXPECT_EQ(build_agency_summaries(loaded.feed),
            (std::vector<AgencySummary>{
                {"Second", "http://b.example", "", "", "America/New_York"},
                {"First", "http://a.example", "+33 1", "x@a.example", "Europe/Paris"}}));
}

// ---- service window -------------------------------------------------------

TEST(ReportSummaryFeed, ServiceWindowOverServicesUsedByTrips) {
  const std::string cal_header =
      "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n";
  struct Case {
    const char* name;
    FeedFiles changes;
    std::optional<std::string> start;
    std::optional<std::string> end;
  };
  // The window runs over the active dates of services that trips use. WK, which the base trips
  // use, runs on Mondays. Monday 2024-01-01 starts the window, and the added 2024-02-10 ends it.
  // The unused calendar is skipped, so the end is the last Monday, 2024-01-29, not the calendar's
  // end_date.
  const std::vector<Case> cases = {
      {"mondays of January plus an added date",
       {{"calendar.txt", cal_header + "WK,1,0,0,0,0,0,0,20240101,20240131\n"},
        {"calendar_dates.txt", "service_id,date,exception_type\nWK,20240210,1\n"}},
       "2024-01-01", "2024-02-10"},
      {"a calendar no trip uses does not widen the window",
       {{"calendar.txt", cal_header + "WK,1,0,0,0,0,0,0,20240101,20240131\n"
                                      "UNUSED,1,1,1,1,1,1,1,20200101,20301231\n"}},
       "2024-01-01", "2024-01-29"},
      {"a service with exceptions only counts",
       {{"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\nR1,EX,T2\n"},
        {"calendar.txt", cal_header + "WK,1,0,0,0,0,0,0,20240101,20240131\n"},
        {"calendar_dates.txt",
         "service_id,date,exception_type\nEX,20231224,1\nEX,20240301,1\nEX,20240301,2\n"}},
       "2023-12-24", "2024-01-29"},
      {"exceptions in file order: removed then added is present",
       {{"calendar_dates.txt",
         "service_id,date,exception_type\nWK,20240301,2\nWK,20240301,1\nWK,20240305,1\n"
         "WK,20240305,2\n"}},
       "2024-03-01", "2024-03-01"},
      {"end before start: only the start date",
       {{"calendar.txt", cal_header + "WK,1,1,1,1,1,1,1,20240110,20240101\n"}},
       "2024-01-10", "2024-01-10"},
      {"1970-01-01 as an end date gives no weekly date",
       {{"calendar.txt", cal_header + "WK,1,1,1,1,1,1,1,20240101,19700101\n"},
        {"calendar_dates.txt", "service_id,date,exception_type\nWK,19700101,1\n"}},
       "", ""},
      {"calendar but no trips",
       {{"trips.txt", "route_id,service_id,trip_id\n"},
        {"calendar.txt", cal_header + "WK,1,1,1,1,1,1,1,20240101,20240131\n"}},
       "", ""},
      {"neither calendar file", {}, std::nullopt, std::nullopt},
  };
  // An end before the start keeps only the start date. A 1970-01-01 end, or no trips at all, gives
  // "". With neither calendar file the keys stay unset.
  for (const auto& c : cases) {
    const auto loaded = load_files(base_feed(c.changes));
    const FeedInfoSummary s = build_feed_info_summary(loaded.feed);
    EXPECT_EQ(s.feed_service_window_start, c.start) << c.name;
    EXPECT_EQ(s.feed_service_window_end, c.end) << c.name;
  }
}

// ---- features -------------------------------------------------------------

struct FeatureCase {
  // The feature is the exact name build_gtfs_features reports. changes are applied to the base
  // feed, and present is whether that name must appear.
  const char* feature;
  FeedFiles changes;
  bool present;
};

// Headers shared by the stop and pathway cases, which append one column to them.
const char kStopsHeader[] = "stop_id,stop_name,stop_lat,stop_lon";
const char kPathwaysHeader[] = "pathway_id,from_stop_id,to_stop_id,pathway_mode,is_bidirectional";

TEST(ReportFeatures, EachFeatureByItsKindOfTest) {
  const std::string stops = std::string(kStopsHeader);
  const std::string pathways = std::string(kPathwaysHeader);
  // Each group tests one kind of rule. For tables, a header-only file means absent. For codes,
  // only recognised values count: 7 and 5 do not. Set columns accept any non-empty value, even 7,
  // 8 or 9. For text, the quoted headsign in the false case counts as blank. An empty second stop
  // row never hides the first.
  const std::vector<FeatureCase> cases = {
      // Non-empty tables.
      {"Levels", {{"levels.txt", "level_id,level_index\nL1,0\n"}}, true},
      {"Levels", {{"levels.txt", "level_id,level_index\n"}}, false},
      {"Transfers", {{"transfers.txt", "from_stop_id,to_stop_id,transfer_type\nS1,S2,0\n"}}, true},
      {"Shapes", {{"shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\nSH,48,2,1\n"}}, true},
      {"Shapes", {{"shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\n"}}, false},
      {"Frequencies", {{"frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT1,08:00:00,09:00:00,600\n"}}, true},
      {"Feed Information", {{"feed_info.txt", "feed_publisher_name,feed_publisher_url,feed_lang\nP,http://p.example,en\n"}}, true},
      {"Attributions", {{"attributions.txt", "attribution_id,organization_name,is_producer\nAT,Org,1\n"}}, true},
      {"Translations", {{"translations.txt", "table_name,field_name,language,translation,record_id\nstops,stop_name,fr,Un,S1\n"}}, true},
      {"Fares V1", {{"fare_attributes.txt", "fare_id,price,currency_type,payment_method,transfers\nF,1.00,EUR,0,0\n"}}, true},
      {"Fare Products", {{"fare_products.txt", "fare_product_id,amount,currency\nFP,1.00,EUR\n"}}, true},
      {"Fare Media", {{"fare_media.txt", "fare_media_id,fare_media_type\nFM,0\n"}}, true},
      {"Zone-Based Fares", {{"areas.txt", "area_id\nAR\n"}}, true},
      {"Fare Transfers", {{"fare_transfer_rules.txt", "from_leg_group_id,to_leg_group_id,fare_transfer_type\nG1,G2,0\n"}}, true},
      {"Time-Based Fares", {{"timeframes.txt", "timeframe_group_id,start_time,end_time,service_id\nTF,00:00:00,24:00:00,WK\n"}}, true},
      {"Rider Categories", {{"rider_categories.txt", "rider_category_id,rider_category_name,is_default_fare_category\nRC,Adult,1\n"}}, true},
      {"Booking Rules", {{"booking_rules.txt", "booking_rule_id,booking_type\nBR,0\n"}}, true},
      {"Fixed-Stops Demand Responsive Transit", {{"location_groups.txt", "location_group_id\nLG\n"}}, true},
      // Recognised codes.
      {"Contactless EMV Support", {{"agency.txt", "agency_id,agency_name,agency_url,agency_timezone,cemv_support\nA,Ag,http://a.example,Europe/Paris,1\n"}}, true},
      {"Contactless EMV Support", {{"agency.txt", "agency_id,agency_name,agency_url,agency_timezone,cemv_support\nA,Ag,http://a.example,Europe/Paris,7\n"}}, false},
      {"Contactless EMV Support", {{"routes.txt", "route_id,agency_id,route_short_name,route_type,cemv_support\nR1,A,1,3,0\n"}}, true},
      {"Cars Allowed", {{"trips.txt", "route_id,service_id,trip_id,cars_allowed\nR1,WK,T1,2\n"}}, true},
      {"Cars Allowed", {{"trips.txt", "route_id,service_id,trip_id,cars_allowed\nR1,WK,T1,7\n"}}, false},
      {"Stop Access", {{"stops.txt", stops + ",stop_access\nS1,One,48,2,0\nS2,Two,48,2,\n"}}, true},
      {"Stop Access", {{"stops.txt", stops + ",stop_access\nS1,One,48,2,5\nS2,Two,48,2,\n"}}, false},
      // Set, any value.
      {"Route Colors", {{"routes.txt", "route_id,agency_id,route_short_name,route_type,route_text_color\nR1,A,1,3,FFFFFF\n"}}, true},
      {"Route Colors", {{"routes.txt", "route_id,agency_id,route_short_name,route_type,route_color\nR1,A,1,3,00FF00\n"}}, true},
      {"Route Colors", {{"routes.txt", "route_id,agency_id,route_short_name,route_type,route_color\nR1,A,1,3,\n"}}, false},
      {"Stops Wheelchair Accessibility", {{"stops.txt", stops + ",wheelchair_boarding\nS1,One,48,2,7\nS2,Two,48,2,\n"}}, true},
      {"Stops Wheelchair Accessibility", {{"stops.txt", stops + ",wheelchair_boarding\nS1,One,48,2,\nS2,Two,48,2,\n"}}, false},
      {"Trips Wheelchair Accessibility", {{"trips.txt", "route_id,service_id,trip_id,wheelchair_accessible\nR1,WK,T1,9\n"}}, true},
      {"Bike Allowed", {{"trips.txt", "route_id,service_id,trip_id,bikes_allowed\nR1,WK,T1,8\n"}}, true},
      {"Bike Allowed", {{"trips.txt", "route_id,service_id,trip_id,bikes_allowed\nR1,WK,T1,\n"}}, false},
      {"Location Types", {{"stops.txt", stops + ",location_type\nS1,One,48,2,9\nS2,Two,48,2,\n"}}, true},
      {"Location Types", {{"stops.txt", stops + ",location_type\nS1,One,48,2,\nS2,Two,48,2,\n"}}, false},
      // Non-blank texts.
      {"Headsigns", {{"trips.txt", "route_id,service_id,trip_id,trip_headsign\nR1,WK,T1,Centre\n"}}, true},
      {"Headsigns", {{"trips.txt", "route_id,service_id,trip_id,trip_headsign\nR1,WK,T1,\" \xe3\x80\x80 \"\n"}}, false},
      {"Headsigns", {{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence,stop_headsign\nT1,08:00:00,08:00:00,S1,1,Nord\n"}}, true},
      {"Text-to-Speech", {{"stops.txt", stops + ",tts_stop_name\nS1,One,48,2,won\nS2,Two,48,2,\n"}}, true},
      {"Text-to-Speech", {{"stops.txt", stops + ",tts_stop_name\nS1,One,48,2,\nS2,Two,48,2,\n"}}, false},
      // Pathways.
      {"In-station Traversal Time", {{"pathways.txt", pathways + ",traversal_time\nP1,S1,S2,1,0,30\n"}}, true},
      {"In-station Traversal Time", {{"pathways.txt", pathways + ",traversal_time\nP1,S1,S2,1,0,\n"}}, false},
      {"Pathway Signs", {{"pathways.txt", pathways + ",reversed_signposted_as\nP1,S1,S2,1,0,Exit\n"}}, true},
      {"Pathway Signs", {{"pathways.txt", pathways + ",signposted_as\nP1,S1,S2,1,0,Exit\n"}}, true},
      {"Pathway Details", {{"pathways.txt", pathways + ",stair_count\nP1,S1,S2,1,0,-3\n"}}, true},
      {"Pathway Details", {{"pathways.txt", pathways + ",min_width\nP1,S1,S2,1,0,1.5\n"}}, true},
      {"Pathway Connections", {{"pathways.txt", pathways + "\n"}}, false},
      // Route-based fares.
      {"Route-Based Fares", {{"routes.txt", "route_id,agency_id,route_short_name,route_type,network_id\nR1,A,1,3,N1\n"}}, true},
      {"Route-Based Fares", {{"networks.txt", "network_id,network_name\nN1,Net\n"}}, true},
      {"Route-Based Fares", {{"networks.txt", "network_id,network_name\n"}}, false},
      // Continuous stops: routes and stop times, never trips.
      {"Continuous Stops", {{"routes.txt", "route_id,agency_id,route_short_name,route_type,continuous_pickup\nR1,A,1,3,0\n"}}, true},
      {"Continuous Stops", {{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,stop_sequence,continuous_drop_off\nT1,08:00:00,08:00:00,S1,1,1\n"}}, true},
      {"Continuous Stops", {{"trips.txt", "route_id,service_id,trip_id,continuous_pickup\nR1,WK,T1,0\n"}}, false},
      // Flexible service.
      {"Zone-Based Demand Responsive Services",
       {{"stop_times.txt", "trip_id,stop_id,location_id,stop_sequence,start_pickup_drop_off_window,end_pickup_drop_off_window\nT1,,Z1,1,08:00:00,09:00:00\n"}}, true},
      {"Zone-Based Demand Responsive Services",
       {{"stop_times.txt", "trip_id,stop_id,location_id,stop_sequence\nT1,S1,Z1,1\n"}}, false},
      {"Predefined Routes with Deviation",
       {{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,location_id,stop_sequence\n"
                           "T1,08:00:00,,S1,,1\nT1,,08:05:00,,Z1,2\n"}}, true},
      {"Predefined Routes with Deviation",
       {{"stop_times.txt", "trip_id,arrival_time,departure_time,stop_id,location_id,stop_sequence\n"
                           "T1,08:00:00,08:00:00,S1,,1\nT2,,,,Z1,2\n"}}, false},
  };
  // Each case loads the base feed with its changes, so a true case shows which single file or
  // column turns the feature on.
  for (const auto& c : cases) {
    const auto loaded = load_files(base_feed(c.changes));
    EXPECT_EQ(has_feature(loaded.feed, c.feature), c.present) << c.feature;
  }
}

TEST(ReportFeatures, PathwaysWithoutSignsOrDetailsGiveOnlyConnections) {
  // A pathway row with only the required columns gives Pathway Connections and nothing else, so
  // the base feed alone brings no feature.
  const auto loaded = load_files(base_feed({{"pathways.txt", std::string(kPathwaysHeader) +
                                                                 "\nP1,S1,S2,1,0\n"}}));
  EXPECT_EQ(build_gtfs_features(loaded.feed),
            (std::vector<std::string>{"Pathway Connections"}));
}

TEST(ReportFeatures, EveryFeatureInItsFirstInsertionOrder) {
  // The files are listed in full rather than through base_feed, so every table the features need
  // is present. The length column is what gives Pathway Details here.
  const auto loaded = load_files(report_test::FeedFiles{
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone,cemv_support\n"
       "A,Agency,http://a.example,Europe/Paris,1\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon,stop_access,wheelchair_boarding,tts_stop_name,"
       "location_type\nS1,One,48.0,2.0,1,1,won,0\nS2,Two,48.1,2.1,,,,\n"},
      {"routes.txt",
       "route_id,agency_id,route_short_name,route_type,route_color,network_id,continuous_pickup\n"
       "R1,A,1,3,FF0000,N1,1\n"},
      {"trips.txt",
       "route_id,service_id,trip_id,trip_headsign,cars_allowed,wheelchair_accessible,"
       "bikes_allowed\nR1,WK,T1,Centre,1,1,1\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,location_id,stop_sequence\n"
       "T1,08:00:00,08:00:00,S1,,1\nT1,,,,Z1,2\n"},
      {"levels.txt", "level_id,level_index\nL1,0\n"},
      {"transfers.txt", "from_stop_id,to_stop_id,transfer_type\nS1,S2,0\n"},
      {"shapes.txt", "shape_id,shape_pt_lat,shape_pt_lon,shape_pt_sequence\nSH,48,2,1\n"},
      {"frequencies.txt", "trip_id,start_time,end_time,headway_secs\nT1,08:00:00,09:00:00,600\n"},
      {"feed_info.txt", "feed_publisher_name,feed_publisher_url,feed_lang\nP,http://p.example,en\n"},
      {"attributions.txt", "attribution_id,organization_name,is_producer\nAT,Org,1\n"},
      {"translations.txt",
       "table_name,field_name,language,translation,record_id\nstops,stop_name,fr,Un,S1\n"},
      {"fare_attributes.txt",
       "fare_id,price,currency_type,payment_method,transfers\nF,1.00,EUR,0,0\n"},
      {"fare_products.txt", "fare_product_id,amount,currency\nFP,1.00,EUR\n"},
      {"fare_media.txt", "fare_media_id,fare_media_type\nFM,0\n"},
      {"areas.txt", "area_id\nAR\n"},
      {"fare_transfer_rules.txt",
       "from_leg_group_id,to_leg_group_id,fare_transfer_type\nG1,G2,0\n"},
      {"timeframes.txt",
       "timeframe_group_id,start_time,end_time,service_id\nTF,00:00:00,24:00:00,WK\n"},
      {"rider_categories.txt",
       "rider_category_id,rider_category_name,is_default_fare_category\nRC,Adult,1\n"},
      {"booking_rules.txt", "booking_rule_id,booking_type\nBR,0\n"},
      {"location_groups.txt", "location_group_id\nLG\n"},
      {"pathways.txt",
       std::string(kPathwaysHeader) + ",traversal_time,signposted_as,length\nP1,S1,S2,1,0,30,Exit,12.5\n"},
  });
  // The order is a fixed list, pathway features first and then tables and columns, not
  // alphabetical and not file order. Each name appears once even when several files trigger it.
  EXPECT_EQ(build_gtfs_features(loaded.feed),
            (std::vector<std::string>{"Pathway Connections",
                                      "Pathway Signs",
                                      "Pathway Details",
                                      "Levels",
                                      "Transfers",
                                      "Shapes",
                                      "Frequencies",
                                      "Feed Information",
                                      "Attributions",
                                      "Translations",
                                      "Fares V1",
                                      "Fare Products",
                                      "Fare Media",
                                      "Zone-Based Fares",
                                      "Fare Transfers",
                                      "Time-Based Fares",
                                      "Rider Categories",
                                      "Booking Rules",
                                      "Fixed-Stops Demand Responsive Transit",
                                      "Contactless EMV Support",
                                      "Cars Allowed",
                                      "Stop Access",
                                      "Route Colors",
                                      "Headsigns",
                                      "Stops Wheelchair Accessibility",
                                      "Trips Wheelchair Accessibility",
                                      "Text-to-Speech",
                                      "Bike Allowed",
                                      "Location Types",
                                      "In-station Traversal Time",
                                      "Route-Based Fares",
                                      "Continuous Stops",
                                      "Zone-Based Demand Responsive Services",
                                      "Predefined Routes with Deviation"}));
}

}  // namespace
}  // namespace orvel
