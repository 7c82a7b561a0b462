#include "engine/rule_context.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "util/parallel.hpp"

namespace orvel::detail {

namespace {

constexpr std::size_t kNoFailure = SIZE_MAX;

// The merged notices of a contiguous run of items handled by one worker, up
// to its first failing item.
struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
  NoticeContainer notices;
  std::size_t failed_at = kNoFailure;
  std::exception_ptr failure;
};

bool emitted_anything(const NoticeContainer& c) noexcept {
  return c.counts[0] != 0 || c.counts[1] != 0 || c.counts[2] != 0;
}

}  // namespace

void run_groups_ordered(const GtfsFeed& feed, const ValidationContextSnapshot& settings,
                        NoticeContainer& notices, std::size_t count, const GroupWork& work) {
  std::mutex lock;
  std::vector<Segment> segments;
  std::exception_ptr range_failure;
  try {
    parallel_for_ranges(count, [&](std::size_t begin, std::size_t end) {
      const ValidationContextScope scope(settings);
      Segment segment;
      segment.begin = begin;
      segment.end = end;
      segment.notices.notice_cap = settings.notice_cap;
      for (std::size_t i = begin; i < end; ++i) {
        NoticeContainer item_notices;
        item_notices.notice_cap = settings.notice_cap;
        RuleContext item(feed, settings, item_notices);
        try {
          work(i, item);
        } catch (...) {
          if (segment.failed_at == kNoFailure) {
            segment.failed_at = i;
            segment.failure = std::current_exception();
          }
          continue;
        }
        // Items after a failure run, but their notices are never shown.
        if (segment.failed_at == kNoFailure && emitted_anything(item_notices)) {
          merge_notices(segment.notices, std::move(item_notices));
        }
      }
      std::lock_guard<std::mutex> guard(lock);
      segments.push_back(std::move(segment));
    });
  } catch (...) {
    // Storing a range's segment failed (out of memory). That range's items
    // count as failing at its first item; see the gap below.
    range_failure = std::current_exception();
  }

  std::sort(segments.begin(), segments.end(),
            [](const Segment& a, const Segment& b) { return a.begin < b.begin; });
  // Merge in item order. Stored segments are contiguous up to the first range
  // whose segment was lost; that range is the failure after them.
  std::size_t covered = 0;
  for (Segment& segment : segments) {
    if (segment.begin != covered) break;
    covered = segment.end;
    const std::size_t failed_at = segment.failed_at;
    std::exception_ptr failure = std::move(segment.failure);
    merge_notices(notices, std::move(segment.notices));
    if (failed_at != kNoFailure) std::rethrow_exception(failure);
  }
  if (range_failure) std::rethrow_exception(range_failure);
}

}  // namespace orvel::detail
