// Feeds for the report tests: small CSV files written to a temporary folder
// and loaded through the real feed loader.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "input/input.hpp"
#include "load/load_plan.hpp"
#include "model/feed.hpp"
#include "notice/notice.hpp"

namespace orvel::report_test {

namespace fs = std::filesystem;

// The bytes of a file under tests/fixtures/report/.
inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVEL_FIXTURES_DIR) + "/report/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// File name -> content; a file mapped to an absent value is left out.
using FeedFiles = std::map<std::string, std::optional<std::string>>;

struct LoadedFeed {
  GtfsFeed feed;
  NoticeContainer notices;
};

inline LoadedFeed load_feed_directory(const fs::path& dir) {
  const GtfsInput input = new_gtfs_input(InputLocation{dir.string(), 1}, InputLimits{});
  LoadedFeed out;
  auto feed = load_feed(input, out.notices, nullptr);
  if (!feed.ok()) throw std::runtime_error("the test feed did not load");
  out.feed = std::move(feed).value();
  return out;
}

// A minimal valid feed: one agency, two stops, one route, one trip with two
// stop times. Entries of `changes` replace or remove its files or add others.
inline FeedFiles base_feed(const FeedFiles& changes = {}) {
  FeedFiles files = {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://a.example,Europe/Paris\n"},
      {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS1,One,48.0,2.0\nS2,Two,48.1,2.1\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A,1,3\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"},
  };
  for (const auto& [name, content] : changes) files[name] = content;
  return files;
}

inline LoadedFeed load_files(const FeedFiles& files) {
  std::string pattern = (fs::temp_directory_path() / "orvel_report_feed_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  for (const auto& [name, content] : files) {
    if (!content) continue;
    std::ofstream out(dir / name, std::ios::binary);
    out.write(content->data(), static_cast<std::streamsize>(content->size()));
  }
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  return load_feed_directory(dir);
}

}  // namespace orvel::report_test
