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

// Runs items [first, last) on the pool and returns their segments, in no
// particular order. Item sinks see `prefix`, the notices merged so far, so
// that a code already full there is only counted. When a range's segment
// could not be stored (out of memory), `range_failure` is set: that range
// counts as failing at its first item.
std::vector<Segment> run_window(const GtfsFeed& feed, const ValidationContextSnapshot& settings,
                                const NoticeContainer& prefix, std::size_t first,
                                std::size_t last, const GroupWork& work,
                                std::exception_ptr& range_failure) {
  std::mutex lock;
  std::vector<Segment> segments;
  try {
    parallel_for_ranges(last - first, [&](std::size_t begin, std::size_t end) {
      const ValidationContextScope scope(settings);
      Segment segment;
      segment.begin = first + begin;
      segment.end = first + end;
      segment.notices.notice_cap = settings.notice_cap;
      segment.notices.preceding = &prefix;
      for (std::size_t i = segment.begin; i < segment.end; ++i) {
        NoticeContainer item_notices;
        item_notices.notice_cap = settings.notice_cap;
        item_notices.preceding = &segment.notices;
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
      segment.notices.preceding = nullptr;
      std::lock_guard<std::mutex> guard(lock);
      segments.push_back(std::move(segment));
    });
  } catch (...) {
    range_failure = std::current_exception();
  }
  return segments;
}

}  // namespace

void run_groups_ordered(const GtfsFeed& feed, const ValidationContextSnapshot& settings,
                        NoticeContainer& notices, std::size_t count, const GroupWork& work) {
  // Under a cap the items run in windows, each merged before the next one
  // starts: once a code is full in what has been merged, later items only
  // count its notices, so the notices built beyond the cap stay within about
  // one window's worth however many items follow. Windows start at one item
  // per worker and double, so that there are few of them. Without a cap
  // every notice is kept anyway and all items form one window.
  const std::size_t workers = std::max<std::size_t>(1, pool_concurrency());
  std::size_t window = settings.notice_cap ? workers : count;
  std::exception_ptr failure;  // the lowest failing item's; later notices are dropped
  for (std::size_t first = 0; first < count;) {
    const std::size_t last = first + std::min(window, count - first);
    std::exception_ptr range_failure;
    std::vector<Segment> segments =
        run_window(feed, settings, notices, first, last, work, range_failure);
    if (!failure) {
      std::sort(segments.begin(), segments.end(),
                [](const Segment& a, const Segment& b) { return a.begin < b.begin; });
      // Merge in item order. Stored segments are contiguous up to the first
      // range whose segment was lost; that range is the failure after them.
      std::size_t covered = first;
      for (Segment& segment : segments) {
        if (segment.begin != covered) break;
        covered = segment.end;
        merge_notices(notices, std::move(segment.notices));
        if (segment.failed_at != kNoFailure) {
          failure = std::move(segment.failure);
          break;
        }
      }
      if (!failure && range_failure) failure = range_failure;
    }
    first = last;
    window = std::min(window, SIZE_MAX / 2) * 2;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace orvel::detail
