// Fare media: names of cards and apps, and duplicates by name and type.
#include <gtest/gtest.h>

#include "rules/fares/fare_media.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The header is prepended, and rows are given as id, name and type.
Members with_media(const std::string& rows) {
  return {{"fare_media.txt", "fare_media_id,fare_media_name,fare_media_type\n" + rows}};
}

// The notice carries the file, row and field position as well as the context.
Expected missing_name(std::uint64_t row) {
  return {"missing_recommended_field",
          kWarning,
          "fare_media_name is recommended for fare_media_type",
          {{"csvRowNumber", row}, {"fieldName", "fare_media_name"}, {"filename", "fare_media.txt"}},
          "fare_media.txt",
          row,
          "fare_media_name"};
}

TEST(RuleFareMediaName, OnlyCardsAndAppsNeedAName) {
  // Traced: types 2 and 4 need a name (rows 2, 3 and 10), and the spaces of row 3 count as no
  // name. Types 0, 1, 3 and 7 raise nothing, and neither does 02, although 2 does.
  const NoticeContainer notices = run_rule("fare_media_name", with_media("M1,,2\n"
                                                                         "M2,   ,4\n"
                                                                         "M3,Card,2\n"
                                                                         "M4,,0\n"
                                                                         "M5,,1\n"
                                                                         "M6,,3\n"
                                                                         "M7,,7\n"
                                                                         "M8,,02\n"
                                                                         "M9,,4\n"));
  expect_notices(notices, {missing_name(2), missing_name(3), missing_name(10)});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleFareMediaName, NameOfWhiteSpaceOnly) {
  // The loader trims fields, so only a record built in memory holds a name
  // of white space; it counts as no name.
  GtfsFeed feed = new_test_feed();
  auto& media = present(feed, feed.fare_media, FeedFile::FareMedia);
  FareMedia m;
  m.fare_media_id = intern(feed, "M1");
  m.fare_media_name = InlineText("\xE3\x80\x80 ");  // U+3000 and a space
  // MobileApp is one of the types that need a name.
  m.fare_media_type = FareMediaType::MobileApp;
  add_record(media, m);
  expect_notices(run_rule(FareMediaNameValidator{}, feed), {missing_name(2)});
}

// The row and id of the first record of the key come first, then those of the repeat.
Expected duplicate(std::uint64_t row1, std::uint64_t row2, const char* id1, const char* id2) {
  return {"duplicate_fare_media",
          kWarning,
          "duplicate fare_media_name and fare_media_type",
          {{"csvRowNumber1", row1},
           {"csvRowNumber2", row2},
           {"fareMediaId1", id1},
           {"fareMediaId2", id2}}};
}

TEST(RuleDuplicateFareMedia, SameTrimmedNameAndTypeCode) {
  // Names are compared after trimming but with case, so M4 matches M1 and M2 does not. M3 differs
  // by type. Blank names form a key too (M6 and M7), and an empty type groups with the
  // unrecognised 7 and 9.
  const NoticeContainer notices = run_rule("duplicate_fare_media", with_media("M1,Card,2\n"
                                                                              "M2,card,2\n"
                                                                              "M3,Card,4\n"
                                                                              "M4, Card ,2\n"
                                                                              "M5,Card,2\n"
                                                                              "M6,,1\n"
                                                                              "M7,,1\n"
                                                                              "M8,App,7\n"
                                                                              "M9,App,9\n"
                                                                              "M10,App,\n"));
  // Every repeat names the first record of its key; unrecognised types share
  // one code.
  expect_notices(notices, {duplicate(2, 5, "M1", "M4"), duplicate(2, 6, "M1", "M5"),
                           duplicate(7, 8, "M6", "M7"), duplicate(9, 10, "M8", "M9"),
                           duplicate(9, 11, "M8", "M10")});
  for (const ValidationNotice& n : notices.notices) EXPECT_TRUE(fits_a_declared_kind(n));
}

TEST(RuleDuplicateFareMedia, BlankIdAndWhiteSpaceName) {
  GtfsFeed feed = new_test_feed();
  auto& media = present(feed, feed.fare_media, FeedFile::FareMedia);
  FareMedia absent_name;
  absent_name.fare_media_id = intern(feed, "M1");
  absent_name.fare_media_type = FareMediaType::PaperTicket;
  add_record(media, absent_name);
  // This copy has a blank id and a name of spaces. That name counts as equal to an absent one, and
  // the blank id is reported as an empty string.
  FareMedia blank_name = absent_name;
  blank_name.fare_media_id = 0;
  blank_name.fare_media_name = InlineText("  ");
  add_record(media, blank_name);
  expect_notices(run_rule(DuplicateFareMediaValidator{}, feed), {duplicate(2, 3, "M1", "")});
}

// Neither rule reports anything when fare_media.txt is absent or holds only its header.
TEST(RuleFareMedia, SilentWithoutRecords) {
  for (const char* rule : {"fare_media_name", "duplicate_fare_media"}) {
    EXPECT_TRUE(run_rule(rule, Members{}).notices.empty()) << rule;
    EXPECT_TRUE(run_rule(rule, with_media("")).notices.empty()) << rule;
  }
}

}  // namespace
}  // namespace orvel
