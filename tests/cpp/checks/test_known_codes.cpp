// Time-zone and currency sets used by the field checks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "checks/known_codes.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("orvel_known_codes_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string write(const std::string& name, std::string_view content) const {
    const fs::path p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
  }
  std::string missing(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

TEST(TimezoneSet, BuiltInNamesAreTheIanaZonesAndLinks) {
  const auto names = builtin_timezone_names();
  EXPECT_EQ(names.size(), 597u);
  const KnownCodeSet set(names.begin(), names.end());
  EXPECT_EQ(set.size(), 597u) << "built-in names must be unique";
  for (std::string_view name :
       {"America/New_York", "Europe/Berlin", "UTC", "Etc/GMT", "Etc/GMT+0", "Etc/GMT-0",
        "Etc/GMT0", "Etc/UTC", "Etc/Universal", "Etc/Zulu",
        // recent additions
        "America/Ciudad_Juarez", "Europe/Kyiv", "Pacific/Kanton", "America/Coyhaique",
        // legacy links
        "Asia/Calcutta", "US/Eastern", "Canada/Pacific", "Europe/Kiev", "GMT", "Zulu", "EST5EDT",
        "Etc/GMT+1", "Etc/GMT+12", "Etc/GMT-1", "Etc/GMT-14"}) {
    EXPECT_TRUE(set.contains(name)) << name;
  }
  for (std::string_view name : {"Factory", "Mars/Olympus", "Etc/GMT+13", "Etc/GMT-15", "utc",
                                "europe/berlin", " UTC", ""}) {
    EXPECT_FALSE(set.contains(name)) << name;
  }
}

TEST(TimezoneSet, WithoutSystemTablesHoldsExactlyTheBuiltInNames) {
  TempDir dir;
  const std::string tables[] = {dir.missing("zone1970.tab"), dir.missing("zone.tab")};
  const KnownCodeSet set = load_valid_timezones(tables);
  EXPECT_EQ(set.size(), 597u);
  EXPECT_TRUE(set.contains("America/New_York"));
  EXPECT_TRUE(set.contains("Asia/Calcutta"));
  EXPECT_TRUE(set.contains("UTC"));
  EXPECT_FALSE(set.contains("Mars/Olympus"));
}

TEST(TimezoneSet, SystemTablesAddTheirThirdColumn) {
  TempDir dir;
  const std::string first = dir.write(
      "zone1970.tab",
      "# comment line\tXX\t+00\tComment/Zone\n"
      "   # indented comment\tXX\t+00\tIndented/Comment\n"
      "\n"
      "XX\t+0000+00000\tMars/Olympus\n"
      "XY\t+0000+00000\tOnly/TwoFields\n"  // three fields: added
      "XZ\tTwo/Fields\n"                      // two fields: skipped
      "YY\t+00\t  Spaced/Zone  \tcomment\r\n"
      "ZZ\t+00\t\tcomment\n"                // empty third field: the empty name
      "ZW\t+00\t\n");  // the line trim takes the trailing tab: two fields, skipped
  const std::string second = dir.write("zone.tab", "AA\t+00\tMoon/Base");  // no final newline
  const std::string tables[] = {first, second};
  const KnownCodeSet set = load_valid_timezones(tables);
  EXPECT_TRUE(set.contains("Mars/Olympus"));
  EXPECT_TRUE(set.contains("Only/TwoFields"));
  EXPECT_TRUE(set.contains("Spaced/Zone"));
  EXPECT_TRUE(set.contains("Moon/Base"));
  EXPECT_TRUE(set.contains(""));
  EXPECT_FALSE(set.contains("Comment/Zone"));
  EXPECT_FALSE(set.contains("Indented/Comment"));
  EXPECT_FALSE(set.contains("Two/Fields"));
  EXPECT_FALSE(set.contains("  Spaced/Zone  "));
  EXPECT_EQ(set.size(), 597u + 5u);
}

TEST(TimezoneSet, UnreadableOrNonUtf8TablesAreSkipped) {
  TempDir dir;
  const std::string bad_utf8 = dir.write("zone1970.tab", "XX\t+00\tGood/Before\nXX\t+00\tBad/\xFF\n");
  const std::string good = dir.write("zone.tab", "XX\t+00\tGood/Zone\n");
  const std::string tables[] = {bad_utf8, dir.missing("absent.tab"), good};
  const KnownCodeSet set = load_valid_timezones(tables);
  EXPECT_FALSE(set.contains("Good/Before"));
  EXPECT_TRUE(set.contains("Good/Zone"));
  EXPECT_EQ(set.size(), 598u);
}

TEST(TimezoneSet, ProcessSetIsBuiltOnceAndSharedAcrossThreads) {
  std::vector<const KnownCodeSet*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([i, &seen] { seen[i] = &valid_timezone_set(); });
  }
  for (auto& t : threads) t.join();
  for (const KnownCodeSet* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(&valid_timezone_set(), seen[0]);
  EXPECT_GE(seen[0]->size(), 597u);
  EXPECT_TRUE(seen[0]->contains("Europe/Berlin"));
  EXPECT_FALSE(seen[0]->contains("europe/berlin"));
}

TEST(CurrencySet, HoldsTheListedCodesExactly) {
  EXPECT_EQ(currency_codes().size(), 178u);
  const KnownCodeSet set = build_currency_codes();
  EXPECT_EQ(set.size(), 178u);
  for (std::string_view code :
       {"USD", "EUR", "XXX", "XTS", "HRK", "MRO", "STD", "VEF", "SLL", "CUC", "ZWL", "AED"}) {
    EXPECT_TRUE(set.contains(code)) << code;
  }
  for (std::string_view code : {"usd", "Usd", "MRU", "STN", "VES", "SLE", " USD", "USD ", ""}) {
    EXPECT_FALSE(set.contains(code)) << code;
  }
}

TEST(CurrencySet, ProcessSetIsBuiltOnceAndSharedAcrossThreads) {
  std::vector<const KnownCodeSet*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([i, &seen] { seen[i] = &currency_code_set(); });
  }
  for (auto& t : threads) t.join();
  for (const KnownCodeSet* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->size(), 178u);
}

}  // namespace
}  // namespace orvel
