// What the summary says of the feed itself: feed information, agencies, the
// features used and the service window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/feed.hpp"
#include "model/value_types.hpp"
#include "report/summary.hpp"

namespace orvel {

// The English name of a language tag's two-letter prefix ("en-US" ->
// "English"), or the trimmed tag unchanged when the prefix is not a known
// two-letter code. A blank tag gives "".
std::string language_name(std::string_view tag);

FeedInfoSummary build_feed_info_summary(const GtfsFeed& feed);

std::vector<AgencySummary> build_agency_summaries(const GtfsFeed& feed);

// The names of the features the feed uses, in their fixed order.
std::vector<std::string> build_gtfs_features(const GtfsFeed& feed);

struct ServiceDateRange {
  GtfsDate first;
  GtfsDate last;
  friend bool operator==(const ServiceDateRange&, const ServiceDateRange&) = default;
};

// The earliest and latest service dates of one service: the weekly pattern
// of `calendar` (none when either of its dates is 1970-01-01; only the start
// date when the end date is earlier), then the exceptions in file order
// (1970-01-01 ignored). Work grows with the number of exceptions, not with
// the length of the calendar's range.
std::optional<ServiceDateRange> compute_service_dates(
    const Calendar* calendar, std::span<const CalendarDate* const> exceptions);

// The window over every service that some trip uses.
std::optional<ServiceDateRange> feed_service_window(const GtfsFeed& feed);

}  // namespace orvel
