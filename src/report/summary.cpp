/*
 * Builds the report's "summary" object from what the caller passes in ReportInput and, when a
 * loaded feed is given, from the feed itself. Explicit input fields win over computed defaults,
 * and a missing feed leaves every feed-derived field unset. The input path becomes "gtfsInput" by
 * resolving it with realpath and then percent-encoding it as a file URL. The file list and the
 * distinct-id counts are computed from the feed tables.
 */
#include "report/summary.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits.h>
#include <set>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/spec_compliance.hpp"
#include "report/feed_summary.hpp"
#include "report/local_time.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace orvel {

std::string file_url_of_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = is_ascii_alpha(ch) || is_ascii_digit(ch) || c == '-' || c == '.' ||
                      c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(ch);
    } else {
      // A byte is split into its two hex digits, so a UTF-8 character of several bytes becomes
      // several "%XX" groups.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string resolve_input_path(std::string_view path) {
  // c_str() would end a path with a NUL inside early and resolve another
  // file; such a path is kept as passed.
  if (path.find('\0') != std::string_view::npos) return std::string(path);
  const std::string text(path);
  // With a null buffer, realpath allocates the result itself; it fails (null) for a missing file
  // or a denied directory.
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (resolved == nullptr) return text;
  std::string out(resolved);
  ::free(resolved);  // allocated by the C library
  return out;
}

std::string gtfs_input_of_path(std::string_view path) {
  return file_url_of_path(resolve_input_path(path));
}

std::vector<std::string> feed_file_list(const GtfsFeed& feed) {
  // A set of views both sorts the names by bytes and drops repeats before they are copied out as
  // strings.
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    const FeedFile file = static_cast<FeedFile>(i);
    if (file == FeedFile::Stops) {
      // stops.txt whenever the file was there, even when it held nothing.
      const std::optional<TableLoadStatus> status = feed.file_status.find(file);
      // Without a recorded load status, the table's own contents decide; a stops table with
      // headers but no rows still counts as present.
      const bool present = status ? *status != TableLoadStatus::Absent
                                  : !feed.stops.headers.empty() || !feed.stops.records.empty();
      if (present) names.insert(feed_file_name(file));
    } else if (feed.has(file)) {
      // The other required tables always, the optional files when loaded.
      names.insert(feed_file_name(file));
    }
  }
  return std::vector<std::string>(names.begin(), names.end());
}

namespace {

template <class Records, class Id>
std::uint64_t count_distinct(const Records& records, Id&& id_of) {
  boost::unordered_flat_set<std::uint32_t> ids;
  for (const auto& r : records) {
    const StringId id = id_of(r);
    // Id 0 is the empty id and is never counted, so rows without an id add nothing.
    if (id != 0) ids.insert(id);
  }
  return ids.size();
}

}  // namespace

FeedCounts feed_counts(const GtfsFeed& feed) {
  FeedCounts c;
  // Without a shapes table, shapes stays 0.
  if (feed.shapes) {
    c.shapes = count_distinct(feed.shapes->records, [](const ShapePoint& s) { return s.shape_id; });
  }
  c.stops = count_distinct(feed.stops.records, [](const Stop& s) { return s.stop_id; });
  c.routes = count_distinct(feed.routes.records, [](const Route& r) { return r.route_id; });
  c.trips = count_distinct(feed.trips.records, [](const Trip& t) { return t.trip_id; });
  const std::uint64_t agency_ids = count_distinct(
      feed.agency.records, [](const Agency& a) { return a.agency_id.value_or(StringId{0}); });
  // When no agency row has a non-empty agency_id, every row counts, so two rows without ids give
  // 2; once any id is set, only distinct ids count.
  c.agencies = agency_ids == 0 ? feed.agency.records.size() : agency_ids;
  c.blocks = count_distinct(feed.trips.records,
                            [](const Trip& t) { return t.block_id.value_or(StringId{0}); });
  return c;
}

ReportSummary build_report_summary(const ReportInput& input) {
  // One reading of the clock for both the timestamp and the default date.
  const LocalInstant now = read_local_clock(input.local_zone);

  ReportSummary s;
  s.validator_version = input.validator_version.value_or("1.0.0");
  s.spec_revision = spec_revision_label();
  s.canonical_baseline = canonical_baseline_label();
  s.validated_at = input.validated_at ? *input.validated_at : fmt_rfc3339(now);
  if (input.gtfs_input) {
    // An explicit gtfs_input wins over the path; with neither, the field stays unset.
    s.gtfs_input = input.gtfs_input;
  } else if (input.input_path) {
    s.gtfs_input = gtfs_input_of_path(*input.input_path);
  }
  // Always set, even when threads is 0.
  s.threads = input.threads;
  if (input.output_directory) s.output_directory = utf8_lossy(*input.output_directory);
  s.system_errors_report_name = input.system_errors_report_name.value_or("system_errors.json");
  s.validation_report_name = input.validation_report_name.value_or("report.json");
  s.html_report_name = input.html_report_name.value_or("report.html");
  s.country_code = input.country_code.value_or("ZZ");
  s.date_for_validation =
      input.date_for_validation ? *input.date_for_validation : fmt_local_date(now);
  if (input.memory_usage_records) s.memory_usage_records = *input.memory_usage_records;
  s.validation_time_seconds = input.validation_time_seconds;

  if (input.files) {
    // Given files are sorted and repeats dropped, so ["b","a","b"] becomes ["a","b"]; such a list
    // also keeps the feed's own list from being used.
    std::vector<std::string> files = *input.files;
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    s.files = std::move(files);
  }
  // Without a feed, feed_info, agencies, counts and gtfs_features stay unset.
  if (input.feed != nullptr) {
    const GtfsFeed& feed = *input.feed;
    s.feed_info = build_feed_info_summary(feed);
    s.agencies = build_agency_summaries(feed);
    if (!s.files) s.files = feed_file_list(feed);
    s.counts = feed_counts(feed);
    s.gtfs_features = build_gtfs_features(feed);
  }
  return s;
}

}  // namespace orvel
