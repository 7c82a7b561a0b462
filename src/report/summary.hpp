// The "summary" object of the report: what was validated, when, with which
// settings, and what the feed holds (feed information, agencies, files,
// counts, features used and the service window).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed.hpp"
#include "report/local_time.hpp"

namespace orvel {

struct MemoryUsageRecord {
  std::string key;
  std::uint64_t total_memory = 0;
  std::uint64_t free_memory = 0;
  std::uint64_t max_memory = 0;
  std::optional<std::int64_t> diff_memory;

  friend bool operator==(const MemoryUsageRecord&, const MemoryUsageRecord&) = default;
};

// What the caller knows of the run. Every optional field overrides what the
// builder would otherwise write; unset fields get the builder's defaults.
struct ReportInput {
  std::optional<double> validation_time_seconds;
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> gtfs_input;
  std::optional<std::string> validation_report_name;
  std::optional<std::string> html_report_name;
  std::optional<std::string> system_errors_report_name;
  std::optional<std::vector<MemoryUsageRecord>> memory_usage_records;
  std::optional<std::string> validator_version;
  std::optional<std::string> validated_at;
  std::optional<std::string> country_code;
  std::optional<std::string> date_for_validation;
  // The zone of the timestamp and of the default date (UTC unless given).
  LocalZone local_zone{};
  const GtfsFeed* feed = nullptr;  // the loaded feed, when loading succeeded
  std::optional<std::string> input_path;        // as the caller passed it (bytes)
  std::optional<std::string> output_directory;  // path bytes, any encoding
  std::uint32_t threads = 0;
};

struct FeedInfoSummary {
  std::optional<std::string> publisher_name;
  std::optional<std::string> publisher_url;
  std::optional<std::string> feed_language;
  std::optional<std::string> feed_start_date;
  std::optional<std::string> feed_end_date;
  std::optional<std::string> feed_email;
  std::optional<std::string> feed_service_window_start;
  std::optional<std::string> feed_service_window_end;
  std::optional<std::string> feed_version;

  friend bool operator==(const FeedInfoSummary&, const FeedInfoSummary&) = default;
};

struct AgencySummary {
  std::string name;
  std::string url;
  std::string phone;
  std::string email;
  std::string timezone;

  friend bool operator==(const AgencySummary&, const AgencySummary&) = default;
};

struct FeedCounts {
  std::uint64_t shapes = 0;
  std::uint64_t stops = 0;
  std::uint64_t routes = 0;
  std::uint64_t trips = 0;
  std::uint64_t agencies = 0;
  std::uint64_t blocks = 0;

  friend bool operator==(const FeedCounts&, const FeedCounts&) = default;
};

// The fields in the order the report writes them.
struct ReportSummary {
  std::optional<std::string> validator_version;
  std::string spec_revision;
  std::string canonical_baseline;
  std::optional<std::string> validated_at;
  std::optional<std::string> gtfs_input;
  std::optional<std::uint32_t> threads;
  std::optional<std::string> output_directory;
  std::optional<std::string> system_errors_report_name;
  std::optional<std::string> validation_report_name;
  std::optional<std::string> html_report_name;
  std::optional<std::string> country_code;
  std::optional<std::string> date_for_validation;
  std::optional<FeedInfoSummary> feed_info;
  std::optional<std::vector<AgencySummary>> agencies;
  std::optional<std::vector<std::string>> files;
  std::optional<double> validation_time_seconds;
  std::vector<MemoryUsageRecord> memory_usage_records;
  std::optional<FeedCounts> counts;
  std::optional<std::vector<std::string>> gtfs_features;

  friend bool operator==(const ReportSummary&, const ReportSummary&) = default;
};

// Builds the summary. Reads the clock once (local time, see local_time.hpp)
// for the default "validatedAt" and "dateForValidation". Never fails on feed
// content or paths.
ReportSummary build_report_summary(const ReportInput& input);

// ---- pieces of the build, exposed for testing ------------------------------

// "file://" + the path's bytes percent-encoded: ASCII letters, digits and
// "-._~/" stay, every other byte becomes "%XX" (upper-case hex).
std::string file_url_of_path(std::string_view path);

// The canonical form of `path` (realpath), or the path unchanged when it
// cannot be resolved (missing, no permission, a NUL byte inside).
std::string resolve_input_path(std::string_view path);

// The default "gtfsInput" of an input path: resolved, then as a file URL.
std::string gtfs_input_of_path(std::string_view path);

// The list of feed files, sorted by bytes.
std::vector<std::string> feed_file_list(const GtfsFeed& feed);

FeedCounts feed_counts(const GtfsFeed& feed);

}  // namespace orvel
