// Rules on single transfers: minimum transfer time, the stops' location
// types, the stop ids a transfer needs, in-seat types under Google's rules.
#include <gtest/gtest.h>

#include "rules/transfers/transfers.hpp"
#include "transfer_test_feeds.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// Rows count the CSV header as row 1, so the first transfer line is row 2.
Expected min_time(std::uint64_t row) {
  return {"missing_required_field",
          kError,
          "transfer_type=2 requires min_transfer_time",
          {{"csvRowNumber", row}, {"fieldName", "min_transfer_time"}, {"filename", "transfers.txt"}},
          "transfers.txt",
          row,
          "min_transfer_time"};
}

TEST(RuleTransfersBasic, MinTimeTransfersNeedATimeInThoroughMode) {
  // Only row 2 needs a time: it has type 2 and a blank time. Row 3 gives 0, which counts as a
  // time. Types 1, 0 and a blank type do not require one.
  const Members members = transfer_network("S1,P3,,,,,2,\n"
                                           "S1,P3,,,,,2,0\n"
                                           "S1,P3,,,,,1,\n"
                                           "S1,P3,,,,,0,120\n"
                                           "S1,P3,,,,,,\n");
  // With default settings the rule is silent. The missing time is reported only in thorough mode.
  EXPECT_TRUE(run_rule("transfers_basic", members).notices.empty());
  const NoticeContainer notices = run_rule("transfers_basic", members, {.thorough = true});
  expect_notices(notices, {min_time(2)});
  EXPECT_TRUE(fits_a_declared_kind(notices.notices.at(0)));
}

Expected stop_type(std::uint64_t row, const char* name, JsonValue value, const char* stop_id,
                   const char* field) {
  return {"transfer_with_invalid_stop_location_type",
          kError,
          "transfer references stop with invalid location_type",
          {{"csvRowNumber", row},
           {"locationTypeName", name},
           {"locationTypeValue", std::move(value)},
           {"stopId", stop_id},
           {"stopIdFieldName", field}}};
}

// Row 2 reports both of its sides, from before to. Row 3 (S1 to station ST) is accepted. Row 5's U
// has location_type 9 and is reported as UNRECOGNIZED with -1, while X9 is not in stops.txt and
// gives nothing. Row 6 has no stop ids and gives nothing.
TEST(RuleTransfersStopType, EntrancesNodesBoardingAreasAndUnknownTypes) {
  const NoticeContainer notices = run_rule("transfers_stop_type",
                                           transfer_network("E,B,,,,,0,\n"
                                                            "S1,ST,,,,,,\n"
                                                            "P1,N,,,,,4,\n"
                                                            "U,X9,,,,,1,\n"
                                                            ",,,,,,1,\n"));
  // locationTypeValue is a number, signed only when negative.
  expect_notices(notices, {stop_type(2, "ENTRANCE", 2u, "E", "from_stop_id"),
                           stop_type(2, "BOARDING_AREA", 4u, "B", "to_stop_id"),
                           stop_type(4, "GENERIC_NODE", 3u, "N", "to_stop_id"),
                           stop_type(5, "UNRECOGNIZED", -1, "U", "from_stop_id")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleTransfersStopType, TheLaterOfTwoStopsWithOneIdDecides) {
  Members members = transfer_network("D,D2,,,,,0,\n");
  // members[1] is stops.txt. D is first an entrance and then a plain stop, and no notice comes for
  // it. D2 is first a plain stop and then a generic node, and it is reported as a node. So the
  // last row of an id wins.
  members[1].second +=
      "D,Entrance first,52.5,13.4,2,\nD,Stop later,52.5,13.4,0,\n"
      "D2,Stop first,52.5,13.4,,\nD2,Node later,52.5,13.4,3,\n";
  expect_notices(run_rule("transfers_stop_type", members),
                 {stop_type(2, "GENERIC_NODE", 3u, "D2", "to_stop_id")});
}

TEST(RuleTransfersStopType, BlankStopIdIsNotLookedUp) {
  // Only a record built in memory holds a present blank id; a stop with the
  // empty id is not in the lookup either.
  GtfsFeed feed = new_test_feed();
  Stop entrance;
  // Id 0 is the empty id, as the test's comment says. The entrance stored under it would be
  // reported if it were looked up.
  entrance.stop_id = 0;
  entrance.location_type = LocationType::EntranceExit;
  add_record(feed.stops, entrance);
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer t;
  t.from_stop_id = StringId{0};
  add_record(transfers, t);
  // No notice, because the blank from_stop_id is passed over before any stop lookup.
  EXPECT_TRUE(run_rule(TransfersStopTypeValidator{}, feed).notices.empty());
}

Expected missing_field(std::uint64_t row, const char* field) {
  return {"missing_required_field",
          kError,
          "required field is missing",
          {{"csvRowNumber", row}, {"fieldName", field}, {"filename", "transfers.txt"}}};
}

// Type 0 (row 2) and type 3 (row 4) each lack one side. Type 7 (row 3) lacks both and is still
// checked. Types 4 and 5, a blank type, and a complete type 1 row give nothing.
TEST(RuleTransferStopIdsConditional, StopIdsExceptForInSeatAndUntypedTransfers) {
  const NoticeContainer notices =
      run_rule("transfer_stop_ids_conditional", transfer_network("S1,,,,,,0,\n"
                                                                 ",,,,,,7,\n"
                                                                 ",P3,,,,,3,\n"
                                                                 ",,,,,,4,\n"
                                                                 ",,,,,,5,\n"
                                                                 ",,,,,,,\n"
                                                                 "S1,P3,,,,,1,\n"));
  expect_notices(notices, {missing_field(2, "to_stop_id"), missing_field(3, "from_stop_id"),
                           missing_field(3, "to_stop_id"), missing_field(4, "from_stop_id")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

// In this rule a blank id counts as missing, unlike the stop-type rule, which skips it. The only
// in-memory record is reported as row 2.
TEST(RuleTransferStopIdsConditional, BlankStopIdIsMissing) {
  GtfsFeed feed = new_test_feed();
  auto& transfers = present(feed, feed.transfers, FeedFile::Transfers);
  Transfer t;
  t.transfer_type = TransferType::Timed;
  t.from_stop_id = StringId{0};
  t.to_stop_id = intern(feed, "S1");
  add_record(transfers, t);
  expect_notices(run_rule(TransferStopIdsConditionalValidator{}, feed),
                 {missing_field(2, "from_stop_id")});
}

Expected in_seat_type(std::uint64_t row, const std::string& name) {
  return {"google_transfer_type_check",
          kWarning,
          "Google Transit ignores transfer_type " + name + " (values 4 and 5)",
          {{"filename", "transfers.txt"}, {"csvRowNumber", row}, {"fieldName", "transfer_type"}},
          "transfers.txt",
          row,
          "transfer_type"};
}

TEST(RuleGoogleTransferType, InSeatTypesUnderGoogleRules) {
  // Only row 2 (type 4) and row 4 (type 5) fit the notice's values 4 and 5. Type 0, a blank type
  // and type 9 give nothing.
  const Members members = transfer_network(",,,,T1,T2,4,\n"
                                           "S1,P3,,,,,0,\n"
                                           ",,,,T1,T2,5,\n"
                                           "S1,P3,,,,,,\n"
                                           "S1,P3,,,,,9,\n");
  // The same rows are silent until the google switch is on.
  EXPECT_TRUE(run_rule("google_transfer_type", members).notices.empty());
  const NoticeContainer notices = run_rule("google_transfer_type", members, {.google = true});
  expect_notices(notices, {in_seat_type(2, "InSeat"), in_seat_type(4, "InSeatNotAllowed")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleTransfers, SilentWithoutTransfers) {
  // An empty argument leaves transfers.txt with its header and no rows.
  Members members = transfer_network("");
  for (const char* rule : {"transfers_basic", "transfers_stop_type",
                           "transfer_stop_ids_conditional", "google_transfer_type"}) {
    EXPECT_TRUE(run_rule(rule, members, {.thorough = true, .google = true}).notices.empty())
        << rule;
  }
  // The last member is transfers.txt, so pop_back drops the file entirely. Every rule must stay
  // silent on a missing file as well as on an empty one, even with both switches on.
  members.pop_back();
  for (const char* rule : {"transfers_basic", "transfers_stop_type",
                           "transfer_stop_ids_conditional", "google_transfer_type"}) {
    EXPECT_TRUE(run_rule(rule, members, {.thorough = true, .google = true}).notices.empty())
        << rule;
  }
}

}  // namespace
}  // namespace orvel
